// The keyboard decoder and the console input routines on arbitrary bytes.
//
// Input: the bytes a non-terminal session reads as keys. First the decoder
// alone: every byte read must be a key code, a 0 must be followed by its
// scan code, and no input may give more than two codes per byte. Then the
// same bytes as keys for one console routine, chosen by the first byte
// (its value modulo 5: the line editor, the editor with the integer
// characters, ReadInteger, ReadReal, ReadChoice), at a column also taken
// from the first byte. The editor, ReadInteger and ReadChoice are compared
// with models written here from the definitions of the routines, fed with
// the codes the decoder gave; ReadReal must give a finite number.
#include <cmath>
#include <vector>

#include "fuzz/console_model.h"
#include "fuzz/fuzz_support.h"

namespace {

void RunConsoleRoutine(std::string_view bytes, const std::vector<int>& codes)
{
    const uint8_t first = static_cast<uint8_t>(bytes[0]);
    const int column = 1 + (first / 5) % ScreenColumns;
    KeyModel keys{codes};
    PlatformStartScripted(bytes);
    ConsoleGotoXY(column, 5);
    switch (first % 5) {
    case 0:
    case 1: {
        const bool digits = first % 5 == 1;
        const std::string_view allowed = digits ? "-1234567890" : "";
        const int maximum = digits ? 7 : 1 + (first / 5) % 45;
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
    default: {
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
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    ResetForNextInput();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<int> codes = DecodeAll(bytes);
    RunConsoleRoutine(bytes, codes);
    return 0;
}
