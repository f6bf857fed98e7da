// The way out of the program: its last screen must be written even when no
// memory is left (the record store may hold all the process may have), and
// a child started without a terminal must not read the program's keys.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include "platform/platform.h"
#include "tests/e2e/harness.h"

namespace {
bool RefuseAllocations = false;
}

// The run-time's allocations of this test program, refused on request.
void* operator new(std::size_t size)
{
    if (RefuseAllocations)
        throw std::bad_alloc();
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}
// GCC takes the block for one of the run-time's new; it is the malloc above.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
#pragma GCC diagnostic pop

namespace {

namespace fs = std::filesystem;

void WriteStopMessage()
{
    ConsoleSetWindow(25);
    ConsoleClearScreen();
    ConsoleWrite("\nError detected in reading file.\nOnly numeric data.\n");
}

// From here to std::exit nothing may be allocated; what runs after it (this
// test program's own clean-up) may again.
void RefuseAllocationsUntilExit()
{
    std::atexit([] { RefuseAllocations = false; });
    RefuseAllocations = true;
}

TEST(StopWithoutMemoryDeathTest, ScriptedStopsStillWriteTheLastScreen)
{
    struct Way {
        const char* name;
        void (*leave)();
        int status;
    };
    const Way ways[] = {
        {"EndProgram", [] { EndProgram(0); }, 0},
        {"end of keys", [] { KeyboardReadByte(); }, 3},
    };
    for (const Way& w : ways)
        EXPECT_EXIT(
            {
                PlatformStartScripted("");
                WriteStopMessage();
                RefuseAllocationsUntilExit();
                w.leave();
            },
            ::testing::ExitedWithCode(w.status), "Error detected in reading file.\nOnly numeric data.")
            << w.name;
}

TEST(StopWithoutMemoryDeathTest, PipeSessionDumpsTheLastScreen)
{
    std::string pattern = (fs::temp_directory_path() / "riskfit-stop-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path screens = fs::path(pattern) / "screens.txt";
    EXPECT_EXIT(
        {
            const int input = open("/dev/null", O_RDONLY);
            const int output = open(screens.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(input, STDIN_FILENO);
            dup2(output, STDOUT_FILENO);
            if (!PlatformStart())
                std::_Exit(2);
            WriteStopMessage();
            RefuseAllocationsUntilExit();
            EndProgram(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadWholeFile(screens), "\nError detected in reading file.\nOnly numeric data." + std::string(22, '\n') +
                                          "\n\f\n");
    fs::remove_all(pattern);
}

// A terminal of this test: riskfit's side as its standard input and output.
int TerminalSide = -1;

void StartOnATerminal()
{
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    int program = -1;
    if (openpty(&TerminalSide, &program, nullptr, nullptr, &size) != 0)
        std::_Exit(2);
    dup2(program, STDIN_FILENO);
    dup2(program, STDOUT_FILENO);
    setenv("TERM", "xterm", 1);
    if (!PlatformStart())
        std::_Exit(2);
}

// Runs after the program's end: writes to standard error the text that
// reached the terminal after its own screen came back (escape sequences
// and line ends left out), for the death test to match.
void ReportTerminalText()
{
    RefuseAllocations = false;
    std::string bytes;
    char block[4096];
    fcntl(TerminalSide, F_SETFL, O_NONBLOCK);
    for (ssize_t got; (got = read(TerminalSide, block, sizeof block)) > 0;)
        bytes.append(block, static_cast<std::size_t>(got));
    const std::string restored = "\x1b[?1049l";
    const std::size_t at = bytes.rfind(restored);
    std::string text = "restored:";
    for (std::size_t i = at == std::string::npos ? bytes.size() : at; i < bytes.size(); ++i) {
        if (bytes[i] == '\x1b') {
            ++i;
            if (i < bytes.size() && bytes[i] == '[')
                while (i + 1 < bytes.size() && !(bytes[i + 1] >= 0x40 && bytes[i + 1] <= 0x7E))
                    ++i;
            ++i;
        } else if (static_cast<unsigned char>(bytes[i]) >= 0x20) {
            text += bytes[i];
        } else if (bytes[i] == '\n') {
            text += '|';
        }
    }
    text += ":end\n";
    if (write(STDERR_FILENO, text.data(), text.size()) < 0)
        std::_Exit(2);
}

TEST(StopOnATerminalDeathTest, TheStopMessageStaysOnTheTerminalsOwnScreen)
{
    EXPECT_EXIT(
        {
            StartOnATerminal();
            WriteStopMessage();
            std::atexit(ReportTerminalText);
            RefuseAllocations = true;
            EndProgram(0);
        },
        ::testing::ExitedWithCode(0), "restored:\\|Error detected in reading file\\.\\|Only numeric data\\.\\|:end");
}

// A stop message that ran on past column 80 on the program's screen comes
// back on the terminal's own screen broken at a blank, not inside "damaged".
TEST(StopOnATerminalDeathTest, ALongStopMessageIsBrokenAtABlank)
{
    EXPECT_EXIT(
        {
            StartOnATerminal();
            ConsoleSetWindow(25);
            ConsoleClearScreen();
            ConsoleWrite("\nName of dictionary file? ([ENTER] if none) BROKEN.DIC");
            ConsoleWrite("   Dictionary file is damaged: a cut point is out of order.");
            std::atexit(ReportTerminalText);
            EndProgram(0);
        },
        ::testing::ExitedWithCode(0),
        "restored:\\|Name of dictionary file\\? \\(\\[ENTER\\] if none\\) BROKEN\\.DIC   Dictionary file is\\|"
        "damaged: a cut point is out of order\\.\\|:end");
}

TEST(StopOnATerminalDeathTest, TheNormalEndLeavesNothing)
{
    EXPECT_EXIT(
        {
            StartOnATerminal();
            WriteStopMessage();
            ConsoleRestoreTextMode();
            ConsoleClearScreen();
            std::atexit(ReportTerminalText);
            EndProgram(0);
        },
        ::testing::ExitedWithCode(0), "restored::end");
}

// Ctrl-Z is the program's own business only on a terminal: without one,
// SIGTSTP keeps its default action (and byte 26 is a key like any other).
TEST(StopOnATerminalDeathTest, OnlyATerminalSessionCatchesCtrlZ)
{
    const auto CaughtAfter = [](void (*start)()) {
        start();
        struct sigaction action {};
        sigaction(SIGTSTP, nullptr, &action);
        std::_Exit(action.sa_handler == SIG_DFL ? 10 : 11);
    };
    EXPECT_EXIT(CaughtAfter(StartOnATerminal), ::testing::ExitedWithCode(11), "");
    EXPECT_EXIT(CaughtAfter([] {
                    const int input = open("/dev/null", O_RDONLY);
                    const int output = open("/dev/null", O_WRONLY);
                    dup2(input, STDIN_FILENO);
                    dup2(output, STDOUT_FILENO);
                    if (!PlatformStart())
                        std::_Exit(2);
                }),
                ::testing::ExitedWithCode(10), "");
}

// The temporary exit's interpreter, started in a session without a terminal,
// gets none of the keys: they would otherwise run as its commands.
TEST(ChildWithoutTerminal, ReadsNoneOfTheProgramsKeys)
{
    const SessionResult run = RunSession(StanfordStartKeys() + "13\rY" + "touch SHOULD_NOT_EXIST\n" + "EXIT\n" + "13\rN",
                                         {}, RISKFIT_BINARY, "COMSPEC=/bin/sh SHELL=/bin/sh");
    for (const fs::directory_entry& entry : fs::directory_iterator(run.WorkDir))
        EXPECT_NE(entry.path().filename().string().rfind("SHOULD_NOT_EXIST", 0), 0u) << run.Output;
    EXPECT_NE(run.ScreenWith("Type EXIT to return to program...").find("Press any key to continue..."), std::string::npos)
        << run.Output;
}

} // namespace
