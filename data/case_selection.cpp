// Case selection and the reordering of records by a 0/1 mark.
#include "data/data_set.h"

void PartitionRecords(uint8_t* marks)
{
    const int n = RecordCount;
    int h = 1;
    do
        h = 3 * h + 1;
    while (h <= n);
    do {
        h /= 3;
        for (int i = h + 1; i <= n; ++i) {
            float* const aside = RecordStore[i];
            const uint8_t mark = marks[i];
            int j = i;
            while (marks[j - h] > mark) {
                RecordStore[j] = RecordStore[j - h];
                marks[j] = marks[j - h];
                j -= h;
                if (j <= h)
                    break;
            }
            RecordStore[j] = aside;
            marks[j] = mark;
        }
    } while (h != 1);
}
