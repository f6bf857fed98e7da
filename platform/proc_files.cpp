// Small files of /proc and /sys, read into buffers on the stack.
#include "platform/proc_files.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

// Reads through plain open and read calls into fixed buffers, repeating an interrupted read and
// taking any other read error as the end of the file. ProcValue loads a file with ReadSmallFile,
// looks for the line that starts with the key and lets NumberIn parse the rest, while ForEachLine
// streams a file of any length to a callback. Text buffers keep one byte for the closing zero, so
// size must be at least 1.
bool ReadSmallFile(const char* path, char* buffer, std::size_t size)
{
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    std::size_t filled = 0;
    while (filled + 1 < size) {
        const ssize_t got = read(file, buffer + filled, size - 1 - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    close(file);
    buffer[filled] = '\0';
    return filled > 0;
}

int64_t NumberIn(const char* text)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    if (std::strncmp(text, "max", 3) == 0)
        return -2;
    if (*text < '0' || *text > '9')
        return -1;
    int64_t value = 0;
    // The bound stops before value * 10 + 9 could overflow; a number too long for 64 bits gives
    // its leading digits.
    while (*text >= '0' && *text <= '9' && value < (INT64_MAX - 9) / 10)
        value = value * 10 + (*text++ - '0');
    return value;
}

int64_t ProcValue(const char* path, const char* key)
{
    char text[8192];
    if (!ReadSmallFile(path, text, sizeof text))
        return -1;
    const std::size_t length = std::strlen(key);
    for (const char* line = text; *line != '\0';) {
        // Only a prefix is compared, so the key needs its colon: "Swap" would stop at "SwapTotal:"
        // and give -1, as no digit follows it. Text past the first 8191 bytes is not searched.
        if (std::strncmp(line, key, length) == 0)
            return NumberIn(line + length);
        const char* end = std::strchr(line, '\n');
        if (end == nullptr)
            break;
        line = end + 1;
    }
    return -1;
}

bool ForEachLine(const char* path, void (*line)(const char* text, void* context), void* context)
{
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    char block[4096];
    char text[1024];
    std::size_t used = 0;
    for (;;) {
        const ssize_t got = read(file, block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        // `used` lives on from block to block, so a line split between two reads is joined again.
        // The callback must copy what it keeps, since the next line overwrites text.
        for (ssize_t i = 0; i < got; ++i) {
            if (block[i] == '\n') {
                text[used] = '\0';
                line(text, context);
                used = 0;
            } else if (used + 1 < sizeof text)
                text[used++] = block[i];
        }
    }
    // A last line without a line end still counts; an empty file makes no call and gives true.
    if (used > 0) {
        text[used] = '\0';
        line(text, context);
    }
    close(file);
    return true;
}
