/*
 * Keeps a single release callback, which the stop runs before it writes anything.
 */
#include "console/memory_stop.h"

#include "console/console.h"
#include "platform/platform.h"

namespace {

void (*Release)() = nullptr;

} // namespace

void SetMemoryStopRelease(void (*release)())
{
    Release = release;
}

void MemoryFailureReport()
{
    // With no release set, the stop goes straight to the message.
    if (Release != nullptr)
        Release();
    WriteLine();
    for (const char* line : MemoryFailureLines)
        WriteLine(line);
    WriteLine();
    WriteLine();
    EndProgram(0);
}
