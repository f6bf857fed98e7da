/*
 * Checks the platform layer against the running system: memory blocks, worker threads, the clock,
 * printing, child processes, the ways out of the program and the screen of the temporary exit. The
 * allocation limit, the free-memory figure and the fixed clock stay set after the call that sets
 * them, so the tests that change them put them back as their last steps. The ways out run in the
 * child process of a death test, whose variables the parent cannot see; exit actions therefore
 * leave their trace in a log file, which the parent reads once the child has ended.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "platform/platform.h"
#include "shell/shell.h"

namespace fs = std::filesystem;

namespace {

// mkdtemp replaces the X's in the string itself and creates the directory, so the string must be
// writable; removing the directory is left to the caller.
fs::path NewTempDir()
{
    std::string pattern = (fs::temp_directory_path() / "riskfit-platform-XXXXXX").string();
    return mkdtemp(pattern.data());
}

void Touch(const fs::path& path) { std::ofstream(path) << "x"; }

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Memory, AllocationLimitMakesLaterRequestsFail)
{
    // Of the 100 bytes, 60 go to the first block, so 50 no longer fit but 40 do: a refused request
    // must use up nothing. After that not even one byte is left.
    SetAllocationLimit(100);
    void* a = AllocateBlock(60);
    void* b = AllocateBlock(50);
    void* c = AllocateBlock(40);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(b, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(AllocateBlock(1), nullptr);
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(static_cast<unsigned char*>(a)[i], 0);
    // A negative limit lifts the restriction; without this the request for 1000 bytes, and those
    // of later tests in the same process, would be refused.
    SetAllocationLimit(-1);
    void* d = AllocateBlock(1000);
    EXPECT_NE(d, nullptr);
    for (void* block : {a, c, d})
        ReleaseBlock(block);
}

// Pages of [start, start + bytes) that are not in memory.
std::size_t PagesNotResident(const void* start, std::size_t bytes)
{
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // mincore accepts only a page-aligned start, so the range is widened to whole pages. With
    // 4096-byte pages, 5000 bytes starting 100 bytes into a page give (100 + 5000 + 4095) / 4096 =
    // 2 pages.
    const auto first = reinterpret_cast<std::uintptr_t>(start) / page * page;
    const std::size_t pages = (reinterpret_cast<std::uintptr_t>(start) + bytes - first + page - 1) / page;
    std::vector<unsigned char> resident(pages);
    // A failed query counts every page as missing, so that the caller's comparison with 0 fails
    // instead of passing unchecked.
    if (mincore(reinterpret_cast<void*>(first), pages * page, resident.data()) != 0)
        return pages;
    std::size_t missing = 0;
    // Only the lowest bit of each byte tells whether the page is resident.
    for (const unsigned char flags : resident)
        missing += (flags & 1) == 0;
    return missing;
}

// Every page taken at once, whatever share of the block each thread takes:
// a block of one huge page, one just over, and more pieces than threads.
TEST(Memory, TouchedBlockHasEveryPageInMemoryOnAnyThreads)
{
    constexpr std::size_t Huge = std::size_t{1} << 21;
    for (const int threads : {1, 2, 15}) {
        const int prepared = PrepareWorkers(threads);
        for (const std::size_t bytes : {std::size_t{5000}, Huge, Huge + 1, 37 * Huge - 4096}) {
            SCOPED_TRACE(testing::Message() << bytes << " bytes on " << prepared << " threads");
            auto* block = static_cast<unsigned char*>(AllocateTouchedBlock(bytes, prepared));
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(PagesNotResident(block, bytes), 0u);
            // The writes come after the residency check, because a write would itself bring its
            // page into memory and hide a missing one.
            block[0] = 1;
            block[bytes - 1] = 2;
            ReleaseBlock(block);
        }
    }
}

// The workers a job wakes count as the program's own from the wake on, and
// no longer once they sleep again, however many jobs come and go: a count
// that drifted would take the machine's cores for busy, or idle.
TEST(Workers, TheWorkersAwakeAreCountedUntilTheySleepAgain)
{
    // A worker spins far less than 20 ms before it sleeps.
    const auto allAsleep = [] {
        usleep(20000);
        // Waits ten seconds or a little more at most, then returns whatever count is left, so a
        // failure shows how many workers were still counted.
        for (int wait = 0; wait < 10000 && AwakeWorkers() != 0; ++wait)
            usleep(1000);
        return AwakeWorkers();
    };
    const int threads = PrepareWorkers(15);
    // A single thread leaves no worker to wake, and the count could not change.
    if (threads < 2)
        GTEST_SKIP() << "no worker thread could start";
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(allAsleep(), 0) << "round " << round;
        RunOnWorkers(2 * threads, threads, [](int, void*) {}, nullptr);
        // Right after a job some workers may be awake and others asleep already, so the only
        // figure ruled out here is a negative one.
        EXPECT_GE(AwakeWorkers(), 0);
    }
    EXPECT_EQ(allAsleep(), 0);
}

TEST(Memory, FreeMemoryOverrideAndSystemFigure)
{
    SetFreeMemoryOverride(12345);
    EXPECT_EQ(FreeMemoryBytes(), 12345);
    SetFreeMemoryOverride(-1);
    EXPECT_GT(FreeMemoryBytes(), 0);
}

TEST(Clock, FixedReadingAndBackToTheSystem)
{
    SetFixedClock({1991, 2, 28, 23, 59, 58, 99});
    const ClockReading r = ReadClock();
    EXPECT_EQ(r.Year, 1991);
    EXPECT_EQ(r.Hundredths, 99);
    // A reading of all zeros gives the clock back to the system; the year check below would fail
    // if 1991 were still in force.
    SetFixedClock({0, 0, 0, 0, 0, 0, 0});
    const ClockReading now = ReadClock();
    EXPECT_GE(now.Year, 2020);
    EXPECT_GE(now.Hundredths, 0);
    EXPECT_LE(now.Hundredths, 99);
}

TEST(Printer, CommandResultDecidesAndAFailureKeepsTheSpoolFile)
{
    const std::string spool = NewSpoolFileName();
    ASSERT_TRUE(fs::exists(spool));
    struct Case {
        const char* command;
        bool accepted;
    };
    // The three cases are a command that succeeds, one that runs but returns a failure, and one
    // that cannot be started. In both failures the message must name the spool file, so that the
    // user can find it.
    for (const Case& c : {Case{"true", true}, Case{"false", false}, Case{"/nonexistent/print", false}}) {
        setenv("RISKFIT_PRINT_COMMAND", c.command, 1);
        std::string message;
        EXPECT_EQ(PrintSpoolFile(spool, message), c.accepted) << c.command;
        if (!c.accepted) {
            EXPECT_NE(message.find(spool), std::string::npos) << message;
        }
    }
    unsetenv("RISKFIT_PRINT_COMMAND");
    EXPECT_EQ(PrinterCommand(), "lp");
    fs::remove(spool);
}

TEST(Child, RunsAProgramOrReportsWhyItCouldNotStart)
{
    EXPECT_EQ(RunChildProgram("true", ""), 0);
    EXPECT_EQ(RunChildProgram("sh", "-c exit"), 0); // arguments split on blanks
    EXPECT_EQ(RunChildProgram("/nonexistent/shell", ""), ENOENT);
    EXPECT_EQ(RunChildProgram("", ""), ENOENT);
    // Here each argument is passed as it stands: "test 1 -eq 1" reaches sh as one script, where
    // splitting on blanks would leave only "test" as the command.
    EXPECT_EQ(RunChildArguments("sh", {"-c", "test 1 -eq 1"}), 0);
}

// Exit actions: each runs once, last installed first, whichever of the
// program's own ways out.
fs::path ActionLog;
// The file is opened and closed for each text, so the text is written out even if the process ends
// right afterwards.
void Append(const char* text)
{
    std::ofstream(ActionLog, std::ios::app) << text;
}
void FirstAction() { Append("first "); }
void SecondAction() { Append("second "); }
void EndingAction()
{
    Append("ending ");
    EndProgram(7);
}

class ExitActionsDeathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ActionLog = NewTempDir() / "log";
        Touch(ActionLog);
        // Touch leaves one character in the file; the log has to start empty, as the tests compare
        // its whole text.
        fs::resize_file(ActionLog, 0);
    }
    void TearDown() override { fs::remove_all(ActionLog.parent_path()); }
    // Called only inside death-test statements, so the actions are installed in the child and
    // never run when the test program itself ends.
    static void Install()
    {
        PlatformStartScripted("");
        InstallExitAction(FirstAction);
        InstallExitAction(SecondAction);
        InstallExitAction(FirstAction); // already there
    }
};

TEST_F(ExitActionsDeathTest, RunOnceOnEveryWayOut)
{
    struct Way {
        const char* name;
        void (*leave)();
        int status;
    };
    const std::vector<Way> ways = {
        {"EndProgram", [] { EndProgram(4); }, 4},
        {"std::exit", [] { std::exit(5); }, 5},
        {"end of keys", [] { KeyboardReadByte(); }, 3},
    };
    for (const Way& w : ways) {
        // The log is shared by all the rounds, so the text of the previous way out has to go
        // first.
        fs::resize_file(ActionLog, 0);
        EXPECT_EXIT(
            {
                Install();
                w.leave();
            },
            ::testing::ExitedWithCode(w.status), "")
            << w.name;
        EXPECT_EQ(ReadText(ActionLog), "second first ") << w.name;
    }
}

// A signal runs no exit action (they take memory and change strings): it
// writes out what an output file holds, ending it at a line end, and
// removes the prepared temporaries, those released before it excepted.
TEST_F(ExitActionsDeathTest, ASignalEndsWithOnlyTheSafeWork)
{
    const fs::path folder = ActionLog.parent_path();
    const fs::path report = folder / "REPORT.TXT", temporary = folder / "BASE.DAT.$1-1", kept = folder / "BASE.DAT";
    // The expected status is 128 plus the signal number, 130 for SIGINT: the child must exit by
    // itself, since a process killed by the signal would not match ExitedWithCode.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        fs::remove(report);
        fs::resize_file(ActionLog, 0);
        EXPECT_EXIT(
            {
                Install();
                OpenFile* file = nullptr;
                if (OpenOutputFile(report.string(), file) != 0 || WriteFileBlock(file, "PAGE 1\nROW") != 0)
                    std::_Exit(2);
                Touch(temporary);
                Touch(kept);
                if (!PrepareTemporaryName(temporary.string()) || !PrepareTemporaryName(kept.string()))
                    std::_Exit(2);
                ReleaseTemporaryName(kept.string());
                std::raise(signal);
            },
            ::testing::ExitedWithCode(128 + signal), "")
            << signal;
        EXPECT_EQ(ReadText(ActionLog), "") << signal;
        EXPECT_EQ(ReadText(report), "PAGE 1\nROW\n") << signal;
        EXPECT_FALSE(fs::exists(temporary)) << signal;
        EXPECT_TRUE(fs::exists(kept)) << signal;
    }
}

// EndingAction was installed last and so runs first. Its call of EndProgram(7) comes in the middle
// of EndProgram(0): the status becomes 7, and the two remaining actions still run, once each.
TEST_F(ExitActionsDeathTest, AnActionThatEndsTheProgramLetsTheOthersRun)
{
    EXPECT_EXIT(
        {
            Install();
            InstallExitAction(EndingAction);
            EndProgram(0);
        },
        ::testing::ExitedWithCode(7), "");
    EXPECT_EQ(ReadText(ActionLog), "ending second first ");
}

TEST(EndProgramDeathTest, WritesTheLastScreenToStandardError)
{
    EXPECT_EXIT(
        {
            PlatformStartScripted("");
            ConsoleSetWindow(25);
            ConsoleClearScreen();
            ConsoleWrite("Program not executable\n");
            EndProgram(0);
        },
        ::testing::ExitedWithCode(0), "Program not executable");
}

} // namespace

namespace {

// The temporary exit's screen, with the interpreter named by COMSPEC.
std::string ShellScreen(const char* interpreter, const std::string& keys)
{
    setenv("COMSPEC", interpreter, 1);
    PlatformStartScripted(keys);
    ConsoleSetWindow(25);
    ConsoleClearScreen();
    TemporaryExit();
    unsetenv("COMSPEC");
    // Keys left over would mean that a prompt was skipped, which the screen text alone might not
    // show.
    EXPECT_EQ(PlatformPendingKeys(), 0u) << interpreter;
    return ScreenText();
}

// The screen text has 25 rows joined by 24 line ends: three within the first message and 21 after
// it, or five and 19 when the start fails. The failed start has two prompts. The first is answered
// by the two bytes 0 and 0x48, which must count as one key, or "y" would stay pending; the
// explicit length 2 keeps the leading zero byte in the string.
TEST(TemporaryExit, MessagesInOrder)
{
    // One byte short of 641 kbytes, to show that the figure is rounded down to 640.
    SetFreeMemoryOverride(640 * 1024 + 1023);
    EXPECT_EQ(ShellScreen("true", "x"),
              "\nApproximately 640 kbytes available.\nType EXIT to return to program...\nPress any key to continue..." +
                  std::string(21, '\n'));
    // A failed start: the key prompt of the interpreter's end, then the error.
    EXPECT_EQ(ShellScreen("/nonexistent/shell", std::string("\0\x48", 2) + "y"),
              "\nApproximately 640 kbytes available.\nType EXIT to return to program...\nPress any key to continue...\n"
              "DOS error code #2\nPress any key to continue ..." + std::string(19, '\n'));
    SetFreeMemoryOverride(-1);
}

} // namespace
