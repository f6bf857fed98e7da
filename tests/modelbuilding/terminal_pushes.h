// The forward addition on a terminal: a pseudo-terminal of the test, the
// keys for every MORE typed ahead at once, and every push of the screen to
// the terminal and every key the program takes recorded with the screen of
// that moment. Each comparison row must reach the terminal on its own, as
// soon as it is written; no key may answer a screen the terminal does not
// show yet; a page begun shows WAIT until its first row.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "estimation/fit_state.h"
#include "tests/common/test_terminal.h"
#include "tests/modelbuilding/forward_fixture.h"

namespace terminal_pushes {

struct Event {
    bool Key = false; // else a push
    double Seconds = 0.0;
    std::string Screen;
};

inline std::vector<Event>& Events()
{
    static std::vector<Event> events;
    return events;
}

inline void Note(bool key)
{
    static const auto start = std::chrono::steady_clock::now();
    const std::chrono::duration<double> since = std::chrono::steady_clock::now() - start;
    Events().push_back({key, since.count(), ScreenText()});
}

// Events as lines: "P seconds" or "K seconds", then the screen's lines
// and a line "." after them.
inline void SaveEvents(const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    for (const Event& e : Events())
        out << (e.Key ? "K " : "P ") << e.Seconds << "\n" << e.Screen << "\n.\n";
}

inline std::vector<Event> LoadEvents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<Event> events;
    std::string line;
    while (std::getline(in, line)) {
        Event e;
        e.Key = line[0] == 'K';
        e.Seconds = std::stod(line.substr(2));
        std::string screen;
        while (std::getline(in, line) && line != ".")
            screen += (screen.empty() ? "" : "\n") + line;
        e.Screen = screen;
        events.push_back(e);
    }
    return events;
}

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The last line of a screen with text on it.
inline std::string LastLine(const std::string& screen)
{
    std::vector<std::string> lines = Lines(screen);
    while (!lines.empty() && lines.back().find_first_not_of(' ') == std::string::npos)
        lines.pop_back();
    return lines.empty() ? std::string() : lines.back();
}

// The comparison rows of a report: the lines under each table's underline
// up to a blank line or the next page.
inline std::vector<std::string> ComparisonRows(const std::string& report)
{
    std::vector<std::string> rows;
    bool inTable = false;
    for (const std::string& text : Lines(report)) {
        const std::string line = text.substr(0, text.find('\f'));
        if (line.find("--------------     ----------    ----        -------") != std::string::npos)
            inTable = true;
        else if (line.empty())
            inTable = false;
        else if (inTable)
            rows.push_back(line);
        if (line.size() < text.size())
            inTable = false;
    }
    return rows;
}

// The folder of a test's files: made by the test, taken over by its death
// test's child (a fresh process, so that no worker thread of an earlier
// test is missing in it), which finds it in the environment.
inline std::string SharedFolder()
{
    if (const char* folder = std::getenv("RISKFIT_PUSHES_FOLDER"))
        return folder;
    char pattern[] = "/tmp/riskfit-pushes-XXXXXX";
    const char* made = mkdtemp(pattern);
    const std::string folder = made != nullptr ? made : "/tmp";
    setenv("RISKFIT_PUSHES_FOLDER", folder.c_str(), 1);
    return folder;
}

// Kidney, AGE SEX DISEASE with DISEASE a design variable, criterion 0.5 (the
// golden run) on `threads` threads, on a pseudo-terminal of the test; the
// events and the report go to files in the folder.
[[noreturn]] inline void RunOnATerminal(int threads, const std::string& folder)
{
    const int terminal = StartOnATestTerminal();
    if (terminal < 0)
        _exit(2);
    PrepareModelBuildingScreen(25);
    auto data = Kidney();
    SetFactor(6, Baseline, {1, 2, 3});
    Candidates({{4, 0}, {5, 0}, {6, 0}});
    ProgramParameters.EntryCriterion = 0.5;
    SetPassThreads(threads);
    SetScreenPushHook([] { Note(false); });
    SetKeyTakenHook([](int) { Note(true); });
    // Typed ahead: every pause finds its key waiting.
    const std::string keys(40, 'x');
    if (write(terminal, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
        _exit(2);
    OutputDestination = folder + "/REPORT.TXT";
    OpenReport();
    PrepareFit();
    ForwardAddition();
    CloseReport();
    SaveEvents(folder + "/events");
    _exit(0);
}

// The whole check, for a test of its own: its death test's child runs the
// statements before the EXPECT_EXIT again.
inline void ExpectRowsShownAsWritten(int threads)
{
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string folder = SharedFolder();
    EXPECT_EXIT(RunOnATerminal(threads, folder), ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
    const std::vector<Event> events = LoadEvents(folder + "/events");
    const std::string report = TextOfFile(folder + "/REPORT.TXT");
    unsetenv("RISKFIT_PUSHES_FOLDER");
    std::filesystem::remove_all(folder);
    const std::vector<std::string> rows = ComparisonRows(report);
    ASSERT_EQ(rows.size(), 6u) << report; // 3, then 2, then 1

    // Every key answers the screen the terminal shows: the last push's.
    int keys = 0;
    const Event* lastPush = nullptr;
    for (const Event& e : events) {
        if (!e.Key) {
            lastPush = &e;
            continue;
        }
        ++keys;
        ASSERT_NE(lastPush, nullptr);
        EXPECT_EQ(e.Screen, lastPush->Screen) << "key " << keys << " at " << e.Seconds << " s";
    }
    EXPECT_EQ(keys, 4); // three full screens, and the end

    // Each row reaches the terminal before anything after it is written,
    // and so before the MORE that follows it.
    std::size_t next = 0;
    for (const Event& e : events)
        if (!e.Key && next < rows.size() && LastLine(e.Screen) == rows[next])
            ++next;
    EXPECT_EQ(next, rows.size()) << "row " << (next < rows.size() ? rows[next] : "") << " was not shown on its own";

    // WAIT on the first page until its first row, never beside a row.
    bool waitedForTheFirstRow = false;
    for (const Event& e : events) {
        const std::string first = Lines(e.Screen).empty() ? "" : Lines(e.Screen)[0];
        const bool wait = first.find("WAIT") != std::string::npos;
        bool rowShown = false;
        for (const std::string& row : rows)
            rowShown = rowShown || e.Screen.find(row) != std::string::npos;
        EXPECT_FALSE(wait && rowShown) << e.Screen;
        waitedForTheFirstRow = waitedForTheFirstRow ||
                               (wait && !e.Key && e.Screen.find("UNIVARIATE COMPARISONS") != std::string::npos);
    }
    EXPECT_TRUE(waitedForTheFirstRow);
}

} // namespace terminal_pushes
