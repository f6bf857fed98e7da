// The dictionary loader on arbitrary files.
//
// Input: the bytes of a dictionary file, loaded by its name typed at the
// load question. A load either stops the program with its message or leaves
// a description within the fields' limits; that description saved and
// loaded again must come back unchanged.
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

// A cut point the Real6 format cannot hold: rounding a Real6 near its top
// to single precision can step past the format's largest value.
bool HasUnsavableCutpoint()
{
    for (int v = 1; v <= VariableCount; ++v)
        for (int k = 1; k <= SavedCutpoints; ++k) {
            uint8_t bytes[6];
            if (!FloatToReal6(Cutpoints[v][k], bytes))
                return true;
        }
    return false;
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

    static Description loaded, reloaded;
    Take(loaded);
    std::error_code ignored;
    std::filesystem::remove(CopyName, ignored);
    // One key more for the notice of a cut point the file cannot hold.
    PlatformStartScripted(std::string(CopyName) + "\r ");
    FUZZ_CHECK(RunUntilStop([] { SaveDictionary(); }));
    if (!std::filesystem::exists(CopyName)) {
        FUZZ_CHECK(HasUnsavableCutpoint());
        return 0;
    }
    FUZZ_CHECK(std::filesystem::file_size(CopyName) == static_cast<uintmax_t>(DictionaryFileSize(VariableCount)));

    ResetForNextInput();
    FUZZ_CHECK(Load(CopyName));
    Take(reloaded);
    FUZZ_CHECK(SameDescription(loaded, reloaded));
    return 0;
}
