// Models of the console input routines, written from their definitions
// and fed with the key codes the decoder gives, for the fuzz targets that
// compare the program's dialogues with what the keys should have done.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"

// The codes KeyboardReadByte gives for the bytes, to the end of the keys.
inline std::vector<int> DecodeAll(std::string_view bytes)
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

inline int Upper(int key) { return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key; }

// EditLine; false when the keys end before Enter.
inline bool ModelEditLine(KeyModel& keys, std::string& text, std::string_view allowed, int maximum)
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
inline bool ModelInteger(const std::string& text, long long& value)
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
// Bounds both 0 stand for the whole 16-bit range.
inline bool ModelReadInteger(KeyModel& keys, int column, int low, int high, int& result)
{
    if (low == 0 && high == 0) {
        low = -32768;
        high = 32767;
    }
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

inline bool ModelReadChoice(KeyModel& keys, std::string_view answers, char& result)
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
