// The data-file reader on the registry extract of tools/registry_data.h at
// 10^6 records and 20 covariates, from its bytes in memory into a store of
// 10^6 slots, on 1 to 15 threads, and on one a value at a time (the
// reading's figures apart from the file system and the session;
// tools/registry_bench.sh times the whole load).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "data/data_set.h"
#include "platform/platform.h"
#include "tests/common/record_fixture.h"
#include "tools/registry_data.h"

namespace {

constexpr int Records = registry_data::BenchRecords;
constexpr int Covariates = registry_data::BenchCovariates;

const std::string& RegistryText()
{
    static const std::string text = registry_data::DataText(Records, Covariates);
    return text;
}

// The same records with six more digits to every value, which the reading
// of short values leaves to the full conversion.
const std::string& LongValuesText()
{
    static const std::string text = [] {
        std::string longer;
        const std::string& text = RegistryText();
        longer.reserve(text.size() * 3);
        bool inValue = false;
        for (const char c : text) {
            const bool separator = c == ' ' || c == '\n' || c == '\r' || c == ',';
            if (separator && inValue)
                longer += "123456";
            inValue = !separator;
            longer += c;
        }
        if (inValue)
            longer += "123456";
        return longer;
    }();
    return text;
}

void ReadData(benchmark::State& state, const std::string& text)
{
    SetVectorUnitOverride(state.range(1) != 0 ? PlainVectors : -1);
    PlatformStartScripted("");
    const std::vector<std::vector<float>> shape(1, std::vector<float>(2 + Covariates, 0.0f));
    RecordFixture store(shape, Records);
    SetDataReadThreads(static_cast<int>(state.range(0)), 0);
    for (auto _ : state) {
        ConsoleGotoXY(1, 10);
        const DataReadStatus status = ReadRecordsFromBytes(text);
        if (status.Outcome != DataComplete || status.RecordsStored != Records)
            state.SkipWithError("the registry extract was not read whole");
    }
    SetDataReadThreads(0, 0);
    SetVectorUnitOverride(-1);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void ReadRegistryData(benchmark::State& state) { ReadData(state, RegistryText()); }
void ReadLongValues(benchmark::State& state) { ReadData(state, LongValuesText()); }

} // namespace

// Arguments: the threads, and 1 to read a value at a time (the plain vector
// unit) where the processor could take eight.
BENCHMARK(ReadRegistryData)
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({4, 0})
    ->Args({8, 0})
    ->Args({15, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(ReadLongValues)->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond)->UseRealTime();
