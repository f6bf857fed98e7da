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

#include "fuzz/fuzz_support.h"

namespace {

std::vector<int> DecodeAll(std::string_view bytes)
{
    PlatformStartScripted(bytes);
    std::vector<int> codes;
    RunUntilStop([&] {
        while (PlatformPendingKeys() > 0) {
            const int code = KeyboardReadByte();
            FUZZ_CHECK(code >= 0 && code <= 255);
            codes.push_back(code);
            FUZZ_CHECK(codes.size() <= 2 * bytes.size());
            if (code == 0) {
                FUZZ_CHECK(PlatformPendingKeys() > 0);
                const int scan = KeyboardReadByte();
                FUZZ_CHECK(scan >= 0 && scan <= 255);
                codes.push_back(scan);
            }
        }
    });
    return codes;
}

// The keyboard as the routines see it: an extended key as 128 + its scan
// code, one with a scan code above 127 passed over.
struct KeyModel {
    const std::vector<int>& Codes;
    std::size_t Next = 0;

    bool Read(int& key)
    {
        for (;;) {
            if (Next >= Codes.size())
                return false;
            const int code = Codes[Next++];
            if (code != 0) {
                key = code;
                return true;
            }
            if (Next >= Codes.size())
                return false;
            const int scan = Codes[Next++];
            if (scan <= 127) {
                key = 128 + scan;
                return true;
            }
        }
    }
};

int Upper(int key) { return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key; }

// EditLine; false when the keys end before Enter.
bool ModelEditLine(KeyModel& keys, std::string& text, std::string_view allowed, int maximum)
{
    std::size_t p = text.size() + 1;
    bool insert = false;
    for (;;) {
        int key = 0;
        if (!keys.Read(key))
            return false;
        key = Upper(key);
        switch (key) {
        case KeyEnter: return true;
        case KeyHome: p = 1; break;
        case KeyEnd: p = text.size() + 1; break;
        case KeyLeft: if (p > 1) --p; break;
        case KeyRight: if (p <= text.size()) ++p; break;
        case KeyBackspace:
            if (p > 1) {
                text.erase(p - 2, 1);
                --p;
            }
            break;
        case KeyDel: if (p <= text.size()) text.erase(p - 1, 1); break;
        case KeyIns: insert = !insert; break;
        case KeyEsc: text.clear(); p = 1; break;
        default: {
            const bool takes = allowed.empty() || allowed.find(static_cast<char>(key)) != std::string_view::npos;
            if (!takes || key < 32 || key > 126 || static_cast<int>(text.size()) >= maximum)
                break;
            if (insert)
                text.insert(p - 1, 1, static_cast<char>(key));
            else if (p <= text.size())
                text[p - 1] = static_cast<char>(key);
            else
                text.push_back(static_cast<char>(key));
            ++p;
        }
        }
    }
}

// An integer text: an optional minus sign and digits.
bool ModelInteger(const std::string& text, long long& value)
{
    std::size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
    if (i == text.size() || text.size() > 7)
        return false;
    value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    if (text[0] == '-')
        value = -value;
    return true;
}

// ReadInteger; false when the keys end before a valid entry. The notice of
// a bad entry waits for a key unless it has no room right of the column.
bool ModelReadInteger(KeyModel& keys, int column, int low, int high, int& result)
{
    std::string text;
    for (;;) {
        if (!ModelEditLine(keys, text, "-1234567890", 7))
            return false;
        long long value = 0;
        if (ModelInteger(text, value) && value >= low && value <= high) {
            result = static_cast<int>(value);
            return true;
        }
        int ignored = 0;
        if (column + 33 <= 80 && !keys.Read(ignored))
            return false;
    }
}

bool ModelReadChoice(KeyModel& keys, std::string_view answers, char& result)
{
    for (;;) {
        int key = 0;
        if (!keys.Read(key))
            return false;
        key = Upper(key);
        if (key != 0 && answers.find(static_cast<char>(key)) != std::string_view::npos) {
            result = static_cast<char>(key);
            return true;
        }
    }
}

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
