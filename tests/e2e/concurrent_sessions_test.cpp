// Several riskfit sessions at once in one folder, as real processes: reports
// appended to one file keep every page whole, and saves of one dictionary
// each tell the truth and keep the file's permissions.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iostream>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/e2e/harness.h"
#include "tools/forward_data.h"

namespace {

namespace fs = std::filesystem;

// A session that runs without a terminal, its keys written to it a part at a time.
struct LiveSession {
    pid_t Pid = -1;
    int Keys = -1; // the writing end of its standard input
    fs::path Output, Errors;
};

LiveSession StartSession(const fs::path& folder, const std::string& name, mode_t mask)
{
    LiveSession session;
    session.Output = folder / (".stdout-" + name);
    session.Errors = folder / (".stderr-" + name);
    // Closed on exec: the sessions started later must not hold this one's
    // keys open, or its standard input would never end.
    int keys[2];
    if (pipe2(keys, O_CLOEXEC) != 0)
        return session;
    session.Pid = fork();
    if (session.Pid == 0) {
        const int out = open(session.Output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int err = open(session.Errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0 || err < 0 || chdir(folder.c_str()) != 0 || dup2(keys[0], 0) < 0 || dup2(out, 1) < 0 ||
            dup2(err, 2) < 0)
            _exit(120);
        umask(mask);
        execl(RISKFIT_BINARY, RISKFIT_BINARY, static_cast<char*>(nullptr));
        _exit(121);
    }
    close(keys[0]);
    session.Keys = keys[1];
    return session;
}

void SendKeys(const LiveSession& session, const std::string& keys)
{
    ASSERT_EQ(write(session.Keys, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

// Waits until the session's screens hold the text.
void WaitForScreen(const LiveSession& session, const std::string& text)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ReadWholeFile(session.Output).find(text) == std::string::npos) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no screen with " << text;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Ends the keys and waits for the session; its exit status.
int Finish(LiveSession& session)
{
    close(session.Keys);
    int status = 0;
    if (waitpid(session.Pid, &status, 0) != session.Pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Sessions brought to the same point, then let go at once with the rest of
// their keys: every one is at the main menu before any goes on.
std::vector<int> RunAtOnce(const fs::path& folder, const std::vector<std::string>& startKeys,
                           const std::string& menuReached, const std::vector<std::string>& restKeys, mode_t mask)
{
    std::signal(SIGPIPE, SIG_IGN); // a session that ended early fails the test, not the program
    std::vector<LiveSession> sessions;
    for (std::size_t i = 0; i < startKeys.size(); ++i) {
        sessions.push_back(StartSession(folder, std::to_string(i), mask));
        SendKeys(sessions.back(), startKeys[i]);
    }
    for (const LiveSession& session : sessions)
        WaitForScreen(session, menuReached);
    for (std::size_t i = 0; i < sessions.size(); ++i)
        SendKeys(sessions[i], restKeys[i]);
    std::vector<int> statuses;
    for (LiveSession& session : sessions)
        statuses.push_back(Finish(session));
    return statuses;
}

// A report file's pages (the text from each form feed to the next), with
// dates, clock times and the processing time, which differ between runs,
// blotted out.
std::vector<std::string> TimelessPages(const std::string& text)
{
    static const std::regex clock("[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{2}");
    static const std::regex date("[A-Z][a-z]+day, [A-Z][a-z]{2} [0-9]{1,2}, [0-9]{4}");
    static const std::regex seconds("(PROC\\. TIME \\(SECONDS\\) \\.+) +[0-9.]+");
    std::string timeless = std::regex_replace(text, clock, "hh:mm:ss.hh");
    timeless = std::regex_replace(timeless, date, "DATE");
    timeless = std::regex_replace(timeless, seconds, "$1 SECONDS");
    std::vector<std::string> pages;
    std::size_t start = 0;
    while (start < timeless.size()) {
        const std::size_t end = std::min(timeless.find('\f', start + 1), timeless.size());
        pages.push_back(timeless.substr(start, end - start));
        start = end;
    }
    return pages;
}

// Every page of the shared file is a page of one session's report written
// alone, and each of those pages is there as often as the sessions that
// write it: expected[i] the pages of a report, sessions[i] how many wrote it.
void ExpectPagesOf(const std::string& shared, const std::vector<std::vector<std::string>>& expectedPages,
                   const std::vector<int>& sessions, const std::string& trial)
{
    std::map<std::string, int> found, expected;
    for (const std::string& page : TimelessPages(shared))
        ++found[page];
    for (std::size_t i = 0; i < expectedPages.size(); ++i)
        for (const std::string& page : expectedPages[i])
            expected[page] += sessions[i];
    for (const auto& [page, count] : found)
        ASSERT_EQ(count, expected[page]) << trial << ", a page " << count << " times:\n" << page;
    EXPECT_TRUE(found == expected) << trial;
}

// Three variables made dummy variables of 9 categories, so that a fit of
// them has 24 parameters: its page and its covariance matrix are over 4 KB each.
const char* const DummyKeys = "6\rID\r9\r20\r40\r60\r80\r100\r120\r140\r160\r1\r"
                              "6\rAGE\r9\r15\r20\r25\r30\r35\r40\r45\r50\r1\r"
                              "6\rT5\r9\r0.5\r0.7\r0.9\r1.1\r1.3\r1.5\r1.7\r2\r1\r";
// Fits (a key for each of the three "MORE" screens of each), covariance
// matrices and the dictionary listing.
const char* const ReportKeys = "1\rID AGE T5\rxxx4\r9\r1\rID AGE\rxxx4\r2\rT5\rxxx1\rAGE\rxxx13\rN";

// Waits until the file holds the text.
void WaitForFile(const fs::path& file, const std::string& text)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ReadWholeFile(file).find(text) == std::string::npos) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no " << text << " in " << file;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Session A fits AGE and lists the dictionary, then session B fits T5 and
// ends, then A lists the covariance matrix: the listing is on a page of its
// own, not on the end of B's page.
TEST(ConcurrentSessions, ACovarianceListingNeverEndsAnotherSessionsPage)
{
    const std::string firstKeys = "1\rAGE\rxxx9\r";
    const std::string laterKeys = "4\r13\rN";
    const std::string otherKeys = "1\rT5\rxxx13\rN";
    const SessionResult aloneA = RunSession(StanfordStartKeys("FREPORT.TXT\r") + firstKeys + laterKeys);
    const SessionResult aloneB = RunSession(StanfordStartKeys("FREPORT.TXT\r") + otherKeys);
    ASSERT_EQ(aloneA.ExitStatus, 0) << aloneA.Errors;
    ASSERT_EQ(aloneB.ExitStatus, 0) << aloneB.Errors;
    const std::vector<std::string> pagesA = TimelessPages(aloneA.FileText("REPORT.TXT"));
    ASSERT_EQ(pagesA.size(), 4u) << "title, fit, dictionary and covariance pages";
    EXPECT_NE(pagesA.back().find("COVARIANCE MATRIX"), std::string::npos);

    std::signal(SIGPIPE, SIG_IGN);
    const fs::path folder = NewWorkDir();
    LiveSession a = StartSession(folder, "A", 022);
    LiveSession b = StartSession(folder, "B", 022);
    SendKeys(a, StanfordStartKeys("FREPORT.TXT\r"));
    SendKeys(b, StanfordStartKeys("FREPORT.TXT\r"));
    WaitForScreen(a, "Enter name of file? REPORT.TXT");
    WaitForScreen(b, "Enter name of file? REPORT.TXT");
    SendKeys(a, firstKeys);
    WaitForFile(folder / "REPORT.TXT", "VARIABLES AVAILABLE FOR ANALYSIS");
    SendKeys(b, otherKeys);
    EXPECT_EQ(Finish(b), 0);
    SendKeys(a, laterKeys);
    EXPECT_EQ(Finish(a), 0);

    const std::string shared = ReadWholeFile(folder / "REPORT.TXT");
    ExpectPagesOf(shared, {pagesA, TimelessPages(aloneB.FileText("REPORT.TXT"))}, {1, 1}, "two sessions");
    // The order of the reproduction: B's fit came between A's dictionary and its listing.
    const std::vector<std::string> pages = TimelessPages(shared);
    ASSERT_FALSE(pages.empty());
    EXPECT_EQ(pages.back(), pagesA.back());
}

TEST(ConcurrentSessions, ReportsAppendedToOneFileKeepEveryPageWhole)
{
    // One session alone: the pages each session writes.
    const SessionResult alone =
        RunSession(StanfordStartKeys("FSHARED.TXT\r") + DummyKeys + ReportKeys);
    ASSERT_EQ(alone.ExitStatus, 0) << alone.Errors;
    const std::vector<std::string> pages = TimelessPages(alone.FileText("SHARED.TXT"));
    ASSERT_GE(pages.size(), 4u);
    const std::size_t largest =
        std::max_element(pages.begin(), pages.end(), [](auto& a, auto& b) { return a.size() < b.size(); })->size();
    ASSERT_GT(largest, 4096u) << "a page should be larger than the 4 KB that a write of the system's buffers held";

    constexpr int Sessions = 8;
    for (int trial = 0; trial < 3; ++trial) {
        const fs::path folder = NewWorkDir();
        const std::vector<std::string> start(Sessions, StanfordStartKeys("FSHARED.TXT\r") + DummyKeys);
        const std::vector<std::string> rest(Sessions, ReportKeys);
        // The destination is chosen while the file does not exist yet, so
        // that no session is asked whether to overwrite it.
        const std::vector<int> statuses = RunAtOnce(folder, start, "Enter name of file? SHARED.TXT", rest, 022);
        EXPECT_EQ(statuses, std::vector<int>(Sessions, 0));
        ExpectPagesOf(ReadWholeFile(folder / "SHARED.TXT"), {pages}, {Sessions}, "trial " + std::to_string(trial));
    }
}

// The start of a session on the data set of tools/forward_data.h, three of
// its candidates made dummy variables of 9 categories: X01 to X39 are then
// 60 parameters.
std::string GeneratedStartKeys()
{
    std::string keys = "FORWARD.DAT\r\r" + std::to_string(forward_data::VariableCount) + "\r";
    for (int v = 1; v <= forward_data::VariableCount; ++v)
        keys += forward_data::VariableName(v) + "\r";
    keys += "YTIME\rSTATUS\r1\rGenerated\rFSHARED.TXT\r";
    for (const char* name : {"X01", "X02", "X03"})
        keys += std::string("6\r") + name + "\r9\r-1.5\r-1\r-0.5\r0\r0.25\r0.5\r1\r1.5\r1\r";
    return keys;
}

// Fits of 60 parameters and their covariance listings, twice each, from
// eight sessions at once.
TEST(ConcurrentSessions, ListingsOfSixtyParametersStayWhole)
{
    std::string model = "1\r";
    for (int q = 1; q <= 39; ++q)
        model += forward_data::VariableName(q + 2) + (q < 39 ? " " : "\r");
    const std::string rest = model + "xxx4\r" + model + "xxx4\r13\rN";
    const fs::path aloneFolder = NewWorkDir();
    std::ofstream(aloneFolder / "FORWARD.DAT") << forward_data::DataText();
    const SessionResult alone = RunSession(GeneratedStartKeys() + rest, aloneFolder);
    ASSERT_EQ(alone.ExitStatus, 0) << alone.Errors;
    const std::vector<std::string> pages = TimelessPages(alone.FileText("SHARED.TXT"));
    ASSERT_EQ(pages.size(), 5u) << "title, and a fit and a listing twice";
    EXPECT_NE(pages[2].find("COVARIANCE MATRIX"), std::string::npos);
    EXPECT_NE(pages[2].find("         X39\n"), std::string::npos) << "60 columns in 6 blocks";
    std::cout << "a covariance listing of 60 parameters: " << pages[2].size() << " bytes\n";
    EXPECT_GT(pages[2].size(), 16384u);

    constexpr int Sessions = 8;
    const fs::path folder = NewWorkDir();
    std::ofstream(folder / "FORWARD.DAT") << forward_data::DataText();
    const std::vector<int> statuses = RunAtOnce(folder, std::vector<std::string>(Sessions, GeneratedStartKeys()),
                                                "Enter name of file? SHARED.TXT",
                                                std::vector<std::string>(Sessions, rest), 022);
    EXPECT_EQ(statuses, std::vector<int>(Sessions, 0));
    ExpectPagesOf(ReadWholeFile(folder / "SHARED.TXT"), {pages}, {Sessions}, "eight sessions");
}

TEST(ConcurrentSessions, SavesOfOneDictionaryAtOnceAreEachTrueAndKeepItsPermissions)
{
    constexpr int Sessions = 8;
    for (int trial = 0; trial < 5; ++trial) {
        const fs::path folder = NewWorkDir();
        std::ofstream(folder / "SHARED.DIC") << "an old dictionary";
        ASSERT_EQ(chmod((folder / "SHARED.DIC").c_str(), 0644), 0);
        std::vector<std::string> start, rest;
        for (int i = 0; i < Sessions; ++i) {
            std::string keys = StanfordStartKeys();
            keys.replace(keys.find("Stanford heart transplants"), 26, "SESSION " + std::to_string(i));
            start.push_back(keys);
            rest.push_back("10\rSHARED.DIC\rY13\rN");
        }
        // A umask that would show were the permissions not those of the file replaced.
        const std::vector<int> statuses = RunAtOnce(folder, start, "(P/S/F) S", rest, 077);
        EXPECT_EQ(statuses, std::vector<int>(Sessions, 0)) << "trial " << trial;
        for (int i = 0; i < Sessions; ++i) {
            const std::string screens = ReadWholeFile(folder / (".stdout-" + std::to_string(i)));
            EXPECT_NE(screens.find("Overwrite? (Y/N) Y"), std::string::npos) << "trial " << trial;
            EXPECT_EQ(screens.find("nothing saved"), std::string::npos) << "session " << i << ", trial " << trial;
        }
        // The file is one session's dictionary whole: 372 bytes with its title.
        const std::string saved = ReadWholeFile(folder / "SHARED.DIC");
        ASSERT_EQ(saved.size(), 104u + 67u * 5u) << "trial " << trial;
        EXPECT_EQ(saved.compare(0, 16, "Dictionary file."), 0);
        const std::size_t titleAt = 23 + 11 * 5;
        EXPECT_EQ(saved.substr(titleAt + 1, 8), "SESSION ");
        struct stat info {};
        ASSERT_EQ(stat((folder / "SHARED.DIC").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0644u) << "trial " << trial;
        // Nothing left beside it but the data, the dictionary and the sessions' own files.
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "SHARED.DIC" || name.find(".DAT") != std::string::npos || name[0] == '.')
                << name << " left in trial " << trial;
        }
    }
}

} // namespace
