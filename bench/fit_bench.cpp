// Speed of the likelihood pass and of a whole fit at the program's limits:
// 16000 records, 60 parameters, synthetic data from a fixed seed; and of a
// forward addition of 40 candidates on the same records.
//
//   riskfit_bench [--benchmark_filter=...]
//
// Counters: multiply-adds of the pass (n p (p + 1) / 2 for the S2 triangle,
// the dominant term) and their rate; for the fit, the cycles run and the
// time per cycle; for the forward addition, the candidate fits, the time
// per fit, and the heap allocations made by the silent fits (none).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "data/data_set.h"
#include "estimation/fit_state.h"
#include "model/model_terms.h"
#include "modelbuilding/model_building.h"
#include "platform/platform.h"
#include "startup/startup.h"
#include "tests/common/record_fixture.h"
#include "ui/console.h"
#include "ui/program_parameters.h"
#include "ui/report.h"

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
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace {

constexpr int BenchRecords = MaxRecords;
constexpr int BenchParameters = MaxParameters;

std::unique_ptr<RecordFixture> Data;

// Variable 1 time (1..4000, so there are ties), 2 status (about 70 %
// events), 3..62 covariates; the hazard depends weakly on all of them.
void SetUpData()
{
    if (Data)
        return;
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
        row[0] = static_cast<float>(1 + std::floor(std::fmin(time, 3999.0)));
        row[1] = uniform() < 0.7 ? 1.0f : 0.0f;
    }
    Data = std::make_unique<RecordFixture>(rows);
    TimeVariable = 1;
    CensorVariable = 2;
    ResponseValue = 1;
    Data->OrderAndGroup();

    TermTable.TermCount = BenchParameters;
    for (int t = 1; t <= BenchParameters; ++t)
        TermTable.Terms[t] = ModelTerm{static_cast<uint8_t>(t + 2), 0, Continuous};
    ParameterLayout.ParameterCount = BenchParameters;
}

constexpr double PassMultiplyAdds = double(BenchRecords) * BenchParameters * (BenchParameters + 1) / 2;

void LikelihoodPassAt16000x60(benchmark::State& state)
{
    SetUpData();
    for (int j = 1; j <= BenchParameters; ++j)
        Coefficients[j] = (j % 2 ? 0.1 : -0.05);
    double score[MaxParameters + 1];
    double logLikelihood = 0;
    for (auto _ : state) {
        LikelihoodPass(2, logLikelihood, score);
        benchmark::DoNotOptimize(logLikelihood);
    }
    state.counters["groups"] = GroupCount;
    state.counters["multiply_adds"] = PassMultiplyAdds;
    state.counters["multiply_adds_rate"] =
        benchmark::Counter(PassMultiplyAdds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(LikelihoodPassAt16000x60)->Unit(benchmark::kMillisecond);

void WholeFitAt16000x60(benchmark::State& state)
{
    SetUpData();
    int16_t cycle = 0, code = 0;
    double logLikelihood = 0, score = 0;
    int64_t cycles = 0;
    for (auto _ : state) {
        NewtonRaphson(cycle, code, logLikelihood, score, nullptr);
        cycles += cycle;
        benchmark::DoNotOptimize(logLikelihood);
    }
    state.counters["cycles"] = cycle;
    state.counters["converged"] = (code == 0 && cycle < ProgramParameters.IterationLimit) ? 1 : 0;
    state.counters["multiply_adds_per_cycle"] = PassMultiplyAdds;
    state.counters["time_per_cycle"] =
        benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(WholeFitAt16000x60)->Unit(benchmark::kMillisecond);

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
