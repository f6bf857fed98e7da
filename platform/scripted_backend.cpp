// The backends without a terminal: the pipe backend reads keystrokes from
// standard input and writes each screen to standard output as text; the
// scripted backend of the unit tests takes its keystrokes from a string.
#include "platform/backend.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include <unistd.h>

namespace {

std::string ScriptKeys; // scripted keys not yet decoded
std::size_t ScriptPosition = 0;

bool PipeReadByte(unsigned char& byte)
{
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, &byte, 1);
        if (got == 1)
            return true;
        if (got < 0 && errno == EINTR)
            continue;
        return false;
    }
}

} // namespace

void StartPipe()
{
    ActiveBackend = PipeBackend;
    VideoMode = EnvironmentValue("NO_COLOR").empty() ? 3 : 7;
    TextMode = static_cast<uint16_t>(VideoMode);
}

bool NextInputByte(unsigned char& byte)
{
    if (ActiveBackend == PipeBackend)
        return PipeReadByte(byte);
    if (ScriptPosition >= ScriptKeys.size())
        return false;
    byte = static_cast<unsigned char>(ScriptKeys[ScriptPosition++]);
    return true;
}

std::size_t ScriptBytesLeft() { return ScriptKeys.size() - ScriptPosition; }

void DumpScreen()
{
    // The way out after a failed write may clear the screen again.
    static bool lost = false;
    if (lost)
        return;
    std::fflush(stdout);
    int error = WriteScreenRows(STDOUT_FILENO, WindowRows, ScreenColumns, true);
    if (error == 0)
        error = WriteAll(STDOUT_FILENO, "\n\f\n", 3);
    if (error != 0) {
        lost = true;
        EndForUnwritableScreens(error);
    }
}

#if defined(RISKFIT_TEST_HOOKS)
void PlatformStartScripted(std::string_view keys)
{
    // Each start is a session of its own, as a new process would be.
    ResetScreenModel();
    ActiveBackend = ScriptedBackend;
    ScriptKeys.assign(keys.data(), keys.size());
    ScriptPosition = 0;
    ResetKeyDecoder();
    VideoMode = 3;
    TextMode = 3;
}

void PlatformQueueKeys(std::string_view keys)
{
    ScriptKeys.erase(0, ScriptPosition);
    ScriptPosition = 0;
    ScriptKeys.append(keys.data(), keys.size());
}
#endif
