#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "model/model_terms.h"
#include "platform/platform.h"
#include "tests/common/record_fixture.h"

namespace {

// Records of (id, time, status, x); status 1 is an event.
std::vector<std::vector<float>> Rows(const std::vector<std::pair<float, int>>& timeStatus)
{
    std::vector<std::vector<float>> rows;
    for (const auto& [time, status] : timeStatus)
        rows.push_back({static_cast<float>(rows.size() + 1), time, static_cast<float>(status), 0.0f});
    return rows;
}

void UseKeys()
{
    TimeVariable = 2;
    CensorVariable = 3;
    ResponseValue = 1.0f;
}

std::vector<std::pair<int, int>> Groups()
{
    std::vector<std::pair<int, int>> groups;
    for (int g = 1; g <= GroupCount; ++g)
        groups.push_back({EventGroups.Records[g], EventGroups.Events[g]});
    return groups;
}

TEST(RecordOrder, TiedEventAndCensoredRecord)
{
    UseKeys();
    RecordFixture data(Rows({{5, 1}, {5, 0}, {3, 1}}));
    EXPECT_FALSE(data.OrderAndGroup());
    EXPECT_EQ(RecordValue(1, 3), 0.0f);
    EXPECT_EQ(RecordValue(2, 3), 1.0f);
    EXPECT_EQ(RecordValue(3, 2), 3.0f);
    EXPECT_EQ(Groups(), (std::vector<std::pair<int, int>>{{2, 1}, {1, 1}}));
}

TEST(RecordOrder, CensoredTailFormsTheLastGroup)
{
    UseKeys();
    RecordFixture data(Rows({{4, 0}, {7, 1}, {2, 0}, {9, 0}, {7, 1}}));
    EXPECT_FALSE(data.OrderAndGroup());
    EXPECT_EQ(Groups(), (std::vector<std::pair<int, int>>{{3, 2}, {2, 0}}));
    for (int r = 1; r <= RecordCount; ++r)
        EXPECT_EQ(EventFlags[r], RecordValue(r, 3) == 1.0f) << r;
}

TEST(RecordOrder, StratumFlagTestsOnlyTheLastGroup)
{
    UseKeys();
    {
        // 71 censored records: one group, too big.
        RecordFixture data(Rows(std::vector<std::pair<float, int>>(71, {3, 0})));
        EXPECT_TRUE(data.OrderAndGroup());
        EXPECT_EQ(Groups(), (std::vector<std::pair<int, int>>{{71, 0}}));
    }
    {
        RecordFixture data(Rows(std::vector<std::pair<float, int>>(70, {3, 0})));
        EXPECT_FALSE(data.OrderAndGroup());
    }
    {
        // 100 records in the first group, 10 in the last.
        std::vector<std::pair<float, int>> records(99, {50, 0});
        records.push_back({10, 1});
        records.insert(records.end(), 10, {5, 0});
        RecordFixture data(Rows(records));
        EXPECT_FALSE(data.OrderAndGroup());
        EXPECT_EQ(Groups(), (std::vector<std::pair<int, int>>{{100, 1}, {10, 0}}));
    }
    {
        RecordFixture data(Rows({{1, 1}}));
        EXPECT_FALSE(data.OrderAndGroup());
        EXPECT_EQ(Groups(), (std::vector<std::pair<int, int>>{{1, 1}}));
    }
    {
        RecordFixture data(Rows({}), 5);
        EXPECT_FALSE(data.OrderAndGroup());
        EXPECT_EQ(GroupCount, 0);
        EXPECT_EQ(EventGroups.Records[5], 0); // every entry cleared
    }
}

// Many ties: the records stay a permutation, times never increase, flags
// follow their records, censored precede events in each tie, and the groups
// hold the risk sets.
void ExpectOrderedAndGrouped(const std::vector<std::pair<float, int>>& records)
{
    const int n = static_cast<int>(records.size());
    RecordFixture data(Rows(records));
    data.OrderAndGroup();
    std::vector<int> ids;
    for (int r = 1; r <= n; ++r) {
        ids.push_back(static_cast<int>(RecordValue(r, 1)));
        ASSERT_EQ(RecordValue(r, 3), records[ids.back() - 1].second); // whole record moved
        ASSERT_EQ(EventFlags[r], RecordValue(r, 3));
        if (r > 1) {
            ASSERT_LE(RecordValue(r, 2), RecordValue(r - 1, 2));
            if (RecordValue(r, 2) == RecordValue(r - 1, 2)) {
                ASSERT_LE(EventFlags[r - 1], EventFlags[r]);
            }
        }
    }
    std::sort(ids.begin(), ids.end());
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(ids[i], i + 1);
    int last = 0;
    for (int g = 1; g <= GroupCount; ++g) {
        const int first = last + 1;
        last += EventGroups.Records[g];
        int events = 0;
        for (int r = first; r <= last; ++r)
            events += EventFlags[r];
        ASSERT_EQ(events, EventGroups.Events[g]);
        if (g < GroupCount) {
            ASSERT_EQ(EventFlags[last], 1);                            // ends with its events
            ASSERT_LT(RecordValue(last + 1, 2), RecordValue(last, 2)); // next time is smaller
        }
    }
    ASSERT_EQ(last, n);
}

TEST(RecordOrder, RandomDataKeepsTheInvariants)
{
    UseKeys();
    std::mt19937 random(7);
    for (int n : {2, 13, 40, 41, 500, 3000}) {
        std::vector<std::pair<float, int>> records;
        for (int i = 0; i < n; ++i)
            records.push_back({static_cast<float>(random() % 30), static_cast<int>(random() % 2)});
        ExpectOrderedAndGrouped(records);
    }
}

// --max-records: the O(n log n) sort by time, on the same kinds of data and
// on groups and counts past 32767.
TEST(RecordOrder, UnderMaxRecordsRandomDataKeepsTheInvariants)
{
    UseKeys();
    const MaxRecordsInForce option(100000);
    std::mt19937 random(11);
    for (int n : {2, 13, 41, 3000, 40000}) {
        std::vector<std::pair<float, int>> records;
        for (int i = 0; i < n; ++i)
            records.push_back({static_cast<float>(random() % 30), static_cast<int>(random() % 2)});
        ExpectOrderedAndGrouped(records);
    }
    // Days since entry, a few events, most records censored on the first day.
    std::vector<std::pair<float, int>> registry(40000, {1, 0});
    for (int i = 0; i < 300; ++i)
        registry[i * 7] = {static_cast<float>(2 + i % 50), 1};
    ExpectOrderedAndGrouped(registry);
    RecordFixture data(Rows(registry));
    EXPECT_FALSE(data.OrderAndGroup());
    EXPECT_EQ(GroupCount, 51);
    EXPECT_EQ(EventGroups.Records[GroupCount], 39700); // the censored of day 1
    EXPECT_EQ(EventGroups.Events[GroupCount], 0);
}

TEST(RecordOrder, EventFlagsCompareExactly)
{
    UseKeys();
    RecordFixture data({{1, 5, 1, 0}, {2, 5, 0.9999999f, 0}, {3, 5, 0, 0}});
    SetEventFlags();
    EXPECT_EQ(EventFlags[1], 1);
    EXPECT_EQ(EventFlags[2], 0);
    EXPECT_EQ(EventFlags[3], 0);
}

TEST(Partition, MarkedRecordsGoBehindWithTheirMarks)
{
    std::mt19937 random(3);
    for (int n : {1, 5, 14, 1000}) {
        std::vector<std::vector<float>> rows;
        std::vector<uint8_t> marks(MaxRecords + 1, 0);
        for (int r = 1; r <= n; ++r) {
            marks[r] = random() % 2;
            rows.push_back({static_cast<float>(r), 1, 0, static_cast<float>(marks[r])});
        }
        RecordFixture data(rows);
        PartitionRecords(marks.data());
        std::vector<int> ids;
        for (int r = 1; r <= n; ++r) {
            ASSERT_EQ(marks[r], RecordValue(r, 4));
            if (r > 1) {
                ASSERT_LE(marks[r - 1], marks[r]);
            }
            ids.push_back(static_cast<int>(RecordValue(r, 1)));
        }
        std::sort(ids.begin(), ids.end());
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(ids[i], i + 1);
        EXPECT_EQ(RecordCount, n);
    }
}

class CompleteCases : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseKeys();
        for (float& code : MissingValue)
            code = 0.0f;
        TermTable.TermCount = 0;
    }
    void TearDown() override
    {
        for (float& code : MissingValue)
            code = 0.0f;
        TermTable.TermCount = 0;
    }
    static void AddTerm(int a, int b) { TermTable.Terms[++TermTable.TermCount] = {uint8_t(a), uint8_t(b), 0}; }
};

TEST_F(CompleteCases, InteractionWithAMissingSecondVariable)
{
    // id time status A B
    RecordFixture data({{1, 9, 1, 1, 9}, {2, 8, 0, 2, 1}, {3, 7, 1, 9, 2}, {4, 6, 1, 1, 9}, {5, 5, 0, 3, 3}});
    MissingValue[5] = 9.0f; // only B has a code
    AddTerm(4, 0);
    EXPECT_FALSE(ModelUsesMissingValues());
    AddTerm(4, 5);
    ASSERT_TRUE(ModelUsesMissingValues());
    EXPECT_EQ(CompleteCaseFilter(), 3);
    EXPECT_EQ(RecordCount, 5); // the caller lowers it
    for (int r = 1; r <= 5; ++r) {
        EXPECT_EQ(RecordValue(r, 5) == 9.0f, r > 3) << r;
        EXPECT_EQ(EventFlags[r], RecordValue(r, 3)) << r;
    }
}

TEST_F(CompleteCases, CodeOfAVariableOutsideTheModelRemovesNothing)
{
    RecordFixture data({{1, 9, 1, 1, 9}, {2, 8, 0, 9, 1}});
    MissingValue[5] = 9.0f;
    AddTerm(4, 0);
    EXPECT_FALSE(ModelUsesMissingValues());
    EXPECT_EQ(CompleteCaseFilter(), 2);
    MissingValue[4] = -9.0f; // only codes above zero count
    EXPECT_FALSE(ModelUsesMissingValues());
}

} // namespace

namespace {

// The records' generation count rises with every move of a record and
// only then: what the likelihood pass keeps depends on it. The same for
// the sort of --max-records.
TEST(RecordOrder, GenerationRisesOnlyWhenARecordMoves)
{
    UseKeys();
    for (int32_t option : {0, 100}) {
        const MaxRecordsInForce inForce(option);
        RecordFixture data(Rows({{2, 1}, {9, 0}, {4, 1}, {4, 0}, {7, 1}}));
        uint32_t generation = RecordsGeneration;
        data.OrderAndGroup();
        EXPECT_NE(RecordsGeneration, generation) << "the first ordering moves records; option " << option;

        generation = RecordsGeneration;
        data.OrderAndGroup();
        EXPECT_EQ(RecordsGeneration, generation) << "records already in order stay in place; option " << option;

        uint8_t marks[6] = {0, 0, 0, 0, 1, 1}; // the last two left out: nothing moves
        PartitionRecords(marks);
        EXPECT_EQ(RecordsGeneration, generation) << option;

        uint8_t moving[6] = {0, 1, 0, 0, 0, 0}; // the first record to the end
        PartitionRecords(moving);
        EXPECT_NE(RecordsGeneration, generation) << option;
    }
}

// A tie of equal times and flags in order already: the sort of
// --max-records leaves it where it is.
TEST(RecordOrder, UnderMaxRecordsOrderedTiesStayInPlace)
{
    UseKeys();
    const MaxRecordsInForce option(100);
    RecordFixture ties(Rows({{5, 0}, {5, 0}, {5, 1}, {3, 1}}));
    const uint32_t generation = RecordsGeneration;
    ties.OrderAndGroup();
    EXPECT_EQ(RecordsGeneration, generation);
    std::vector<float> ids;
    for (int r = 1; r <= RecordCount; ++r)
        ids.push_back(RecordValue(r, 1));
    EXPECT_EQ(ids, (std::vector<float>{1, 2, 3, 4}));
}

// The groups of fewer records (after a selection) leave no entry of the
// groups before them behind.
TEST(RecordOrder, UnderMaxRecordsFewerGroupsLeaveNoneBehind)
{
    UseKeys();
    const MaxRecordsInForce option(100);
    RecordFixture data(Rows({{6, 1}, {5, 1}, {4, 1}, {3, 1}, {2, 1}, {1, 1}}), 10);
    for (int g = 1; g <= 10; ++g)
        EventGroups.Events[g] = EventGroups.Records[g] = 0; // as a new store holds them
    data.OrderAndGroup();
    ASSERT_EQ(GroupCount, 6);
    RecordCount = 2;
    data.OrderAndGroup();
    EXPECT_EQ(Groups(), (std::vector<std::pair<int, int>>{{1, 1}, {1, 1}}));
    for (int g = 3; g <= 10; ++g)
        ASSERT_TRUE(EventGroups.Events[g] == 0 && EventGroups.Records[g] == 0) << g;
}

TEST(RecordOrder, UnderMaxRecordsALargeLastGroupDoesNotStop)
{
    UseKeys();
    const MaxRecordsInForce option(100);
    RecordFixture data(Rows(std::vector<std::pair<float, int>>(71, {3, 0})));
    EXPECT_FALSE(data.OrderAndGroup());
    EXPECT_EQ(Groups(), (std::vector<std::pair<int, int>>{{71, 0}}));
}

// The groups of records [1..count] as a fresh ordering makes them: longest
// times first, the censored records of a tie before its events, a new group
// where the time falls after an event.
std::vector<std::pair<int, int>> FreshGroups(int count)
{
    std::vector<std::pair<float, int>> records;
    for (int r = 1; r <= count; ++r)
        records.push_back({RecordValue(r, TimeVariable), RecordValue(r, CensorVariable) == ResponseValue ? 1 : 0});
    std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::vector<std::pair<int, int>> groups;
    for (std::size_t k = 0; k < records.size(); ++k) {
        if (k == 0 || (records[k].first < records[k - 1].first && records[k - 1].second == 1))
            groups.push_back({0, 0});
        ++groups.back().first;
        groups.back().second += records[k].second;
    }
    return groups;
}

TEST(RecordOrder, RegroupingFollowsEveryChangeOfWhatItIsMadeFrom)
{
    // Two time columns (2 and 4) and a status (3) with ties; each change
    // between two regroupings must give the groups of a fresh ordering.
    struct Change {
        const char* Name;
        void (*Apply)(RecordFixture& data);
    };
    const Change changes[] = {
        {"nothing", [](RecordFixture&) {}},
        {"the response value", [](RecordFixture&) { ResponseValue = 0.0f; ++KeyVariablesGeneration; }},
        {"the time variable", [](RecordFixture&) { TimeVariable = 4; ++KeyVariablesGeneration; }},
        {"fewer records in analysis", [](RecordFixture&) { RecordCount = static_cast<int16_t>(RecordCount - 7); }},
        {"new values", [](RecordFixture& data) {
             for (std::size_t r = 1; r < data.Values.size(); ++r)
                 data.Values[r][1] = static_cast<float>((r * 7) % 11);
             RecordFixture::ValuesChanged();
         }},
    };
    for (const Change& change : changes) {
        UseKeys();
        std::mt19937 random(5);
        std::vector<std::vector<float>> rows;
        for (int r = 1; r <= 60; ++r)
            rows.push_back({static_cast<float>(r), static_cast<float>(random() % 9), static_cast<float>(random() % 2),
                            static_cast<float>(random() % 13)});
        RecordFixture data(rows);
        data.OrderAndGroup();
        change.Apply(data);
        data.OrderAndGroup();
        EXPECT_EQ(Groups(), FreshGroups(RecordCount)) << change.Name;
        for (int r = 2; r <= RecordCount; ++r)
            EXPECT_GE(RecordValue(r - 1, TimeVariable), RecordValue(r, TimeVariable)) << change.Name << ", " << r;
    }
}

} // namespace

namespace {

// The ordering's threads for the life of this object, whatever the size.
struct OrderThreadsInForce {
    explicit OrderThreadsInForce(int threads) { SetOrderThreads(threads); }
    ~OrderThreadsInForce() { SetOrderThreads(0); }
    OrderThreadsInForce(const OrderThreadsInForce&) = delete;
    OrderThreadsInForce& operator=(const OrderThreadsInForce&) = delete;
};

constexpr int OrderThreadCounts[] = {1, 2, 15};

// The order --max-records gives, by the records' places in the file (1..n):
// longest time first, a time that is not a number after all others and -0
// the same as 0, the censored records of a time before its events, then
// the file's order.
std::vector<int> DefinedOrder(const std::vector<std::pair<float, int>>& records)
{
    std::vector<int> places;
    for (std::size_t r = 1; r <= records.size(); ++r)
        places.push_back(static_cast<int>(r));
    const auto key = [&records](int place) {
        const auto& [time, status] = records[place - 1];
        return std::make_tuple(std::isnan(time), std::isnan(time) ? 0.0f : -time, status);
    };
    std::stable_sort(places.begin(), places.end(), [&key](int a, int b) { return key(a) < key(b); });
    return places;
}

// Variable 1 holds each record's place in the file.
std::vector<int> Places()
{
    std::vector<int> places;
    for (int r = 1; r <= RecordCount; ++r)
        places.push_back(static_cast<int>(RecordValue(r, 1)));
    return places;
}

std::vector<std::pair<float, int>> TiedRegistry(int n, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<std::pair<float, int>> records;
    for (int i = 0; i < n; ++i)
        records.push_back({static_cast<float>(1 + random() % 40), static_cast<int>(random() % 3 == 0)});
    return records;
}

// A data file read into the store of --max-records: the order of tied
// records follows the file, and stays so after the records were shuffled
// and after a fit's complete-case filter moved some behind, on 1, 2 and 15
// threads, with the same groups.
TEST(RecordOrder, UnderMaxRecordsTiesFollowTheFile)
{
    const std::vector<std::pair<float, int>> records = TiedRegistry(5000, 17);
    std::string file;
    for (std::size_t r = 0; r < records.size(); ++r)
        file += std::to_string(r + 1) + " " + std::to_string(static_cast<int>(records[r].first)) + " " +
                std::to_string(records[r].second) + " 0\n";
    const std::vector<int> expected = DefinedOrder(records);
    std::vector<std::pair<int, int>> groupsOnOneThread;
    for (const int threads : OrderThreadCounts) {
        const MaxRecordsInForce option(static_cast<int32_t>(records.size()));
        const OrderThreadsInForce inForce(threads);
        PlatformStartScripted("");
        VariableCount = 4;
        AllocateRecordStore();
        ReadDataBytes(file);
        ASSERT_EQ(RecordCount, static_cast<int>(records.size()));
        UseKeys();
        RegroupRecords();
        EXPECT_EQ(Places(), expected) << threads << " threads, from the file's order";
        if (groupsOnOneThread.empty())
            groupsOnOneThread = Groups();
        EXPECT_EQ(Groups(), groupsOnOneThread) << threads << " threads";
        EXPECT_EQ(Groups(), FreshGroups(RecordCount)) << threads << " threads";

        std::mt19937 random(threads);
        std::shuffle(RecordStore + 1, RecordStore + RecordCount + 1, random);
        ++RecordsGeneration;
        RegroupRecords();
        EXPECT_EQ(Places(), expected) << threads << " threads, from a shuffled order";

        std::vector<uint8_t> marks(RecordCount + 1, 0);
        for (int r = 1; r <= RecordCount; ++r)
            marks[r] = random() % 2;
        const int all = RecordCount;
        PartitionRecords(marks.data());
        RecordCount = static_cast<int32_t>(std::count(marks.begin() + 1, marks.end(), 0));
        RegroupRecords();
        RecordCount = all;
        RegroupRecords();
        EXPECT_EQ(Places(), expected) << threads << " threads, after a complete-case filter";
        EXPECT_EQ(Groups(), groupsOnOneThread) << threads << " threads";
        FreeRecordStore();
    }
}

// Times of every kind, tied and not, in one order on any number of threads.
TEST(RecordOrder, UnderMaxRecordsEveryKindOfTimeHasItsPlace)
{
    const float nan = std::nanf("");
    const float infinity = std::numeric_limits<float>::infinity();
    const std::vector<std::pair<float, int>> records = {
        {0.0f, 1},     {-0.0f, 0},    {nan, 1},       {1e-45f, 0},    {3, 1},     {infinity, 0}, {-0.0f, 1},
        {3, 0},        {0.0f, 0},     {-1, 1},        {nan, 0},       {1e38f, 1}, {-infinity, 0}, {3, 1},
        {1e-45f, 1},   {-0.0f, 0},    {3.0000002f, 0}, {nan, 1},      {2.9999998f, 1}, {0.0f, 1},
    };
    for (const bool byComparison : {false, true})
        for (const int threads : OrderThreadCounts) {
            UseKeys();
            const MaxRecordsInForce option(100);
            const OrderThreadsInForce inForce(threads);
            SetOrderByComparison(byComparison);
            RecordFixture data(Rows(records));
            data.OrderAndGroup();
            SetOrderByComparison(false);
            EXPECT_EQ(Places(), DefinedOrder(records)) << threads << " threads, by comparison " << byComparison;
            for (int r = 1; r <= RecordCount; ++r)
                ASSERT_EQ(EventFlags[r], RecordValue(r, 3)) << threads << " threads, " << r;
        }
}

// The sort under --max-records sets the event flags from its keys; they
// are the flags again only while the records and the key variables are
// those they were set from: a new response value, and new values of the
// records, flag the records anew. Both with records that move and with
// records already in order.
TEST(RecordOrder, UnderMaxRecordsTheSortsFlagsFollowTheKeysAndValues)
{
    const std::vector<std::vector<std::pair<float, int>>> files = {
        {{5, 1}, {9, 0}, {5, 0}, {2, 1}, {9, 1}, {7, 0}},
        {{9, 0}, {9, 1}, {7, 0}, {5, 0}, {5, 1}, {2, 1}},
    };
    for (const auto& file : files) {
        UseKeys();
        const MaxRecordsInForce option(100);
        RecordFixture data(Rows(file));
        SortByTime();
        SetEventFlags();
        for (int r = 1; r <= RecordCount; ++r)
            ASSERT_EQ(EventFlags[r], RecordValue(r, 3) == 1.0f) << r;
        ResponseValue = 0.0f;
        ++KeyVariablesGeneration;
        SetEventFlags();
        for (int r = 1; r <= RecordCount; ++r)
            EXPECT_EQ(EventFlags[r], RecordValue(r, 3) == 0.0f) << "response 0, record " << r;
        ResponseValue = 1.0f;
        ++KeyVariablesGeneration;
        SortByTime();
        for (int r = 1; r <= RecordCount; ++r)
            RecordStore[r][2] = 1.0f - RecordStore[r][2];
        RecordFixture::ValuesChanged();
        SetEventFlags();
        for (int r = 1; r <= RecordCount; ++r)
            EXPECT_EQ(EventFlags[r], RecordValue(r, 3) == 1.0f) << "new values, record " << r;
    }
}

// The groups under --max-records, whose sort tells where each time falls
// below the one before, as the comparison of the times makes them: events
// of one time with events of the next, times that are not numbers after
// events, -0 and 0 tied, infinities; on any number of threads.
TEST(RecordOrder, UnderMaxRecordsGroupsOfEveryKindOfTime)
{
    const float nan = std::nanf("");
    const float infinity = std::numeric_limits<float>::infinity();
    const std::vector<std::pair<float, int>> records = {
        {4, 1},   {4, 1},   {3, 1},     {nan, 1},  {nan, 0},     {0.0f, 1}, {-0.0f, 1}, {-0.0f, 0},
        {2, 1},   {2, 0},   {1, 1},     {nan, 1},  {infinity, 1}, {-1, 1},  {-infinity, 1}, {3, 0},
        {1e-45f, 1}, {0.0f, 0}, {4, 0}, {-1, 0},
    };
    const auto groupsOf = [&](bool byComparison, int threads) {
        UseKeys();
        const MaxRecordsInForce option(100);
        const OrderThreadsInForce inForce(threads);
        SetOrderByComparison(byComparison);
        RecordFixture data(Rows(records));
        data.OrderAndGroup();
        SetOrderByComparison(false);
        return Groups();
    };
    const std::vector<std::pair<int, int>> compared = groupsOf(true, 1);
    for (const int threads : OrderThreadCounts)
        EXPECT_EQ(groupsOf(false, threads), compared) << threads << " threads";
    // Infinity, the 4s, 3s, 2s, 1, 1e-45, the 0s with the -0s, the -1s, and
    // -infinity with the times that are not numbers, which fall below none.
    EXPECT_EQ(compared, (std::vector<std::pair<int, int>>{
                            {1, 1}, {3, 2}, {2, 1}, {2, 1}, {1, 1}, {1, 1}, {4, 2}, {2, 1}, {4, 3}}));
}

// Records in order of time whose events come before the censored records
// of their time: the tie sort of --max-records moves each kind as a whole,
// in the order it had, across the pieces of every thread count.
TEST(RecordOrder, UnderMaxRecordsTieSortKeepsEachKindInOrder)
{
    std::vector<std::pair<float, int>> records;
    for (int time = 30; time >= 1; --time)
        for (int k = 0; k < 3 * time; ++k)
            records.push_back({static_cast<float>(time), k < time ? 1 : 0}); // events first
    for (const int threads : OrderThreadCounts) {
        UseKeys();
        const MaxRecordsInForce option(static_cast<int32_t>(records.size()));
        const OrderThreadsInForce inForce(threads);
        RecordFixture data(Rows(records));
        SetEventFlags();
        const uint32_t generation = RecordsGeneration;
        SortTiesByEvent();
        EXPECT_NE(RecordsGeneration, generation);
        EXPECT_EQ(Places(), DefinedOrder(records)) << threads << " threads";
        for (int r = 1; r <= RecordCount; ++r)
            ASSERT_EQ(EventFlags[r], RecordValue(r, 3)) << threads << " threads, " << r;
    }
}

// Many records on many pieces: the same order and the same groups as on
// one thread, whatever group a piece begins inside.
TEST(RecordOrder, UnderMaxRecordsThreadsGiveTheSameOrderAndGroups)
{
    for (const unsigned seed : {1u, 2u}) {
        const std::vector<std::pair<float, int>> records = TiedRegistry(40000, seed);
        for (const int threads : OrderThreadCounts) {
            UseKeys();
            const MaxRecordsInForce option(100000);
            const OrderThreadsInForce inForce(threads);
            RecordFixture data(Rows(records));
            EXPECT_FALSE(data.OrderAndGroup());
            EXPECT_EQ(Places(), DefinedOrder(records)) << threads << " threads";
            EXPECT_EQ(Groups(), FreshGroups(RecordCount)) << threads << " threads";
        }
    }
}

// The fit's choice of threads, as the start installs it, is asked for from
// 65536 records on; below, one thread orders without asking.
int ChoicesAsked = 0;
int CountedChoice()
{
    ++ChoicesAsked;
    return PrepareWorkers(4);
}

TEST(RecordOrder, UnderMaxRecordsLargeStoresTakeTheFitsThreads)
{
    struct ChoiceInForce {
        ChoiceInForce() { SetDataThreadChoice(CountedChoice); }
        ~ChoiceInForce() { SetDataThreadChoice(nullptr); }
    } choice;
    for (const int n : {65535, 65536}) {
        UseKeys();
        const MaxRecordsInForce option(n);
        const std::vector<std::pair<float, int>> records = TiedRegistry(n, 3);
        RecordFixture data(Rows(records));
        ChoicesAsked = 0;
        data.OrderAndGroup();
        EXPECT_EQ(ChoicesAsked > 0, n >= 65536) << n;
        EXPECT_EQ(Places(), DefinedOrder(records)) << n;
    }
}

} // namespace
