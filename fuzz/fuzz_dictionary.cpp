// The dictionary loader on arbitrary files.
//
// Input: the bytes of a dictionary file, loaded by its name typed at the
// load question. A load either stops the program with its message or leaves
// a description within the fields' limits, each field as decoded here from
// its place in the file; that description saved and loaded again must come
// back unchanged.
#include <cmath>
#include <cstring>

#include "fuzz/fuzz_support.h"

namespace {

constexpr char InputName[] = "FUZZ.DIC";
constexpr char CopyName[] = "COPY.DIC";
constexpr int SavedCutpoints = 9;

struct Description {
    int16_t Count;
    std::string Names[MaxVariables + 1];
    int16_t Time, Censor;
    std::string TitleText;
    uint8_t Categories[MaxVariables + 1];
    float Cuts[MaxVariables + 1][SavedCutpoints + 1];
    uint8_t Contrasts[MaxVariables + 1];
};

void Take(Description& d)
{
    d.Count = VariableCount;
    for (int v = 1; v <= MaxVariables; ++v) {
        d.Names[v] = VariableNames[v];
        d.Categories[v] = CategoryCount[v];
        d.Contrasts[v] = ContrastKind[v];
        for (int k = 1; k <= SavedCutpoints; ++k)
            d.Cuts[v][k] = Cutpoints[v][k];
    }
    d.Time = TimeVariable;
    d.Censor = CensorVariable;
    d.TitleText = Title;
}

bool SameDescription(const Description& a, const Description& b)
{
    if (a.Count != b.Count || a.Time != b.Time || a.Censor != b.Censor || a.TitleText != b.TitleText)
        return false;
    for (int v = 1; v <= a.Count; ++v) {
        if (a.Names[v] != b.Names[v] || a.Categories[v] != b.Categories[v] || a.Contrasts[v] != b.Contrasts[v])
            return false;
        for (int k = 1; k <= SavedCutpoints; ++k)
            if (std::memcmp(&a.Cuts[v][k], &b.Cuts[v][k], sizeof(float)) != 0)
                return false;
    }
    return true;
}

void CheckLimits()
{
    FUZZ_CHECK(VariableCount >= 4 && VariableCount <= MaxVariables);
    FUZZ_CHECK(TimeVariable >= 1 && TimeVariable <= VariableCount);
    FUZZ_CHECK(CensorVariable >= 1 && CensorVariable <= VariableCount);
    FUZZ_CHECK(Title.size() <= 80);
    FUZZ_CHECK(DictionaryFileName == InputName);
    for (int v = 1; v <= VariableCount; ++v) {
        FUZZ_CHECK(VariableNames[v].size() <= 8);
        FUZZ_CHECK(CategoryCount[v] <= MaxCategories);
        FUZZ_CHECK(ContrastKind[v] <= Preceding);
    }
}

// A Real6 value in single precision. The top of the Real6 range rounds to
// 2^127, which the format cannot hold: it stays just below, so that what
// loads saves again.
float SingleOfReal6(double value)
{
    const float largest = std::nextafter(std::ldexp(1.0f, 127), 0.0f);
    const float single = static_cast<float>(value);
    return std::fabs(single) > largest ? std::copysign(largest, single) : single;
}

// The fields at their places in the file, decoded here: what a load must
// have stored.
void CheckFields(const uint8_t* file, std::size_t size)
{
    const int n = VariableCount;
    FUZZ_CHECK(size >= static_cast<std::size_t>(DictionaryFileSize(n)));
    FUZZ_CHECK(static_cast<int16_t>(file[17] | file[18] << 8) == n);
    for (int v = 1; v <= n; ++v) {
        const uint8_t* name = file + 19 + 9 * (v - 1);
        FUZZ_CHECK(VariableNames[v] == std::string(reinterpret_cast<const char*>(name + 1), name[0]));
        FUZZ_CHECK(CategoryCount[v] == file[23 + 9 * n + 2 * (v - 1)]);
        FUZZ_CHECK(ContrastKind[v] == file[104 + 65 * n + 2 * (v - 1)]);
        for (int k = 1; k <= SavedCutpoints; ++k) {
            const uint8_t* real = file + 104 + 11 * n + 6 * ((k - 1) * n + (v - 1));
            double value = 0.0;
            if (real[0] != 0) {
                double fraction = real[5] & 0x7F;
                for (int i = 4; i >= 1; --i)
                    fraction = fraction * 256.0 + real[i];
                value = std::ldexp(1.0 + std::ldexp(fraction, -39), real[0] - 129);
                if (real[5] & 0x80)
                    value = -value;
            }
            FUZZ_CHECK(Cutpoints[v][k] == SingleOfReal6(value));
        }
    }
    FUZZ_CHECK(TimeVariable == static_cast<int16_t>(file[19 + 9 * n] | file[20 + 9 * n] << 8));
    FUZZ_CHECK(CensorVariable == static_cast<int16_t>(file[21 + 9 * n] | file[22 + 9 * n] << 8));
    const uint8_t* title = file + 23 + 11 * n;
    FUZZ_CHECK(Title == std::string(reinterpret_cast<const char*>(title + 1), title[0]));
}

bool Load(const char* name)
{
    PlatformStartScripted(std::string(name) + "\r");
    bool loaded = false;
    const bool returned = RunUntilStop([&] { loaded = LoadDictionary(); });
    return returned && loaded;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartFuzzConsole();
    EnterScratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    ResetForNextInput();
    WriteWholeFile(InputName, std::string_view(reinterpret_cast<const char*>(data), size));
    if (!Load(InputName))
        return 0;
    CheckLimits();
    CheckFields(data, size);

    static Description loaded, reloaded;
    Take(loaded);
    std::error_code ignored;
    std::filesystem::remove(CopyName, ignored);
    PlatformStartScripted(std::string(CopyName) + "\r");
    FUZZ_CHECK(RunUntilStop([] { SaveDictionary(); }));
    FUZZ_CHECK(std::filesystem::exists(CopyName));
    FUZZ_CHECK(std::filesystem::file_size(CopyName) == static_cast<uintmax_t>(DictionaryFileSize(VariableCount)));

    ResetForNextInput();
    FUZZ_CHECK(Load(CopyName));
    Take(reloaded);
    FUZZ_CHECK(SameDescription(loaded, reloaded));
    return 0;
}
