// Inside data/ only: the diminishing-increment insertion sort (increments
// ..., 40, 13, 4, 1) that reorders records 1..RecordCount in place by
// moving their references, used for the order by time and the partition
// by mark.
#pragma once

#include <cstdint>

#include "data/data_set.h"

// keyOf(r) is record r's key; a record moves down past every record whose
// key comes after its own (comesAfter(key of that record, own key)).
// `companion`, when given, holds one byte per record that moves with it.
template <typename KeyOf, typename ComesAfter>
void ShellSortRecords(KeyOf keyOf, ComesAfter comesAfter, uint8_t* companion)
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
            const auto key = keyOf(i);
            const uint8_t byte = companion != nullptr ? companion[i] : 0;
            int j = i;
            while (comesAfter(keyOf(j - h), key)) {
                RecordStore[j] = RecordStore[j - h];
                if (companion != nullptr)
                    companion[j] = companion[j - h];
                j -= h;
                if (j <= h)
                    break;
            }
            if (j != i) {
                RecordStore[j] = aside;
                if (companion != nullptr)
                    companion[j] = byte;
                ++RecordsGeneration;
            }
        }
    } while (h != 1);
}
