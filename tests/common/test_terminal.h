// A pseudo-terminal of the test as the program's terminal: standard input
// and output on its program side, the other side read by a thread of its
// own (so that the program never waits to write), the terminal backend
// started on it. For the child of a death test: the process keeps it.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <thread>

#include <pty.h>
#include <unistd.h>

#include "platform/platform.h"

// The test's side of the terminal (for typing keys and resizing); -1 when
// the terminal or the backend could not be started.
inline int StartOnATestTerminal()
{
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    int terminal = -1, program = -1;
    if (openpty(&terminal, &program, nullptr, nullptr, &size) != 0)
        return -1;
    std::thread([terminal] {
        char bytes[4096];
        while (read(terminal, bytes, sizeof bytes) > 0 || errno == EINTR) {
        }
    }).detach();
    dup2(program, STDIN_FILENO);
    dup2(program, STDOUT_FILENO);
    setenv("TERM", "xterm", 1);
    return PlatformStart() ? terminal : -1;
}
