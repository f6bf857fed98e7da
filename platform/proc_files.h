// Inside platform/ only: reading the small files of /proc and /sys without
// the heap, so that the checks before a fit (free memory, task room, free
// cores) can neither fail for want of memory nor stop the program.
#pragma once

#include <cstddef>
#include <cstdint>

// The file's first size - 1 bytes into buffer, ended by a zero byte; false
// when it cannot be read or is empty.
bool ReadSmallFile(const char* path, char* buffer, std::size_t size);

// The number after `key` at the start of a line of a "key value [unit]"
// file such as /proc/meminfo or /proc/PID/status, or -1.
int64_t ProcValue(const char* path, const char* key);

// Calls line(text, context) for each line of the file, without its line
// end; a line longer than 1023 bytes comes cut. false when it cannot be opened.
bool ForEachLine(const char* path, void (*line)(const char* text, void* context), void* context);

// The first whole number in text (after any blanks), or -1; "max" is -2.
int64_t NumberIn(const char* text);
