// Ordering of the records by survival time and their cutting into
// event-time groups, as the risk-set sums need them.
//
// Registry-sized data (--max-records) are ordered by a radix sort of one
// 64-bit key a record: its time turned into an integer that sorts longest
// first, its outcome (censored before events), and where its values lie in
// memory. The reader fills the value block in file order and reordering
// moves only references, so the last part is the record's place in the
// file: the order is the same whatever order the records were in before,
// and on any number of threads.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "console/memory_stop.h"
#include "data/data_set.h"
#include "data/record_sort.h"
#include "platform/platform.h"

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

// ------------------------------------------------- the work of many threads

// Below this many records one thread does it all: starting the others
// costs more than the few milliseconds they save.
constexpr int ParallelRecords = 1 << 16;
// The most pieces of a step (the most indices of a job of the workers),
// four a thread, so that a thread that loses its core leaves little undone.
constexpr int MaxPieces = MaxWorkerIndices;

#if defined(RISKFIT_TEST_HOOKS)
int OrderThreadsOverride = 0;
#endif

// riskfit87's arithmetic keeps to the program's thread.
#if defined(RISKFIT_COPROCESSOR)
constexpr bool OnOneThread = true;
#else
constexpr bool OnOneThread = false;
#endif

// The threads of a step over n records: as a fit takes them, and one on a
// small store.
int OrderThreads(int n)
{
    if (OnOneThread)
        return 1;
#if defined(RISKFIT_TEST_HOOKS)
    if (OrderThreadsOverride > 0)
        return PrepareWorkers(OrderThreadsOverride);
#endif
    if (n < ParallelRecords || DataThreadChoice == nullptr)
        return 1;
    return DataThreadChoice();
}

// Records 1..n cut into pieces, piece k from record First(k) to End(k) - 1.
struct Pieces {
    int Threads = 1;
    int Count = 1;
    int Starts[MaxPieces + 1] = {};
    int First(int k) const { return Starts[k]; }
    int End(int k) const { return Starts[k + 1]; }
};

Pieces CutIntoPieces(int n)
{
    Pieces pieces;
    pieces.Threads = n > 0 ? OrderThreads(n) : 1;
    pieces.Count = pieces.Threads > 1 ? std::min({MaxPieces, 4 * pieces.Threads, n}) : 1;
    for (int k = 0; k <= pieces.Count; ++k)
        pieces.Starts[k] = 1 + static_cast<int>(static_cast<int64_t>(n) * k / pieces.Count);
    return pieces;
}

// Reads of records this far ahead are asked for early: the records lie in
// memory in another order than they are visited.
constexpr int ReadAhead = 16;
inline void ReadAheadOf(int record, int end, int variable)
{
    if (record + ReadAhead < end)
        __builtin_prefetch(RecordStore[record + ReadAhead] + (variable - 1));
}

// Runs work(k, first, end) for every piece k of records first..end - 1,
// on the pieces' threads.
template <typename Work>
void ForEachPiece(const Pieces& pieces, Work& work)
{
    struct Job {
        const Pieces& Cut;
        Work& Run;
    } job{pieces, work};
    RunOnWorkers(
        pieces.Count, pieces.Threads,
        [](int k, void* context) {
            const Job& job = *static_cast<Job*>(context);
            job.Run(k, job.Cut.First(k), job.Cut.End(k));
        },
        &job);
}

// ------------------------------------------------------------ the radix sort

// The time as an unsigned integer that orders longest first: the float's
// bits made order-preserving, then turned over. -0 is 0, and a time that is
// not a number comes last, after every number.
uint32_t LongestFirstKey(float time)
{
    if (std::isnan(time))
        return UINT32_MAX;
    uint32_t bits = 0;
    std::memcpy(&bits, &time, sizeof bits);
    if (bits == 0x80000000u)
        bits = 0;
    const uint32_t ascending = (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
    return ~ascending;
}

// Whether record values compare as events; without a censoring variable
// yet, none do.
inline bool IsEvent(const float* record)
{
    return CensorVariable >= 1 && CensorVariable <= VariableCount && record[CensorVariable - 1] == ResponseValue;
}

// The place bits of a key: a record's distance in floats from the lowest
// record in memory, below the outcome bit and the time.
constexpr int PlaceBits = 31;
constexpr uint64_t PlaceMask = (uint64_t{1} << PlaceBits) - 1;
constexpr int DigitBits = 8;
constexpr int Digits = 64 / DigitBits;
constexpr int Buckets = 1 << DigitBits;

#if defined(RISKFIT_TEST_HOOKS)
uint64_t PlaceLimit = PlaceMask;
#else
constexpr uint64_t PlaceLimit = PlaceMask;
#endif

inline uint64_t OrderKey(const float* record, uintptr_t lowest)
{
    const uint64_t place = (reinterpret_cast<uintptr_t>(record) - lowest) / sizeof(float);
    return uint64_t{LongestFirstKey(record[TimeVariable - 1])} << 32 |
           uint64_t{IsEvent(record) ? 1u : 0u} << PlaceBits | place;
}

inline int DigitOf(uint64_t key, int digit) { return static_cast<int>(key >> (digit * DigitBits)) & (Buckets - 1); }

// The same order by comparison, for values spread over more memory than
// the place bits reach (beyond 8 GB): slower, the same result.
void SortByComparison(int n)
{
    std::vector<std::pair<uint64_t, float*>> keyed(static_cast<std::size_t>(n));
    for (int r = 1; r <= n; ++r) {
        const float* record = RecordStore[r];
        keyed[r - 1] = {uint64_t{LongestFirstKey(record[TimeVariable - 1])} << 1 | (IsEvent(record) ? 1u : 0u),
                        RecordStore[r]};
    }
    const auto before = [](const std::pair<uint64_t, float*>& a, const std::pair<uint64_t, float*>& b) {
        return a.first != b.first ? a.first < b.first : std::less<const float*>()(a.second, b.second);
    };
    if (std::is_sorted(keyed.begin(), keyed.end(), before))
        return;
    std::sort(keyed.begin(), keyed.end(), before);
    for (int r = 1; r <= n; ++r)
        RecordStore[r] = keyed[r - 1].second;
    ++RecordsGeneration;
}

// What the sort at size leaves beside the order, from its keys: the event
// flags, and where a time falls below the one before it (a byte a record,
// given back once the groups are made). While the records, the key
// variables and the count are those they were made from, SetEventFlags and
// BuildEventGroups need not read them through the records' references, a
// cache miss a record.
struct SortResults {
    bool FlagsSet = false;
    uint8_t* TimeFalls = nullptr; // [r], r = 2..Count: 1 where time r < time r - 1
    uint32_t Records = 0, Keys = 0;
    int Count = 0;
};
SortResults LastSort;

bool SortResultsHold()
{
    return LastSort.Records == RecordsGeneration && LastSort.Keys == KeyVariablesGeneration
        && LastSort.Count == RecordCount;
}

bool FlagsSetBySort() { return LastSort.FlagsSet && SortResultsHold(); }

const uint8_t* TimeFallsBySort() { return SortResultsHold() ? LastSort.TimeFalls : nullptr; }

void ReleaseTimeFalls()
{
    if (LastSort.TimeFalls != nullptr)
        ReleaseBlock(LastSort.TimeFalls);
    LastSort.TimeFalls = nullptr;
}

void ForgetSortResults()
{
    ReleaseTimeFalls();
    LastSort = SortResults{};
}

// The results for records first..end - 1 from their keys in record order.
void ResultsFromKeys(const uint64_t* keys, int first, int end)
{
    for (int r = first; r < end; ++r)
        EventFlags[r] = static_cast<uint8_t>(keys[r - 1] >> PlaceBits & 1);
    if (LastSort.TimeFalls == nullptr)
        return;
    // The keys order the times longest first; one that is not a number (the
    // largest key) is below none.
    for (int r = std::max(first, 2); r < end; ++r) {
        const uint64_t time = keys[r - 1] >> 32;
        LastSort.TimeFalls[r] = time > keys[r - 2] >> 32 && time != UINT32_MAX ? 1 : 0;
    }
}

void NoteSortResults()
{
    // Without a censoring variable the keys hold no outcome.
    LastSort.FlagsSet = CensorVariable >= 1 && CensorVariable <= VariableCount;
    LastSort.Records = RecordsGeneration;
    LastSort.Keys = KeyVariablesGeneration;
    LastSort.Count = RecordCount;
}

// The keys of a sort, in a block whose pages are all taken at once (in
// huge pages where the system gives them, on the sort's threads), not one
// fault each 4 KB.
struct TouchedKeys {
    uint64_t* At;
    TouchedKeys(int n, int threads)
        : At(static_cast<uint64_t*>(AllocateTouchedBlock(sizeof(uint64_t) * n, threads)))
    {
        if (At == nullptr)
            MemoryFailureReport();
    }
    ~TouchedKeys() { ReleaseBlock(At); }
    TouchedKeys(const TouchedKeys&) = delete;
    TouchedKeys& operator=(const TouchedKeys&) = delete;
};

// Longest times first, censored before events within a time, then in file
// order: a least-significant-digit radix sort of the keys, each pass
// counting its digit piece by piece and moving every piece's keys in
// parallel to the places the counts give them. Digits that all keys share
// take no pass.
void SortByTimeAtSize()
{
    const int n = RecordCount;
    if (n < 2)
        return;
    const Pieces pieces = CutIntoPieces(n);
    std::vector<uintptr_t> lowest(pieces.Count), highest(pieces.Count);
    std::vector<uint8_t> pieceInFileOrder(pieces.Count, 0);
    auto findSpan = [&](int k, int first, int end) {
        uintptr_t low = UINTPTR_MAX, high = 0, previous = 0;
        bool inFileOrder = true;
        for (int r = first; r < end; ++r) {
            const uintptr_t address = reinterpret_cast<uintptr_t>(RecordStore[r]);
            low = std::min(low, address);
            high = std::max(high, address);
            inFileOrder = inFileOrder && address > previous;
            previous = address;
        }
        lowest[k] = low;
        highest[k] = high;
        pieceInFileOrder[k] = inFileOrder ? 1 : 0;
    };
    ForEachPiece(pieces, findSpan);
    const uintptr_t low = *std::min_element(lowest.begin(), lowest.end());
    const uintptr_t high = *std::max_element(highest.begin(), highest.end());
    // Records in file order (as the reader leaves them) need no pass for
    // the digits that hold only place bits: every pass keeps the order
    // the keys had among equal digits.
    bool inFileOrder = true;
    for (int k = 0; k < pieces.Count; ++k)
        inFileOrder = inFileOrder && pieceInFileOrder[k] != 0 && (k == 0 || lowest[k] > highest[k - 1]);
    const int firstDigit = inFileOrder ? PlaceBits / DigitBits : 0;
    if ((high - low) / sizeof(float) > PlaceLimit) {
        SortByComparison(n);
        return;
    }

    const TouchedKeys keys(n, pieces.Threads), moved(n, pieces.Threads);
    ForgetSortResults();
    LastSort.TimeFalls = static_cast<uint8_t*>(AllocateBlock(static_cast<std::size_t>(n) + 1)); // or none
    // counts[(k * Digits + d) * Buckets + b]: keys of piece k whose digit d is b.
    std::vector<uint32_t> counts(static_cast<std::size_t>(pieces.Count) * Digits * Buckets, 0);
    std::vector<uint8_t> pieceSorted(pieces.Count, 0);
    auto makeKeys = [&](int k, int first, int end) {
        uint32_t* count = &counts[static_cast<std::size_t>(k) * Digits * Buckets];
        // Two loops: the first, short, keeps many reads of records in
        // flight; the counting then runs in the cache.
        for (int r = first; r < end; ++r) {
            ReadAheadOf(r, end, TimeVariable);
            keys.At[r - 1] = OrderKey(RecordStore[r], low);
        }
        bool sorted = true;
        for (int i = first - 1; i < end - 1; ++i) {
            const uint64_t key = keys.At[i];
            if (i > first - 1 && key < keys.At[i - 1])
                sorted = false;
            for (int d = 0; d < Digits; ++d)
                ++count[d * Buckets + DigitOf(key, d)];
        }
        pieceSorted[k] = sorted ? 1 : 0;
    };
    ForEachPiece(pieces, makeKeys);
    bool sorted = true;
    for (int k = 0; k < pieces.Count; ++k)
        sorted = sorted && pieceSorted[k] != 0 &&
                 (k == 0 || keys.At[pieces.First(k) - 1] > keys.At[pieces.First(k) - 2]);
    if (sorted) { // in order already: nothing moves
        auto setResults = [&](int, int first, int end) { ResultsFromKeys(keys.At, first, end); };
        ForEachPiece(pieces, setResults);
        NoteSortResults();
        return;
    }

    uint64_t* from = keys.At;
    uint64_t* to = moved.At;
    bool countsHold = true; // the counts are of the keys where they lie now
    std::vector<uint32_t> places(static_cast<std::size_t>(pieces.Count) * Buckets);
    for (int d = firstDigit; d < Digits; ++d) {
        uint32_t total[Buckets] = {};
        for (int k = 0; k < pieces.Count; ++k)
            for (int b = 0; b < Buckets; ++b)
                total[b] += counts[(static_cast<std::size_t>(k) * Digits + d) * Buckets + b];
        if (*std::max_element(total, total + Buckets) == static_cast<uint32_t>(n))
            continue;
        if (!countsHold) {
            auto countDigit = [&](int k, int first, int end) {
                uint32_t* count = &counts[(static_cast<std::size_t>(k) * Digits + d) * Buckets];
                std::fill(count, count + Buckets, 0);
                for (int i = first - 1; i < end - 1; ++i)
                    ++count[DigitOf(from[i], d)];
            };
            ForEachPiece(pieces, countDigit);
        }
        uint32_t place = 0;
        for (int b = 0; b < Buckets; ++b)
            for (int k = 0; k < pieces.Count; ++k) {
                places[static_cast<std::size_t>(k) * Buckets + b] = place;
                place += counts[(static_cast<std::size_t>(k) * Digits + d) * Buckets + b];
            }
        auto moveKeys = [&](int k, int first, int end) {
            uint32_t* next = &places[static_cast<std::size_t>(k) * Buckets];
            for (int i = first - 1; i < end - 1; ++i)
                to[next[DigitOf(from[i], d)]++] = from[i];
        };
        ForEachPiece(pieces, moveKeys);
        std::swap(from, to);
        countsHold = false;
    }
    auto placeRecords = [&](int, int first, int end) {
        for (int r = first; r < end; ++r)
            RecordStore[r] = reinterpret_cast<float*>(low + (from[r - 1] & PlaceMask) * sizeof(float));
        ResultsFromKeys(from, first, end);
    };
    ForEachPiece(pieces, placeRecords);
    ++RecordsGeneration; // an order that was not sorted has moved a record
    NoteSortResults();
}

// ---------------------------------------------------------- the tie sort

// The first record at or after `record` that begins a run of tied times
// (RecordCount + 1 when none does).
int RunStartFrom(int record)
{
    while (record > 1 && record <= RecordCount && TimeOf(record) == TimeOf(record - 1))
        ++record;
    return record;
}

// Pieces that begin where a run begins, so that each run lies in one piece.
std::vector<int> RunAlignedStarts(const Pieces& pieces)
{
    std::vector<int> starts(pieces.Count + 1);
    starts[0] = 1;
    for (int k = 1; k < pieces.Count; ++k)
        starts[k] = RunStartFrom(std::max(pieces.First(k), starts[k - 1]));
    starts[pieces.Count] = RecordCount + 1;
    return starts;
}

// Within every run, the censored records before the events, each kind in
// the order it had: a stable partition through `aside`, which has a slot
// for every record of the piece.
void SortTiesAtSize()
{
    const int n = RecordCount;
    if (n < 2)
        return;
    const Pieces pieces = CutIntoPieces(n);
    const std::vector<int> starts = RunAlignedStarts(pieces);
    // An event before a censored record of its run: the piece needs the work.
    std::vector<uint8_t> unsorted(pieces.Count, 0);
    auto check = [&](int k, int, int) {
        for (int r = starts[k] + 1; r < starts[k + 1]; ++r)
            if (EventFlags[r - 1] > EventFlags[r] && TimeOf(r) == TimeOf(r - 1)) {
                unsorted[k] = 1;
                return;
            }
    };
    ForEachPiece(pieces, check);
    if (std::find(unsorted.begin(), unsorted.end(), 1) == unsorted.end())
        return;
    std::unique_ptr<float*[]> aside(new float*[n]);
    auto partition = [&](int k, int, int) {
        if (unsorted[k] == 0)
            return;
        float** const events = aside.get() + (starts[k] - 1);
        for (int first = starts[k]; first < starts[k + 1];) {
            int last = first;
            while (last + 1 < starts[k + 1] && TimeOf(last + 1) == TimeOf(first))
                ++last;
            int censored = first, eventCount = 0;
            for (int r = first; r <= last; ++r) {
                if (EventFlags[r] == 0)
                    RecordStore[censored++] = RecordStore[r];
                else
                    events[eventCount++] = RecordStore[r];
            }
            std::copy(events, events + eventCount, RecordStore + censored);
            std::fill(EventFlags + first, EventFlags + censored, uint8_t{0});
            std::fill(EventFlags + censored, EventFlags + last + 1, uint8_t{1});
            first = last + 1;
        }
    };
    ForEachPiece(pieces, partition);
    ++RecordsGeneration;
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
    if (FlagsSetBySort())
        return;
    const Pieces pieces = CutIntoPieces(RecordCount);
    auto flag = [](int, int first, int end) {
        for (int r = first; r < end; ++r) {
            ReadAheadOf(r, end, CensorVariable);
            EventFlags[r] = RecordValue(r, CensorVariable) == ResponseValue ? 1 : 0;
        }
    };
    ForEachPiece(pieces, flag);
}

void SortTiesByEvent()
{
    if (LargeDataSets()) {
        SortTiesAtSize();
        return;
    }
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
    const Pieces pieces = CutIntoPieces(RecordCount);
    // A group begins at the first record and where the time falls after an
    // event. Each piece counts the groups that begin in it, then writes
    // them; the records it holds before its first beginning (`lead`) belong
    // to the group before it, and are added once all pieces are done. The
    // flag is asked first: the times are read through the records.
    const uint8_t* const falls = TimeFallsBySort();
    const auto begins = [falls](int r) {
        return r == 1 || (EventFlags[r - 1] == 1 && (falls != nullptr ? falls[r] != 0 : TimeOf(r) < TimeOf(r - 1)));
    };
    std::vector<int> groupsBefore(pieces.Count, 0), leadEvents(pieces.Count, 0), leadRecords(pieces.Count, 0);
    auto countGroups = [&](int k, int first, int end) {
        const int from = 1 + static_cast<int>(static_cast<int64_t>(cleared) * k / pieces.Count);
        const int to = 1 + static_cast<int>(static_cast<int64_t>(cleared) * (k + 1) / pieces.Count);
        std::fill(EventGroups.Events + from, EventGroups.Events + to, 0);
        std::fill(EventGroups.Records + from, EventGroups.Records + to, 0);
        if (pieces.Count == 1)
            return; // one piece begins with group 1
        int count = 0;
        for (int r = first; r < end; ++r)
            count += begins(r) ? 1 : 0;
        if (k + 1 < pieces.Count)
            groupsBefore[k + 1] = count;
    };
    ForEachPiece(pieces, countGroups);
    for (int k = 1; k < pieces.Count; ++k)
        groupsBefore[k] += groupsBefore[k - 1];
    int groupTotal = 0;
    auto writeGroups = [&](int k, int first, int end) {
        int g = groupsBefore[k];
        for (int r = first; r < end; ++r) {
            const int flag = EventFlags[r];
            if (begins(r)) {
                ++g;
                EventGroups.Events[g] = flag;
                EventGroups.Records[g] = 1;
            } else if (g == groupsBefore[k]) {
                leadEvents[k] += flag;
                ++leadRecords[k];
            } else {
                EventGroups.Events[g] += flag;
                ++EventGroups.Records[g];
            }
        }
        if (k == pieces.Count - 1)
            groupTotal = g;
    };
    ForEachPiece(pieces, writeGroups);
    for (int k = 1; k < pieces.Count; ++k) {
        EventGroups.Events[groupsBefore[k]] += leadEvents[k];
        EventGroups.Records[groupsBefore[k]] += leadRecords[k];
    }
    const int g = groupTotal;
    GroupCount = g;
    ReleaseTimeFalls();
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

#if defined(RISKFIT_TEST_HOOKS)
void SetOrderThreads(int threads)
{
    OrderThreadsOverride = threads;
}

void SetOrderByComparison(bool byComparison)
{
    PlaceLimit = byComparison ? 0 : PlaceMask;
}
#endif
