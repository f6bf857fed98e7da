// The memory-failure stop: the program's message when memory runs short,
// and the way out after it.
#pragma once

// The message, line by line: the stop writes it, and so does the start when
// the terminal cannot be set up for lack of memory.
inline constexpr const char* MemoryFailureLines[] = {
    "Failure to run was due to the limited amount of memory available.",
    "This version of RISKFIT requires at least 512 Kbytes of RAM.",
    "It is also possible that DOS-resident programs are causing the problem.",
    "Try re-running RISKFIT after booting the computer with a DOS",
    "system diskette in drive A.",
};
inline constexpr int MemoryFailureLineCount = sizeof MemoryFailureLines / sizeof MemoryFailureLines[0];

// Writes the message and ends the program with exit code 0; first gives back
// what the release set here holds (the record store).
[[noreturn]] void MemoryFailureReport();
void SetMemoryStopRelease(void (*release)());
