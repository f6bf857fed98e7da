// Speed of main-menu item 14 at registry size: the extract of
// tools/registry_data.h at 10^6 records and 20 covariates (times in whole
// days, a last event-time group of nearly a thousand records), on one core.
//
//   StartUpOrdering   the ordering and grouping of the records as the
//                     start-up does it, from the file's order
//   Curves/...        option 1's curves, log-rank test and life tables, all
//                     records together and by SEX (2 groups) and STAGE (4)
//   Fit               one fit of the 20 covariates from zero
//   ModelChecks       option 2 on that fit: the test of proportional hazards
//                     and the concordance with its standard error
//   Concordance       the concordance alone, O(n log n)
//
// Option 1 is meant to stay within 2x the start-up ordering, option 2
// within 5x one fit. tools/survival_bench.R times R's survfit, survdiff,
// coxph, cox.zph and concordance on the same records.
//
//   riskfit_survival_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "data/data_set.h"
#include "estimation/fit_state.h"
#include "model/model_terms.h"
#include "survival/curve_layout.h"
#include "survival/survival.h"
#include "tests/common/record_fixture.h"
#include "tools/registry_data.h"

namespace {

constexpr int Records = registry_data::BenchRecords;
constexpr int Covariates = registry_data::BenchCovariates;
constexpr int Variables = 2 + Covariates;

std::unique_ptr<RecordFixture> Data;
std::vector<float*> FileOrder;

void SetUpData()
{
    if (Data)
        return;
    ResetState(true);
    MaxRecordsOption = Records;
    std::vector<std::vector<float>> rows;
    rows.reserve(Records);
    const std::string text = registry_data::DataText(Records, Covariates);
    const char* at = text.c_str();
    char* end = nullptr;
    std::vector<float> row;
    for (double value = std::strtod(at, &end); end != at; value = std::strtod(at, &end)) {
        at = end;
        row.push_back(static_cast<float>(value));
        if (static_cast<int>(row.size()) == Variables) {
            rows.push_back(row);
            row.clear();
        }
    }
    Data = std::make_unique<RecordFixture>(rows);
    VariableCount = Variables;
    for (int v = 1; v <= Variables; ++v)
        VariableNames[v] = registry_data::VariableName(v);
    TimeVariable = 1;
    CensorVariable = 2;
    ResponseValue = 1;
    FileOrder.assign(RecordStore, RecordStore + Records + 1);
    RegroupRecords();
    TermTable.TermCount = Covariates;
    for (int t = 1; t <= Covariates; ++t)
        TermTable.Terms[t] = ModelTerm{static_cast<uint8_t>(t + 2), 0, Continuous};
    ParameterLayout.ParameterCount = Covariates;
    SetPassThreads(1);
}

void StartUpOrdering(benchmark::State& state)
{
    SetUpData();
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(RecordStore, FileOrder.data(), FileOrder.size() * sizeof(float*));
        ++RecordsGeneration;
        state.ResumeTiming();
        RegroupRecords();
    }
}
BENCHMARK(StartUpOrdering)->Unit(benchmark::kMillisecond)->UseRealTime();

void Curves(benchmark::State& state)
{
    SetUpData();
    const int variable = static_cast<int>(state.range(0));
    CurveSet set;
    for (auto _ : state) {
        set = CurveSet();
        CurvesOf(variable, set);
        for (std::size_t g = 0; g < set.Curves.size(); ++g) {
            const MedianEstimate median = MedianSurvival(set.Curves[g], 1.96);
            benchmark::DoNotOptimize(median);
            for (int k = 1; k <= 10; ++k)
                benchmark::DoNotOptimize(LifeTableAt(set.Curves[g], set.LargestTime * k / 10, 0.0, 1.96));
        }
    }
    state.counters["groups"] = static_cast<double>(set.Curves.size());
    state.counters["log_rank"] = set.LogRank.ChiSquare;
}
BENCHMARK(Curves)->Arg(0)->Arg(4)->Arg(5)->ArgName("variable")->Unit(benchmark::kMillisecond)->UseRealTime();

int16_t FitOnce(double& logLikelihood)
{
    int16_t cycle = 0, code = 0;
    double score = 0;
    RecordFixture::ValuesChanged(); // the first fit of the data: its first pass builds the rows
    NewtonRaphson(cycle, code, logLikelihood, score, nullptr);
    KeepLastModel(code == 0 && cycle < 15);
    return cycle;
}

void Fit(benchmark::State& state)
{
    SetUpData();
    int16_t cycles = 0;
    double logLikelihood = 0;
    for (auto _ : state)
        cycles = FitOnce(logLikelihood);
    state.counters["cycles"] = cycles;
    state.counters["log_likelihood"] = logLikelihood;
}
BENCHMARK(Fit)->Unit(benchmark::kMillisecond)->UseRealTime();

void ModelChecks(benchmark::State& state)
{
    SetUpData();
    double logLikelihood = 0;
    FitOnce(logLikelihood);
    ModelCheckResult result{};
    for (auto _ : state)
        result = CheckLastModel();
    state.counters["global_chisq"] = result.Rows.empty() ? 0.0 : result.Rows.back().ChiSquare;
    state.counters["concordance"] = result.Concordance.C;
    state.counters["pairs"] = static_cast<double>(result.Concordance.Concordant + result.Concordance.Discordant +
                                                  result.Concordance.TiedRisk);
}
BENCHMARK(ModelChecks)->Unit(benchmark::kMillisecond)->UseRealTime();

void ConcordanceAlone(benchmark::State& state)
{
    SetUpData();
    std::vector<double> times(Records), risk(Records);
    std::vector<uint8_t> events(Records);
    for (int r = 1; r <= Records; ++r) {
        times[r - 1] = RecordValue(r, TimeVariable);
        events[r - 1] = EventFlags[r];
        risk[r - 1] = 0.01 * RecordValue(r, 3) + 0.2 * RecordValue(r, 5);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(Concordance(times.data(), events.data(), risk.data(), Records));
}
BENCHMARK(ConcordanceAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
