// Several riskfit sessions at once in one folder, as real processes: reports
// appended to one file keep every page whole, and saves of one dictionary
// each tell the truth and keep the file's permissions.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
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
// blotted out. A covariance listing starts no page of its own: in a file it
// goes on from the page before it, but as a report of its own, which other
// sessions' pages may come before; it counts as a page here.
std::vector<std::string> TimelessPages(const std::string& text)
{
    static const std::regex clock("[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{2}");
    static const std::regex date("[A-Z][a-z]+day, [A-Z][a-z]{2} [0-9]{1,2}, [0-9]{4}");
    static const std::string Covariance = "\n\nCOVARIANCE MATRIX \n";
    static const std::regex seconds("(PROC\\. TIME \\(SECONDS\\) \\.+) +[0-9.]+");
    std::string timeless = std::regex_replace(text, clock, "hh:mm:ss.hh");
    timeless = std::regex_replace(timeless, date, "DATE");
    timeless = std::regex_replace(timeless, seconds, "$1 SECONDS");
    std::vector<std::string> pages;
    std::size_t start = 0;
    while (start < timeless.size()) {
        const std::size_t end = std::min({timeless.find('\f', start + 1), timeless.find(Covariance, start + 1),
                                          timeless.size()});
        pages.push_back(timeless.substr(start, end - start));
        start = end;
    }
    return pages;
}

// Three variables made dummy variables of 9 categories, so that a fit of
// them has 24 parameters: its page and its covariance matrix are over 4 KB each.
const char* const DummyKeys = "6\rID\r9\r20\r40\r60\r80\r100\r120\r140\r160\r1\r"
                              "6\rAGE\r9\r15\r20\r25\r30\r35\r40\r45\r50\r1\r"
                              "6\rT5\r9\r0.5\r0.7\r0.9\r1.1\r1.3\r1.5\r1.7\r2\r1\r";
// Fits (a key for each of the three "MORE" screens of each), covariance
// matrices and the dictionary listing.
const char* const ReportKeys = "1\rID AGE T5\rxxx4\r9\r1\rID AGE\rxxx4\r2\rT5\rxxx1\rAGE\rxxx13\rN";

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

        std::map<std::string, int> found, expected;
        for (const std::string& page : TimelessPages(ReadWholeFile(folder / "SHARED.TXT")))
            ++found[page];
        for (const std::string& page : pages)
            expected[page] += Sessions;
        for (const auto& [page, count] : found)
            ASSERT_EQ(count, expected[page]) << "trial " << trial << ", a page " << count << " times:\n" << page;
        EXPECT_TRUE(found == expected) << "trial " << trial;
    }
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
