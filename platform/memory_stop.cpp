// The way out when memory runs short. The record store is sized to take
// nearly all the memory the process may have, so any later allocation of the
// run-time can fail; without a handler that is std::bad_alloc and an abort.
#include <cstdlib>
#include <cstring>
#include <new>

#include <unistd.h>

#include "platform/backend.h"
#include "platform/platform.h"

namespace {

// Enough for the stop message, the screen restore and the exit actions.
constexpr std::size_t StopReserveBytes = 512 * 1024;

const char* const* MessageLines = nullptr;
int MessageLineCount = 0;
void* StopReserve = nullptr;
void (*MemoryStop)() = nullptr;
bool Stopping = false;

void OutOfMemory()
{
    const bool reserveLeft = StopReserve != nullptr;
    std::free(StopReserve);
    StopReserve = nullptr;
    if (!Stopping && MemoryStop != nullptr) {
        Stopping = true;
        MemoryStop(); // does not return
    }
    if (reserveLeft)
        return; // the allocation is tried again in what the reserve gave back
    // The stop itself ran short with the reserve given back: say the least
    // that can be said without memory and end as every stop does.
    const char* const text = MessageLineCount > 0 ? MessageLines[0] : "";
    if (write(STDERR_FILENO, "\n", 1) < 0 || write(STDERR_FILENO, text, std::strlen(text)) < 0 ||
        write(STDERR_FILENO, "\n", 1) < 0) {
        // the exit status is all that is left
    }
    std::_Exit(0);
}

} // namespace

void SetMemoryFailureMessage(const char* const* lines, int lineCount)
{
    MessageLines = lines;
    MessageLineCount = lineCount;
}

void WriteMemoryFailureMessage()
{
    WriteStandardError("\n");
    for (int line = 0; line < MessageLineCount; ++line) {
        WriteStandardError(MessageLines[line]);
        WriteStandardError("\n");
    }
}

void InstallMemoryFailureStop(void (*stop)())
{
    MemoryStop = stop;
    if (StopReserve == nullptr) {
        StopReserve = std::malloc(StopReserveBytes);
        // Touched, so that the pages are the process's own and not a promise.
        if (StopReserve != nullptr)
            std::memset(StopReserve, 0, StopReserveBytes);
    }
    std::set_new_handler(OutOfMemory);
}
