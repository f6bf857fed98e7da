// The data-description dialogue driven by arbitrary keys.
//
// Input: the keys, as the keyboard of a non-terminal session delivers them.
// The working folder holds the data file TEST.DAT and the dictionary
// TEST.DIC, written by the program's own save. The dialogue either stops
// the program or returns an existing data file's name and 4 to 200
// variables; typed names are at most 8 printable upper-case characters and
// never the same twice.
#include "fuzz/fuzz_support.h"

namespace {

void WriteOwnDictionary()
{
    const char* const names[] = {"ID", "TIME", "STATUS", "AGE", "T5"};
    VariableCount = 5;
    for (int v = 1; v <= 5; ++v)
        VariableNames[v] = names[v - 1];
    TimeVariable = 2;
    CensorVariable = 3;
    Title = "STANFORD HEART TRANSPLANTS";
    CategoryCount[4] = 3;
    Cutpoints[4][1] = 30.0f;
    Cutpoints[4][2] = 50.0f;
    ContrastKind[4] = Baseline;
    PlatformStartScripted("TEST.DIC\r");
    if (!RunUntilStop([] { SaveDictionary(); }) || !std::filesystem::exists("TEST.DIC")) {
        std::fprintf(stderr, "riskfit fuzz: the dictionary could not be saved\n");
        std::abort();
    }
}

bool Printable(const std::string& text)
{
    for (const char c : text)
        if (c < 32 || c > 126 || (c >= 'a' && c <= 'z'))
            return false;
    return true;
}

void CheckDescription()
{
    FUZZ_CHECK(VariableCount >= 4 && VariableCount <= MaxVariables);
    FUZZ_CHECK(DataFileName.size() <= 45 && Printable(DataFileName));
    FUZZ_CHECK(FileExists(DataFileName));
    FUZZ_CHECK(DictionaryFileName.size() <= 35);
    for (int v = 1; v <= VariableCount; ++v)
        FUZZ_CHECK(VariableNames[v].size() <= 8);
    if (!DictionaryFileName.empty())
        return; // the names are the file's
    for (int v = 1; v <= VariableCount; ++v) {
        FUZZ_CHECK(Printable(VariableNames[v]));
        for (int w = 1; w < v; ++w)
            FUZZ_CHECK(VariableNames[v] != VariableNames[w]);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartFuzzConsole();
    EnterScratchFolder();
    WriteWholeFile("TEST.DAT", "139 86 1 12 1.25\n159 10 1 13 1.5\n181 60 0 13 99\n");
    WriteOwnDictionary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    ResetForNextInput();
    PlatformStartScripted(std::string_view(reinterpret_cast<const char*>(data), size));
    if (RunUntilStop([] { DataDescriptionDialogue(); }))
        CheckDescription();
    return 0;
}
