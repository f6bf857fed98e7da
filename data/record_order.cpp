// Ordering of the records by survival time and their cutting into
// event-time groups, as the risk-set sums need them.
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

} // namespace

void SortByTime()
{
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
    for (int g = 1; g <= RecordCapacity; ++g) {
        EventGroups.Events[g] = 0;
        EventGroups.Records[g] = 0;
    }
    int g = 0;
    for (int r = 1; r <= RecordCount; ++r) {
        const int flag = EventFlags[r];
        if (r == 1 || (TimeOf(r) < TimeOf(r - 1) && EventFlags[r - 1] == 1)) {
            ++g;
            EventGroups.Events[g] = static_cast<int16_t>(flag);
            EventGroups.Records[g] = 1;
        } else {
            EventGroups.Events[g] = static_cast<int16_t>(EventGroups.Events[g] + flag);
            EventGroups.Records[g] = static_cast<int16_t>(EventGroups.Records[g] + 1);
        }
    }
    GroupCount = static_cast<int16_t>(g);
    return g > 0 && EventGroups.Records[g] > MaxStratumSize;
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
