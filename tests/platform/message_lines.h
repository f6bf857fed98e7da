// Messages outside the program's screen come broken into lines of at most
// 79 characters: these put such a message back together and measure it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

// The message with each line break that wrapping made turned back into a blank.
inline std::string Rejoined(const std::string& text)
{
    std::string joined = text;
    for (std::size_t i = 0; i + 1 < joined.size(); ++i)
        if (joined[i] == '\n')
            joined[i] = ' ';
    return joined;
}

// Characters (not bytes) of the longest line.
inline std::size_t LongestLine(const std::string& text)
{
    std::size_t longest = 0, current = 0;
    for (const char byte : text) {
        if (byte == '\n')
            current = 0;
        else if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80)
            longest = std::max(longest, ++current);
    }
    return longest;
}
