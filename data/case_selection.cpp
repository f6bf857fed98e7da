// Case selection and the reordering of records by a 0/1 mark.
#include "data/data_set.h"
#include "data/record_sort.h"

void PartitionRecords(uint8_t* marks)
{
    ShellSortRecords([marks](int r) { return marks[r]; }, [](uint8_t a, uint8_t b) { return a > b; }, marks);
}
