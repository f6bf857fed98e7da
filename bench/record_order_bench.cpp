// Speed of the record ordering at registry size: 10^6 records of 22
// variables (times in whole days over ten years, so about 3650 distinct
// times and large tied runs; about 30 % events), in the order a data file
// brings them. Each case starts from that order or from the outcome of the
// steps before it, as a fit preparation or a selection meets them; the
// cases of --max-records run on the threads their argument gives:
//
//   SortByTime        the radix sort of --max-records, and the Shell sort
//   SortTiesByEvent   the censored records of each tied run before its events
//   BuildEventGroups  the single pass that cuts the groups
//   OrderingStep      the four steps of a regrouping (sort, flags, ties,
//                     groups) from the file's order, as at start-up
//   OrderingAfterFit  the same from the order a fit's complete-case filter
//                     left behind (half the records moved to the end)
//   PartitionRecords  a selection that keeps about half the records (by a mark)
//
//   riskfit_order_bench [--benchmark_filter=...] [--records=N]
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "data/data_set.h"
#include "tests/common/record_fixture.h"

namespace {

int Records = 1000000;
constexpr int Variables = 22;

std::unique_ptr<RecordFixture> Data;
std::vector<float*> FileOrder; // the references as the file brought them

void SetUpData()
{
    if (Data)
        return;
    uint64_t seed = 20261224;
    const auto uniform = [&seed] {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(seed >> 11) / 9007199254740992.0;
    };
    std::vector<std::vector<float>> rows(Records, std::vector<float>(Variables, 0.0f));
    for (int r = 0; r < Records; ++r) {
        rows[r][0] = static_cast<float>(1 + std::floor(uniform() * 3650));
        rows[r][1] = uniform() < 0.3 ? 1.0f : 0.0f;
        for (int v = 2; v < Variables; ++v)
            rows[r][v] = static_cast<float>(uniform());
    }
    Data = std::make_unique<RecordFixture>(rows);
    TimeVariable = 1;
    CensorVariable = 2;
    ResponseValue = 1;
    FileOrder.assign(RecordStore, RecordStore + Records + 1);
}

void RestoreFileOrder()
{
    std::memcpy(RecordStore, FileOrder.data(), FileOrder.size() * sizeof(float*));
    RecordCount = Records;
}

// --max-records and the ordering's threads for one case.
struct AtSize {
    explicit AtSize(const benchmark::State& state)
    {
        SetUpData();
        MaxRecordsOption = Records;
        SetOrderThreads(static_cast<int>(state.range(0)));
    }
    ~AtSize()
    {
        MaxRecordsOption = 0;
        SetOrderThreads(0);
    }
};

void SortByTimeAtSize(benchmark::State& state)
{
    const AtSize atSize(state);
    for (auto _ : state) {
        state.PauseTiming();
        RestoreFileOrder();
        state.ResumeTiming();
        SortByTime();
    }
}

void SortByTimeShell(benchmark::State& state)
{
    SetUpData();
    for (auto _ : state) {
        state.PauseTiming();
        RestoreFileOrder();
        state.ResumeTiming();
        SortByTime();
    }
}

// The steps after the sort, on sorted records whose flags are set.
void SortedAndFlagged()
{
    RestoreFileOrder();
    SortByTime();
    SetEventFlags();
}

void SortTiesByEventOnce(benchmark::State& state)
{
    const AtSize atSize(state);
    for (auto _ : state) {
        state.PauseTiming();
        SortedAndFlagged();
        state.ResumeTiming();
        SortTiesByEvent();
    }
}

void BuildEventGroupsOnce(benchmark::State& state)
{
    const AtSize atSize(state);
    SortedAndFlagged();
    SortTiesByEvent();
    for (auto _ : state)
        benchmark::DoNotOptimize(BuildEventGroups());
    state.counters["groups"] = GroupCount;
}

void OrderingSteps()
{
    SortByTime();
    SetEventFlags();
    SortTiesByEvent();
    benchmark::DoNotOptimize(BuildEventGroups());
}

void OrderingStep(benchmark::State& state)
{
    const AtSize atSize(state);
    for (auto _ : state) {
        state.PauseTiming();
        RestoreFileOrder();
        state.ResumeTiming();
        OrderingSteps();
    }
}

// The mark of a covariate's value above its median.
void MarkAboveMedian(std::vector<uint8_t>& marks)
{
    for (int r = 1; r <= Records; ++r)
        marks[r] = RecordValue(r, 3) > 0.5f ? 1 : 0;
}

void OrderingAfterFit(benchmark::State& state)
{
    const AtSize atSize(state);
    std::vector<uint8_t> marks(static_cast<std::size_t>(Records) + 1);
    for (auto _ : state) {
        state.PauseTiming();
        RestoreFileOrder();
        OrderingSteps();
        MarkAboveMedian(marks);
        PartitionRecords(marks.data());
        state.ResumeTiming();
        OrderingSteps();
    }
}

void PartitionRecordsOnce(benchmark::State& state)
{
    SetUpData();
    std::vector<uint8_t> marks(static_cast<std::size_t>(Records) + 1);
    for (auto _ : state) {
        state.PauseTiming();
        MaxRecordsOption = Records;
        SortedAndFlagged();
        MaxRecordsOption = 0;
        MarkAboveMedian(marks);
        state.ResumeTiming();
        PartitionRecords(marks.data());
    }
}

// The threads of the cases at size.
void Threads(benchmark::internal::Benchmark* b)
{
    for (const int threads : {1, 2, 4, 8, 15})
        b->Arg(threads);
    b->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
}

} // namespace

BENCHMARK(SortByTimeAtSize)->Apply(Threads);
BENCHMARK(SortByTimeShell)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(SortTiesByEventOnce)->Apply(Threads);
BENCHMARK(BuildEventGroupsOnce)->Apply(Threads);
BENCHMARK(OrderingStep)->Apply(Threads);
BENCHMARK(OrderingAfterFit)->Apply(Threads);
BENCHMARK(PartitionRecordsOnce)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    for (int a = 1; a < argc; ++a)
        if (std::strncmp(argv[a], "--records=", 10) == 0)
            Records = std::atoi(argv[a] + 10);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
