// The keyboard decoder, the console input routines and the data-description
// dialogue on arbitrary bytes.
//
// Input: the bytes a non-terminal session reads as keys. First the decoder
// alone: every byte read must be a key code, a 0 must be followed by its
// scan code, and no input may give more than two codes per byte. Then the
// same bytes as keys for one console routine, chosen by the first byte
// (its value modulo 6: the line editor, the editor with the integer
// characters, ReadInteger, ReadReal, ReadChoice), at a column also taken
// from the first byte. The editor, ReadInteger and ReadChoice are compared
// with models written here from the definitions of the routines, fed with
// the codes the decoder gave; ReadReal must give a finite number.
//
// The sixth choice types the bytes after the first at the data-description
// dialogue. The working folder holds the data file TEST.DAT and the
// dictionary TEST.DIC, written by the program's own save. The dialogue must
// stop the program exactly when its model does (an empty data file name, a
// file at the dictionary question that is not the dictionary, the end of
// the keys), and otherwise return the model's file names and variables: 4
// to 200 names of at most 8 printable upper-case characters, never the same
// twice.
#include <cmath>
#include <filesystem>
#include <vector>

#include "fuzz/console_model.h"
#include "fuzz/fuzz_support.h"

namespace {

const char* const OwnNames[] = {"ID", "TIME", "STATUS", "AGE", "T5"};

void WriteOwnDictionary()
{
    VariableCount = 5;
    for (int v = 1; v <= 5; ++v)
        VariableNames[v] = OwnNames[v - 1];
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

struct Description {
    int Count = 0;
    std::string Names[MaxVariables + 1];
    std::string DataName, DictionaryName;
};

// The column where the variable count is typed, after its question.
constexpr int CountColumn = 29;

// DataDescriptionDialogue; false where the program stops.
bool ModelDialogue(KeyModel& keys, Description& d)
{
    for (;;) {
        for (std::string& name : d.Names)
            name.clear();
        for (;;) {
            d.DataName.clear();
            if (!ModelEditLine(keys, d.DataName, "", 45))
                return false;
            if (FileExists(d.DataName))
                break;
            if (d.DataName.empty())
                return false;
        }
        for (;;) {
            d.DictionaryName.clear();
            if (!ModelEditLine(keys, d.DictionaryName, "", 35))
                return false;
            if (d.DictionaryName.empty())
                break;
            if (FileExists(d.DictionaryName)) {
                std::error_code error;
                if (!std::filesystem::equivalent(ResolveFileName(d.DictionaryName), "TEST.DIC", error))
                    return false;
                d.Count = 5;
                for (int v = 1; v <= 5; ++v)
                    d.Names[v] = OwnNames[v - 1];
                return true;
            }
        }
        for (;;) {
            do {
                if (!ModelReadInteger(keys, CountColumn, 0, 0, d.Count))
                    return false;
            } while (d.Count < 4 || d.Count > MaxVariables);
            for (int v = 1; v <= d.Count; ++v)
                if (!ModelEditLine(keys, d.Names[v], "", 8))
                    return false;
            char answer = 0;
            if (!ModelReadChoice(keys, "YN", answer))
                return false;
            if (answer == 'Y')
                break;
        }
        bool duplicate = false;
        for (int i = 1; i <= d.Count; ++i)
            for (int j = i + 1; j <= d.Count; ++j)
                duplicate = duplicate || d.Names[i] == d.Names[j];
        if (!duplicate)
            return true;
    }
}

void RunDescriptionDialogue(std::string_view bytes)
{
    const std::vector<int> codes = DecodeAll(bytes);
    KeyModel keys{codes};
    static Description expected;
    const bool returns = ModelDialogue(keys, expected);

    PlatformStartScripted(bytes);
    FUZZ_CHECK(RunUntilStop([] { DataDescriptionDialogue(); }) == returns);
    if (!returns)
        return;
    CheckDescription();
    FUZZ_CHECK(DataFileName == expected.DataName);
    FUZZ_CHECK(DictionaryFileName == expected.DictionaryName);
    FUZZ_CHECK(VariableCount == expected.Count);
    for (int v = 1; v <= VariableCount; ++v)
        FUZZ_CHECK(VariableNames[v] == expected.Names[v]);
}

void RunConsoleRoutine(std::string_view bytes, const std::vector<int>& codes)
{
    const uint8_t first = static_cast<uint8_t>(bytes[0]);
    const int column = 1 + (first / 6) % ScreenColumns;
    KeyModel keys{codes};
    PlatformStartScripted(bytes);
    ConsoleGotoXY(column, 5);
    switch (first % 6) {
    case 0:
    case 1: {
        const bool digits = first % 6 == 1;
        const std::string_view allowed = digits ? "-1234567890" : "";
        const int maximum = digits ? 7 : 1 + (first / 6) % 45;
        const std::string initial = digits ? "12" : "";
        std::string text = initial, expected = initial;
        const bool ends = ModelEditLine(keys, expected, allowed, maximum);
        FUZZ_CHECK(RunUntilStop([&] { EditLine(text, allowed, maximum); }) == ends);
        if (ends)
            FUZZ_CHECK(text == expected);
        break;
    }
    case 2: {
        int expected = 0;
        const bool ends = ModelReadInteger(keys, column, -100, 100, expected);
        int16_t value = 0;
        FUZZ_CHECK(RunUntilStop([&] { value = ReadInteger(0, -100, 100); }) == ends);
        if (ends)
            FUZZ_CHECK(value == expected);
        break;
    }
    case 3: {
        float value = 0.0f;
        if (RunUntilStop([&] { value = ReadReal(1.5f, 2); }))
            FUZZ_CHECK(std::isfinite(value));
        break;
    }
    case 4: {
        char expected = 0;
        const bool ends = ModelReadChoice(keys, "YN", expected);
        char answer = 0;
        FUZZ_CHECK(RunUntilStop([&] { answer = ReadChoice("YN"); }) == ends);
        if (ends)
            FUZZ_CHECK(answer == expected);
        break;
    }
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
    if (size < 1)
        return 0;
    ResetForNextInput();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<int> codes = DecodeAll(bytes);
    if (static_cast<uint8_t>(bytes[0]) % 6 == 5)
        RunDescriptionDialogue(bytes.substr(1));
    else
        RunConsoleRoutine(bytes, codes);
    return 0;
}
