// What every fuzz target shares: the scripted console, a stop of the program
// turned into a normal outcome, a scratch folder and the checks whose failure
// the fuzzer must record as a crash.
//
// The readers return what they refuse; only a dialogue ends the program, at
// the end of the scripted keys. The stop hook runs first thing there and
// throws: the keys target catches it (RunUntilStop), so that it gets control
// back with every destructor run (no leaks for the leak checker to find) and
// the next input starts from a clean state. In any other target the throw
// is uncaught, and the fuzzer records the stop as a crash.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include <unistd.h>

#include "console/console.h"
#include "data/data_set.h"
#include "model/model_terms.h"
#include "platform/platform.h"
#include "startup/startup.h"

struct ProgramStopped {
    int ExitCode;
};

inline void ThrowOnStop(int exitCode) { throw ProgramStopped{exitCode}; }

// A fixed figure, so that the title screen and the store sizing do not
// depend on the machine's load while fuzzing.
constexpr int64_t FuzzFreeMemory = 640 * 1024;

// Once per process: the scripted console of 80 x 25 with the identity
// colour map, the stop hook, and the state a fresh start has.
inline void StartFuzzConsole()
{
    PlatformStartScripted("");
    SetStopHook(ThrowOnStop);
    SetFreeMemoryOverride(FuzzFreeMemory);
    for (int a = 0; a < 256; ++a)
        ColourMap[a] = static_cast<uint8_t>(a);
    ScreenLines = 25;
    ColourScreen = true;
    NormalCursor = 0x0607;
    InsertCursor = 0x0507;
    ConsoleSetWindow(25);
    ResetState(true);
}

// Before each input: the state a new data set starts from, a cleared screen
// and no keys left from the last input.
inline void ResetForNextInput()
{
    ResetState(false);
    for (std::string& name : VariableNames)
        name.clear();
    DataFileName.clear();
    PlatformStartScripted("");
    ConsoleSetWindow(25);
    ConsoleSetAttribute(NormalColour);
    ConsoleClearScreen();
}

// Runs one piece of the program; false when it ended in one of the
// program's own stops.
template <typename Work>
bool RunUntilStop(Work work)
{
    try {
        work();
        return true;
    } catch (const ProgramStopped&) {
        return false;
    }
}

// A private folder that becomes the working folder, so that the names typed
// in a dialogue are short and upper case; removed at the end of the run.
inline void EnterScratchFolder()
{
    static std::string folder;
    std::string pattern = (std::filesystem::temp_directory_path() / "riskfit-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("riskfit fuzz: scratch folder");
        std::abort();
    }
    folder = pattern;
    std::filesystem::current_path(folder);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
}

inline void WriteWholeFile(const std::string& name, std::string_view bytes)
{
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::perror(("riskfit fuzz: " + name).c_str());
        std::abort();
    }
}

// A broken invariant: a crash as far as the fuzzer is concerned, with the
// screen that led to it.
#define FUZZ_CHECK(condition)                                                                          \
    do {                                                                                               \
        if (!(condition)) {                                                                            \
            std::fprintf(stderr, "%s:%d: check failed: %s\n%s\n", __FILE__, __LINE__, #condition,     \
                         ScreenText().c_str());                                                        \
            std::abort();                                                                              \
        }                                                                                              \
    } while (false)
