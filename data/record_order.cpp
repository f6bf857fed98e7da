// Ordering of the records by survival time and their cutting into
// event-time groups, as the risk-set sums need them.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "data/data_set.h"
#include "data/record_sort.h"

namespace {

inline float TimeOf(int record) { return RecordStore[record][TimeVariable - 1]; }

void SwapRecords(int a, int b)
{
    float* values = RecordStore[a];
    RecordStore[a] = RecordStore[b];
    RecordStore[b] = values;
    const uint8_t flag = EventFlags[a];
    EventFlags[a] = EventFlags[b];
    EventFlags[b] = flag;
    ++RecordsGeneration;
}

// Puts the censored records of a run of tied times before its events.
void SortRunByFlag(int first, int last)
{
    int low = first;
    int high = last;
    for (;;) {
        while (low < high && EventFlags[low] == 0)
            ++low;
        while (low < high && EventFlags[high] != 0)
            --high;
        if (low >= high)
            return;
        SwapRecords(low, high);
    }
}

// Longest times first, in O(n log n): the records' references sorted with
// their times beside them, so that no comparison reaches into a record.
// Tied records come out in no particular order.
void SortByTimeAtSize()
{
    const int n = RecordCount;
    std::vector<std::pair<float, float*>> keyed(static_cast<std::size_t>(n));
    for (int r = 1; r <= n; ++r)
        keyed[r - 1] = {TimeOf(r), RecordStore[r]};
    // A time that is not a number sorts last, so that the order stays a
    // strict weak one whatever the values.
    const auto longer = [](const std::pair<float, float*>& a, const std::pair<float, float*>& b) {
        return a.first > b.first || (std::isnan(b.first) && !std::isnan(a.first));
    };
    if (std::is_sorted(keyed.begin(), keyed.end(), longer))
        return;
    std::sort(keyed.begin(), keyed.end(), longer);
    for (int r = 1; r <= n; ++r)
        RecordStore[r] = keyed[r - 1].second;
    ++RecordsGeneration; // an order that was not sorted has moved a record
}

} // namespace

void SortByTime()
{
    if (LargeDataSets()) {
        SortByTimeAtSize();
        return;
    }
    // Longest times first: a record moves down past every shorter time.
    ShellSortRecords(TimeOf, [](float a, float b) { return a < b; }, nullptr);
}

void SetEventFlags()
{
    for (int r = 1; r <= RecordCount; ++r)
        EventFlags[r] = RecordValue(r, CensorVariable) == ResponseValue ? 1 : 0;
}

void SortTiesByEvent()
{
    const int n = RecordCount;
    int runStart = 1;
    for (int i = 2; i <= n; ++i) {
        if (TimeOf(i) == TimeOf(i - 1))
            continue;
        if (i - 1 > runStart)
            SortRunByFlag(runStart, i - 1);
        runStart = i;
    }
    if (n > runStart)
        SortRunByFlag(runStart, n);
}

bool BuildEventGroups()
{
    // Registry-sized stores are sized by memory and mostly untouched: only
    // the entries a grouping can have written are cleared (the previous
    // groups', and as many as there are records), so that the store's pages
    // stay unused. Every other entry is still 0.
    const int cleared =
        LargeDataSets() ? std::min(RecordCapacity, std::max(RecordCount, GroupCount)) : RecordCapacity;
    for (int g = 1; g <= cleared; ++g) {
        EventGroups.Events[g] = 0;
        EventGroups.Records[g] = 0;
    }
    int g = 0;
    for (int r = 1; r <= RecordCount; ++r) {
        const int flag = EventFlags[r];
        if (r == 1 || (TimeOf(r) < TimeOf(r - 1) && EventFlags[r - 1] == 1)) {
            ++g;
            EventGroups.Events[g] = flag;
            EventGroups.Records[g] = 1;
        } else {
            EventGroups.Events[g] += flag;
            ++EventGroups.Records[g];
        }
    }
    GroupCount = g;
    // Both passes walk a group of any size in runs of DesignRows: the stop
    // keeps only the original's limit, which registry-sized data lift.
    return !LargeDataSets() && g > 0 && EventGroups.Records[g] > MaxStratumSize;
}

namespace {

// What the last regrouping was made from. While all of it holds, the
// records [1..RecordCount] are in order and grouped as it left them, and a
// fit prepares without sorting again.
struct Grouping {
    bool Made = false;
    uint32_t Records = 0, Keys = 0;
    int Count = 0;
    int16_t Time = 0, Censor = 0;
    float Response = 0.0f;
    bool LargeLastGroup = false;
};
Grouping LastGrouping;

} // namespace

bool RegroupRecords()
{
    const Grouping now{true, RecordsGeneration, KeyVariablesGeneration, RecordCount, TimeVariable, CensorVariable,
                       ResponseValue, false};
    const Grouping& last = LastGrouping;
    if (last.Made && last.Records == now.Records && last.Keys == now.Keys && last.Count == now.Count &&
        last.Time == now.Time && last.Censor == now.Censor && last.Response == now.Response)
        return last.LargeLastGroup;
    SortByTime();
    SetEventFlags();
    SortTiesByEvent();
    LastGrouping = now;
    LastGrouping.Records = RecordsGeneration; // after the moves of the sort
    LastGrouping.LargeLastGroup = BuildEventGroups();
    return LastGrouping.LargeLastGroup;
}
