// The start on a terminal one row short: riskfit asks it to grow and goes
// on once it has. The terminal is a pseudo-terminal of this test, which
// does what an xterm does with the request.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Reads what riskfit writes to the terminal until `text` appears (true) or
// the time is up (false); `seen` keeps everything read.
bool ReadUntil(int terminal, const std::string& text, std::string& seen)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (seen.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd ready{terminal, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char bytes[4096];
        const ssize_t got = read(terminal, bytes, sizeof bytes);
        if (got <= 0)
            return false;
        seen.append(bytes, static_cast<std::size_t>(got));
    }
    return true;
}

TEST(TerminalSize, AWindowOneRowShortIsAskedToGrowAndTheProgramGoesOn)
{
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 24;
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, &size);
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("TERM", "xterm", 1);
        unsetenv("LINES");
        unsetenv("COLUMNS");
        execl(RISKFIT_BINARY, "riskfit", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string seen;
    const bool asked = ReadUntil(terminal, "\x1b[8;25;80t", seen);
    EXPECT_TRUE(asked) << seen;
    if (asked) {
        size.ws_row = 25;
        ioctl(terminal, TIOCSWINSZ, &size);
        EXPECT_TRUE(ReadUntil(terminal, "Enter name of file?", seen)) << seen;
    }
    EXPECT_EQ(seen.find("needs a terminal"), std::string::npos) << seen;
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    close(terminal);
}

} // namespace
