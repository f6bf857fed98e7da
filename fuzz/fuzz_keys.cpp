// The keyboard decoder and the console input routines on arbitrary bytes.
//
// Input: the bytes a non-terminal session reads as keys. First the decoder
// alone: every byte read must be a key code, a 0 must be followed by its
// scan code, and no input may give more than two codes per byte. Then the
// same bytes as keys for one console routine, chosen by the first byte
// (its value modulo 5: the line editor, the editor with the integer
// characters, ReadInteger, ReadReal, ReadChoice), at a column also taken
// from the first byte; each result must respect the routine's limits.
#include <cmath>

#include "fuzz/fuzz_support.h"

namespace {

void DecodeAll(std::string_view bytes)
{
    PlatformStartScripted(bytes);
    std::size_t codes = 0;
    RunUntilStop([&] {
        while (PlatformPendingKeys() > 0) {
            const int code = KeyboardReadByte();
            FUZZ_CHECK(code >= 0 && code <= 255);
            ++codes;
            FUZZ_CHECK(codes <= 2 * bytes.size());
            if (code == 0) {
                FUZZ_CHECK(PlatformPendingKeys() > 0);
                const int scan = KeyboardReadByte();
                FUZZ_CHECK(scan >= 0 && scan <= 255);
                ++codes;
            }
        }
    });
}

bool Printable(const std::string& text, std::string_view allowed)
{
    for (const char c : text) {
        if (c < 32 || c > 126 || (c >= 'a' && c <= 'z'))
            return false;
        if (!allowed.empty() && allowed.find(c) == std::string_view::npos)
            return false;
    }
    return true;
}

void RunConsoleRoutine(std::string_view bytes)
{
    const uint8_t first = static_cast<uint8_t>(bytes[0]);
    const int column = 1 + (first / 5) % ScreenColumns;
    PlatformStartScripted(bytes);
    ConsoleGotoXY(column, 5);
    switch (first % 5) {
    case 0: {
        const int maximum = 1 + (first / 5) % 45;
        std::string text;
        if (RunUntilStop([&] { EditLine(text, "", maximum); }))
            FUZZ_CHECK(static_cast<int>(text.size()) <= maximum && Printable(text, ""));
        break;
    }
    case 1: {
        constexpr std::string_view digits = "-1234567890";
        std::string text = "12";
        if (RunUntilStop([&] { EditLine(text, digits, 7); }))
            FUZZ_CHECK(text.size() <= 7 && Printable(text, digits));
        break;
    }
    case 2: {
        int16_t value = 0;
        if (RunUntilStop([&] { value = ReadInteger(0, -100, 100); }))
            FUZZ_CHECK(value >= -100 && value <= 100);
        break;
    }
    case 3: {
        float value = 0.0f;
        if (RunUntilStop([&] { value = ReadReal(1.5f, 2); }))
            FUZZ_CHECK(std::isfinite(value));
        break;
    }
    default: {
        char answer = 0;
        if (RunUntilStop([&] { answer = ReadChoice("YN"); }))
            FUZZ_CHECK(answer == 'Y' || answer == 'N');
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
    DecodeAll(bytes);
    RunConsoleRoutine(bytes);
    return 0;
}
