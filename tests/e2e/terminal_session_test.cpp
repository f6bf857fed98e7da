// Sessions of the real programs on a pseudo-terminal of this test, which
// types the keys and reads everything the program sends to the terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "tests/e2e/harness.h"

namespace {

namespace fs = std::filesystem;

struct TerminalSession {
    int Terminal = -1;
    pid_t Program = -1;
    std::string Seen; // every byte the program sent to the terminal

    TerminalSession(const std::string& binary, const fs::path& folder)
    {
        winsize size{};
        size.ws_col = 80;
        size.ws_row = 25;
        Program = forkpty(&Terminal, nullptr, nullptr, &size);
        if (Program == 0) {
            setenv("TERM", "xterm", 1);
            unsetenv("LINES");
            unsetenv("COLUMNS");
            if (chdir(folder.c_str()) != 0)
                _exit(127);
            execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~TerminalSession()
    {
        if (Program > 0 && waitpid(Program, nullptr, WNOHANG) == 0) {
            kill(Program, SIGKILL);
            waitpid(Program, nullptr, 0);
        }
        if (Terminal >= 0)
            close(Terminal);
    }
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    void Type(const std::string& keys) const
    {
        ASSERT_EQ(write(Terminal, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // Reads until the text has been sent `count` times in all (true), the
    // program has gone, or 20 seconds have passed.
    bool ReadUntil(const std::string& text, int count = 1)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Occurrences(text) < count) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || ReadSome(static_cast<int>(left.count())) < 0)
                return false;
        }
        return true;
    }

    // 1 when bytes came within the time, 0 when none did, -1 when the
    // terminal has no program on it any more.
    int ReadSome(int milliseconds)
    {
        pollfd ready{Terminal, POLLIN, 0};
        if (poll(&ready, 1, milliseconds) <= 0)
            return 0;
        char bytes[4096];
        const ssize_t got = read(Terminal, bytes, sizeof bytes);
        if (got <= 0)
            return -1;
        Seen.append(bytes, static_cast<std::size_t>(got));
        return 1;
    }

    // Reads until the program has sent nothing for the time: it waits for a key.
    void ReadUntilQuiet(int milliseconds)
    {
        while (ReadSome(milliseconds) > 0) {
        }
    }

    int Occurrences(const std::string& text) const
    {
        int n = 0;
        for (std::size_t at = Seen.find(text); at != std::string::npos; at = Seen.find(text, at + 1))
            ++n;
        return n;
    }

    // The exit status once the program has ended, with all it sent before.
    int Status()
    {
        int status = 0;
        while (waitpid(Program, &status, WNOHANG) == 0)
            ReadSome(10);
        while (ReadSome(0) > 0) {
        }
        Program = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

const std::string ForwardAdditionToFile = StanfordStartKeys("FREPORT.TXT\r") + "3\r2AGE T5 ID\r";

// SIGTERM at a MORE of a forward addition to a file, in the middle of a
// report page: the page so far is in the file, ended at a line end, the
// terminal is back in its own modes on its own screen, and the status is
// 128 + 15.
TEST(TerminalSession, ASigtermAtAMoreEndsTheReportAndGivesTheTerminalBack)
{
    for (const char* binary : {RISKFIT_BINARY, RISKFIT87_BINARY}) {
        const fs::path folder = NewWorkDir();
        TerminalSession session(binary, folder);
        ASSERT_GT(session.Program, 0);
        session.Type(ForwardAdditionToFile);
        // The MORE marker stays on the screen from one pause to the next:
        // the second pause is known by its page.
        ASSERT_TRUE(session.ReadUntil("MORE")) << binary << session.Seen;
        session.Type(" ");
        ASSERT_TRUE(session.ReadUntil("STEP 2 : AGE IS ENTERED IN THE MODEL")) << binary << session.Seen;
        session.ReadUntilQuiet(300);
        kill(session.Program, SIGTERM);
        EXPECT_EQ(session.Status(), 128 + SIGTERM) << binary;

        const std::string report = ReadWholeFile(folder / "REPORT.TXT");
        EXPECT_NE(report.find("STEP NUMBER 2 : AGE IS ENTERED IN THE MODEL"), std::string::npos) << binary << report;
        EXPECT_EQ(report.find("TIME USED IS"), std::string::npos) << binary;
        ASSERT_FALSE(report.empty()) << binary;
        EXPECT_EQ(report.back(), '\n') << binary << report;

        const std::size_t left = session.Seen.rfind("\x1b[?1049l");
        ASSERT_NE(left, std::string::npos) << binary;
        EXPECT_EQ(session.Seen.find("\x1b[?1049h", left), std::string::npos) << binary;
        termios modes{};
        ASSERT_EQ(tcgetattr(session.Terminal, &modes), 0);
        EXPECT_TRUE((modes.c_lflag & ICANON) && (modes.c_lflag & ECHO)) << binary;
    }
}

} // namespace
