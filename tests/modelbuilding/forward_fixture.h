// Running a forward addition in the tests: the scripted screen, a report
// file in a fresh folder, keys enough for every MORE pause.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/report.h"
#include "data/data_set.h"
#include "model/model_terms.h"
#include "modelbuilding/model_building.h"
#include "platform/platform.h"
#include "tests/estimation/fit_fixture.h"

// The screen of the program's menus, on whatever backend runs.
inline void PrepareModelBuildingScreen(int rows)
{
    for (int a = 0; a < 256; ++a)
        ColourMap[a] = static_cast<uint8_t>(a);
    ScreenLines = static_cast<uint8_t>(rows);
    ConsoleSetWindow(rows);
    ConsoleSetAttribute(NormalColour);
    ConsoleClearScreen();
}

inline void StartModelBuildingScreen(int rows = 25)
{
    PlatformStartScripted("");
    PrepareModelBuildingScreen(rows);
}

// KIDNEY.DAT with the names the golden runs use.
inline std::unique_ptr<FitData> Kidney()
{
    auto data = std::make_unique<FitData>(
        ReadNumbers(std::string(RISKFIT_SOURCE_DIR) + "/examples/KIDNEY.DAT", 6), 2, 3, 1);
    const char* names[] = {"ID", "TIME", "STATUS", "AGE", "SEX", "DISEASE"};
    for (int v = 1; v <= 6; ++v)
        VariableNames[v] = names[v - 1];
    Title = "KIDNEY INFECTIONS";
    DataFileName = "KIDNEY.DAT";
    ProgramBanner = "RISKFIT test build";
    return data;
}

// The candidate terms (variable, second variable of an interaction) in the TermTable.
inline void Candidates(const std::vector<std::pair<int, int>>& terms)
{
    TermTable.TermCount = static_cast<int16_t>(terms.size());
    for (std::size_t t = 0; t < terms.size(); ++t)
        TermTable.Terms[t + 1] =
            ModelTerm{static_cast<uint8_t>(terms[t].first), static_cast<uint8_t>(terms[t].second), 0};
    ClassifyTerms();
}

inline std::string TextOfFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A report file name of its own for each test program run.
inline std::string ScratchReportPath()
{
    static std::string folder;
    if (folder.empty()) {
        char pattern[] = "/tmp/riskfit-mb-XXXXXX";
        const char* made = mkdtemp(pattern);
        folder = made != nullptr ? made : "/tmp";
    }
    const std::string path = folder + "/REPORT.TXT";
    std::remove(path.c_str());
    return path;
}

// Reads the keys the run left over, and returns how many MORE pauses (or
// other waits) took one.
inline int DrainKeys(std::size_t queued)
{
    const std::size_t left = PlatformPendingKeys();
    while (PlatformPendingKeys() > 0)
        ReadKeyCode();
    return static_cast<int>(queued - left);
}

// The forward addition of the candidates in the TermTable as the menu runs
// it, to `destination` ("CON" or a file). Returns the keys it waited for.
inline int RunForwardAddition(const std::string& destination)
{
    constexpr std::size_t Keys = 400;
    PlatformQueueKeys(std::string(Keys, 'x'));
    OutputDestination = destination;
    OpenReport();
    const int16_t saved = PrepareFit();
    ForwardAddition();
    CloseReport();
    RecordCount = saved;
    return DrainKeys(Keys);
}

// Lines of a text, the page-start bytes (form feed, condensed print) removed.
inline std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (c != '\f' && c != '\x0f')
            line += c;
    }
    lines.push_back(line);
    return lines;
}
