// Speed of the likelihood pass and of a whole fit at the program's limits:
// 16000 records, 60 (and 10) parameters, synthetic data from a fixed seed,
// with tied times (1..4000) and with distinct ones; and of a forward
// addition of 40 candidates on the same records; and of small passes, to
// see from how much work the threads gain.
//
//   riskfit_bench [--benchmark_filter=...]      OMP_NUM_THREADS=n for n cores
//
// Counters of the pass: its multiply-adds, (records + event groups)
// p (p + 1) / 2, and their rate; for the blocked pass, the step-by-step
// pass's time measured in the same run and the ratio of the two
// (reference_ms / pass time); the log-likelihood's last digits, to see that
// every thread count gives the same numbers. For the fit, the cycles run and
// the time per cycle.
// For the forward addition, the candidate fits, the time per fit, and the
// heap allocations made by the silent fits (none).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/program_parameters.h"
#include "console/report.h"
#include "data/data_set.h"
#include "estimation/fit_resources.h"
#include "estimation/fit_state.h"
#include "estimation/pass_state.h"
#include "model/model_terms.h"
#include "modelbuilding/model_building.h"
#include "platform/platform.h"
#include "startup/startup.h"
#include "tests/common/record_fixture.h"

// Heap allocations of the whole program, counted to show that the silent
// candidate fits make none.
namespace {
int64_t Allocations = 0;
}
void* operator new(std::size_t size)
{
    ++Allocations;
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}
// GCC takes the block for one of the run-time's new; it is the malloc above.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
#pragma GCC diagnostic pop

namespace {

constexpr int BenchRecords = MaxRecords;
constexpr int BenchParameters = MaxParameters;

std::unique_ptr<RecordFixture> Data;
bool DataDistinct = false;

// Variable 1 time (1..4000, so there are ties, or a continuous time), 2
// status (about 70 % events), 3..62 covariates; the hazard depends weakly on
// all of them.
void SetUpData(bool distinct = false, int parameters = BenchParameters)
{
    if (!Data || DataDistinct != distinct) {
        Data.reset();
        ResetState(true);
        uint64_t seed = 20240601;
        const auto uniform = [&seed] {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            return static_cast<double>(seed >> 11) / 9007199254740992.0;
        };
        std::vector<std::vector<float>> rows(BenchRecords, std::vector<float>(2 + BenchParameters, 0.0f));
        for (std::vector<float>& row : rows) {
            double eta = 0;
            for (int j = 1; j <= BenchParameters; ++j) {
                const float x = static_cast<float>(2 * uniform() - 1);
                row[j + 1] = x;
                eta += (j % 2 ? 0.1 : -0.05) * x;
            }
            const double time = -std::log(1 - uniform()) * std::exp(-eta) * 1000;
            row[0] = distinct ? static_cast<float>(1 + std::fmin(time, 3999.0))
                              : static_cast<float>(1 + std::floor(std::fmin(time, 3999.0)));
            row[1] = uniform() < 0.7 ? 1.0f : 0.0f;
        }
        Data = std::make_unique<RecordFixture>(rows);
        DataDistinct = distinct;
        TimeVariable = 1;
        CensorVariable = 2;
        ResponseValue = 1;
        Data->OrderAndGroup();
    }
    TermTable.TermCount = parameters;
    for (int t = 1; t <= parameters; ++t)
        TermTable.Terms[t] = ModelTerm{static_cast<uint8_t>(t + 2), 0, Continuous};
    ParameterLayout.ParameterCount = parameters;
    for (int j = 1; j <= MaxParameters; ++j)
        Coefficients[j] = j <= parameters ? (j % 2 ? 0.1 : -0.05) : 0.0;
}

int EventGroupCount()
{
    int groups = 0;
    for (int g = 1; g <= GroupCount; ++g)
        groups += EventGroups.Events[g] != 0;
    return groups;
}

double PassMultiplyAdds(int parameters)
{
    return (double(BenchRecords) + EventGroupCount()) * parameters * (parameters + 1) / 2;
}

using Pass = void (*)(int, double&, double*);

double SecondsPerPass(Pass pass, int repeats)
{
    double score[MaxParameters + 1];
    double logLikelihood = 0;
    double best = 1e30;
    for (int r = 0; r < repeats; ++r) {
        RecordFixture::ValuesChanged(); // rows built, as in a fit's first pass
        const auto start = std::chrono::steady_clock::now();
        pass(2, logLikelihood, score);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// The pass riskfit runs, or the step-by-step one, on tied or distinct times;
// every pass building its rows as a fit's first pass does, or keeping them
// as its later passes do.
void RunPass(benchmark::State& state, Pass pass, bool distinct, int parameters, bool keepRows = false)
{
    SetUpData(distinct, parameters);
    const double reference = pass == ReferenceLikelihoodPass ? 0.0 : SecondsPerPass(ReferenceLikelihoodPass, 5);
    double score[MaxParameters + 1];
    double logLikelihood = 0;
    int64_t passes = 0;
    const auto start = std::chrono::steady_clock::now();
    if (keepRows)
        pass(2, logLikelihood, score);
    for (auto _ : state) {
        if (!keepRows)
            RecordFixture::ValuesChanged();
        pass(2, logLikelihood, score);
        benchmark::DoNotOptimize(logLikelihood);
        ++passes;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / passes;
    const double multiplyAdds = PassMultiplyAdds(parameters);
    state.counters["groups"] = EventGroupCount();
    state.counters["multiply_adds"] = multiplyAdds;
    state.counters["multiply_adds_rate"] =
        benchmark::Counter(multiplyAdds, benchmark::Counter::kIsIterationInvariantRate);
    if (reference > 0) {
        state.counters["reference_ms"] = reference * 1e3;
        state.counters["ratio"] = reference / seconds;
    }
    // The last digits of L: the same on any number of threads.
    state.counters["L_digits"] = std::fmod(std::fabs(logLikelihood) * 1e9, 1e6);
}

void LikelihoodPassAt16000x60(benchmark::State& state) { RunPass(state, LikelihoodPass, false, 60); }
void LikelihoodPassDistinctAt16000x60(benchmark::State& state) { RunPass(state, LikelihoodPass, true, 60); }
void LikelihoodPassAt16000x10(benchmark::State& state) { RunPass(state, LikelihoodPass, false, 10); }
void LikelihoodPassDistinctAt16000x10(benchmark::State& state) { RunPass(state, LikelihoodPass, true, 10); }
void KeptRowsPassAt16000x60(benchmark::State& state) { RunPass(state, LikelihoodPass, false, 60, true); }
void KeptRowsPassDistinctAt16000x60(benchmark::State& state) { RunPass(state, LikelihoodPass, true, 60, true); }
void KeptRowsPassAt16000x10(benchmark::State& state) { RunPass(state, LikelihoodPass, false, 10, true); }
void KeptRowsPassDistinctAt16000x10(benchmark::State& state) { RunPass(state, LikelihoodPass, true, 10, true); }
void ReferencePassAt16000x60(benchmark::State& state) { RunPass(state, ReferenceLikelihoodPass, false, 60); }
void ReferencePassDistinctAt16000x60(benchmark::State& state) { RunPass(state, ReferenceLikelihoodPass, true, 60); }
BENCHMARK(LikelihoodPassAt16000x60)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LikelihoodPassDistinctAt16000x60)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LikelihoodPassAt16000x10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LikelihoodPassDistinctAt16000x10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(KeptRowsPassAt16000x60)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(KeptRowsPassDistinctAt16000x60)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(KeptRowsPassAt16000x10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(KeptRowsPassDistinctAt16000x10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReferencePassAt16000x60)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReferencePassDistinctAt16000x60)->Unit(benchmark::kMillisecond)->UseRealTime();

// The pass on the first n records only (the groups that hold them) at p
// parameters: from how much work on the threads gain. work counts as the
// pass does, (records + groups) p (p + 1) / 2 + 40 p records.
void SmallPass(benchmark::State& state)
{
    SetUpData(true, static_cast<int>(state.range(1)));
    const int allGroups = GroupCount;
    int records = 0;
    int groups = 0;
    while (groups < allGroups && records < state.range(0))
        records += EventGroups.Records[++groups];
    GroupCount = groups;
    const int p = static_cast<int>(state.range(1));
    const double work = (records + static_cast<double>(EventGroupCount())) * p * (p + 1) / 2 + 40.0 * records * p;
    double score[MaxParameters + 1];
    double logLikelihood = 0;
    for (auto _ : state) {
        RecordFixture::ValuesChanged();
        LikelihoodPass(2, logLikelihood, score);
        benchmark::DoNotOptimize(logLikelihood);
    }
    GroupCount = allGroups;
    state.counters["records"] = records;
    state.counters["work"] = work;
}
BENCHMARK(SmallPass)
    ->ArgsProduct({{500, 1000, 2000, 4000}, {1, 4, 10}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void WholeFitAt16000x60(benchmark::State& state)
{
    SetUpData(false);
    int16_t cycle = 0, code = 0;
    double logLikelihood = 0, score = 0;
    int64_t cycles = 0;
    for (auto _ : state) {
        RecordFixture::ValuesChanged(); // a fit of new data: its first pass builds the rows
        NewtonRaphson(cycle, code, logLikelihood, score, nullptr);
        cycles += cycle;
        benchmark::DoNotOptimize(logLikelihood);
    }
    state.counters["cycles"] = cycle;
    state.counters["converged"] = (code == 0 && cycle < ProgramParameters.IterationLimit) ? 1 : 0;
    state.counters["multiply_adds_per_cycle"] = PassMultiplyAdds(BenchParameters);
    state.counters["time_per_cycle"] =
        benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(WholeFitAt16000x60)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first fit of a session against a fit of the same model again, on
// distinct times. As in a session, the menu has taken the work area, and
// run the pass once in it, before the first fit (PrepareFitWorkAreaAhead):
// the fit builds its rows and groups the records. The first fit taking its
// area (FirstFitTakingItsAreaAt16000x60) also takes the work area, as a fit
// does where the menu could not. A later fit keeps the rows of the one
// before.
enum class SessionFit { First, FirstTakingItsArea, Later };

void FitOfSession(benchmark::State& state, SessionFit kind)
{
    SetUpData(true);
    int16_t cycle = 0, code = 0;
    double logLikelihood = 0, score = 0;
    NewtonRaphson(cycle, code, logLikelihood, score, nullptr);
    for (auto _ : state) {
        if (kind != SessionFit::Later) {
            state.PauseTiming();
            ReleaseFitWorkArea();
            RecordFixture::ValuesChanged();
            if (kind == SessionFit::First)
                PrepareFitWorkAreaAhead();
            state.ResumeTiming();
        }
        NewtonRaphson(cycle, code, logLikelihood, score, nullptr);
        benchmark::DoNotOptimize(logLikelihood);
    }
    state.counters["cycles"] = cycle;
}
void FirstFitAt16000x60(benchmark::State& state) { FitOfSession(state, SessionFit::First); }
void FirstFitTakingItsAreaAt16000x60(benchmark::State& state) { FitOfSession(state, SessionFit::FirstTakingItsArea); }
void LaterFitAt16000x60(benchmark::State& state) { FitOfSession(state, SessionFit::Later); }
BENCHMARK(FirstFitAt16000x60)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FirstFitTakingItsAreaAt16000x60)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LaterFitAt16000x60)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int BenchCandidates = 40;

void CandidatesAsTerms()
{
    TermTable.TermCount = BenchCandidates;
    for (int t = 1; t <= BenchCandidates; ++t)
        TermTable.Terms[t] = ModelTerm{static_cast<uint8_t>(t + 2), 0, Continuous};
}

// One silent candidate fit: the first candidate alone.
void CandidateFitAt16000(benchmark::State& state)
{
    SetUpData();
    TermTable.TermCount = 1;
    TermTable.Terms[1] = ModelTerm{3, 0, Continuous};
    ParameterLayout.ParameterCount = CountParameters();
    LayOutParameters();
    double logLikelihood = 0;
    int16_t cycles = 0;
    bool failed = false;
    int64_t allocations = 0;
    for (auto _ : state) {
        RecordFixture::ValuesChanged();
        const int64_t before = Allocations;
        FitCandidate(logLikelihood, cycles, failed, false);
        allocations += Allocations - before;
        benchmark::DoNotOptimize(logLikelihood);
    }
    state.counters["cycles"] = cycles;
    state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(CandidateFitAt16000)->Unit(benchmark::kMillisecond);

// The whole forward addition of 40 candidates on the console, a key for
// every MORE pause.
void ForwardAdditionOf40At16000(benchmark::State& state)
{
    SetUpData();
    PlatformStartScripted("");
    ConsoleSetWindow(25);
    OutputDestination = "CON";
    int entered = 0;
    for (auto _ : state) {
        PlatformQueueKeys(std::string(100000, 'x'));
        CandidatesAsTerms();
        OpenReport();
        ForwardAddition();
        CloseReport();
        entered = TermTable.TermCount;
        while (PlatformPendingKeys() > 0)
            ReadKeyCode();
    }
    // n alone, n - s at step s, one report fit per entered term.
    double fits = BenchCandidates + entered;
    for (int step = 1; step <= entered; ++step)
        fits += BenchCandidates - step;
    state.counters["entered"] = entered;
    state.counters["candidate_fits"] = fits;
    state.counters["time_per_fit"] =
        benchmark::Counter(fits, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(ForwardAdditionOf40At16000)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
