// The dialogues of main-menu item 14 on the scripted console: the prompts
// and their messages, the plot's rows at 25 and 43 lines, the picture file
// as an XML document with one step line per group, and the life of the kept
// model.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "console/report.h"
#include "estimation/fit_state.h"
#include "survival/curve_layout.h"
#include "survival/survival.h"
#include "tests/data/test_folder.h"
#include "tests/estimation/fit_fixture.h"

namespace {

// Twelve records: ID, TIME, STATUS, GROUP (1, 2 or 3), AGE (twelve values).
std::vector<std::vector<float>> SmallRows()
{
    std::vector<std::vector<float>> rows;
    for (int i = 1; i <= 12; ++i)
        rows.push_back({static_cast<float>(i), static_cast<float>(i * 5 % 13 + 1), static_cast<float>(i % 3 != 0),
                        static_cast<float>(i % 3 + 1), static_cast<float>(40 + i)});
    return rows;
}

class CurvesDialogue : public InTestFolder {
protected:
    void SetUp() override
    {
        InTestFolder::SetUp();
        for (int a = 0; a < 256; ++a)
            ColourMap[a] = static_cast<uint8_t>(a);
        ScreenLines = 25;
        ConsoleSetWindow(25);
        OutputDestination = "CON";
        OpenReport();
    }
    void TearDown() override
    {
        CloseReport();
        ForgetLastModel();
        ScreenLines = 25;
        ConsoleSetWindow(25);
        EXPECT_EQ(PlatformPendingKeys(), 0u) << "keys left unread";
        InTestFolder::TearDown();
    }
    static std::string Screen()
    {
        std::string text;
        for (int row = 1; row <= ScreenLines; ++row)
            text += ScreenRowText(row) + "\n";
        return text;
    }
    FitData Data{SmallRows(), 2, 3, 1.0f};
    void NameVariables() {
        const char* names[] = {"", "ID", "TIME", "STATUS", "GROUP", "AGE"};
        for (int v = 1; v <= 5; ++v)
            VariableNames[v] = names[v];
    }
};

// A minimal well-formedness check: every tag closed in order, attribute
// values quoted, only the three entities of the writer.
bool WellFormed(const std::string& xml, std::string& why)
{
    std::vector<std::string> open;
    for (std::size_t i = 0; i < xml.size(); ++i) {
        if (xml[i] == '&') {
            const bool known = xml.compare(i, 5, "&amp;") == 0 || xml.compare(i, 4, "&lt;") == 0 ||
                               xml.compare(i, 4, "&gt;") == 0;
            if (!known)
                return why = "stray & at " + std::to_string(i), false;
            continue;
        }
        if (xml[i] != '<')
            continue;
        const std::size_t end = xml.find('>', i);
        if (end == std::string::npos)
            return why = "unclosed tag", false;
        std::string tag = xml.substr(i + 1, end - i - 1);
        i = end;
        if (tag[0] == '?')
            continue;
        if (std::count(tag.begin(), tag.end(), '"') % 2 != 0)
            return why = "unquoted attribute in <" + tag + ">", false;
        const std::string name = tag.substr(tag[0] == '/' ? 1 : 0, tag.find_first_of(" /", 1) - (tag[0] == '/' ? 1 : 0));
        if (tag[0] == '/') {
            if (open.empty() || open.back() != name)
                return why = "</" + name + "> closes " + (open.empty() ? "nothing" : open.back()), false;
            open.pop_back();
        } else if (tag.back() != '/')
            open.push_back(name);
    }
    if (!open.empty())
        return why = "<" + open.back() + "> never closed", false;
    return true;
}

int Count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST_F(CurvesDialogue, AnUnknownNameIsAskedAgainAndManyValuesAreRefused)
{
    NameVariables();
    PlatformQueueKeys("NONAME\rAGE\r\rx");
    SurvivalCurves();
    const std::string screen = Screen();
    EXPECT_NE(screen.find("Group by variable? ([ENTER] for none) NONAME    Variable not found."), std::string::npos)
        << screen;
    EXPECT_NE(screen.find("Group by variable? ([ENTER] for none) AGE"), std::string::npos) << screen;
    EXPECT_NE(screen.find("More than 10 groups: define cut points for the variable with item 6."), std::string::npos)
        << screen;
}

TEST_F(CurvesDialogue, ChecksWithoutAModelSaySo)
{
    NameVariables();
    for (const bool kept : {false, true}) {
        if (kept) {
            SetModel({{5, 0}});
            Coefficients[1] = 0.1;
            KeepLastModel(true);
            ForgetLastModel(); // as the menu does after a selection
        }
        PlatformQueueKeys("x");
        ConsoleClearScreen();
        ModelChecks();
        EXPECT_NE(Screen().find("No model has been fitted."), std::string::npos) << Screen();
    }
}

TEST_F(CurvesDialogue, TheKeptModelIsCheckedUntilItsRecordsMove)
{
    NameVariables();
    SetModel({{5, 0}, {4, 5}});
    Coefficients[1] = 0.05;
    Coefficients[2] = -0.01;
    KeepLastModel(false);
    PlatformQueueKeys("x");
    ModelChecks();
    const std::string screen = Screen();
    EXPECT_NE(screen.find("THE LAST FIT DID NOT CONVERGE"), std::string::npos) << screen;
    EXPECT_NE(screen.find("         GROUP*AGE"), std::string::npos) << screen;
    EXPECT_NE(screen.find("            GLOBAL"), std::string::npos) << screen;
    EXPECT_NE(screen.find("PAIRS: CONCORDANT "), std::string::npos) << screen;
    ++RecordsGeneration; // a selection or a new data set
    EXPECT_EQ(CurrentLastModel(), nullptr);
}

TEST_F(CurvesDialogue, ThePlotFillsTheScreenBelowItsHeading)
{
    NameVariables();
    // The tables' pages, each ended by MORE, and the plot's.
    PlatformQueueKeys(std::string("GROUP\r\r") + std::string(4, 'x'));
    SurvivalCurves();
    EXPECT_EQ(PlatformPendingKeys(), 0u);
    const std::string screen = Screen();
    EXPECT_EQ(ScreenRowText(1).substr(0, 40), "SURVIVAL CURVES (KAPLAN-MEIER) BY GROUP ") << screen;
    EXPECT_EQ(ScreenRowText(1).substr(66, 13), "     MORE    ") << screen;
    EXPECT_EQ(ScreenRowText(2).substr(0, 5), "1.0 |") << screen;
    // The legend on the last row, the time axis and its labels above it.
    EXPECT_EQ(ScreenRowText(25).substr(0, 22), "1 = 1   2 = 2   3 = 3 ") << screen;
    EXPECT_EQ(ScreenRowText(24).substr(0, 8), "   0.00 ") << screen;
    EXPECT_EQ(ScreenRowText(23).substr(0, 6), "    ++") << screen;
    EXPECT_EQ(ScreenRowText(22).substr(0, 5), "0.0 |") << screen;
    // The lower group's number where curves meet: group 1 never falls.
    EXPECT_EQ(ScreenRowText(2).substr(5, 73), std::string(73, '1')) << screen;

    // At 43 rows the same plot takes the 42 rows below the heading; in the
    // report 70 x 20 and the legend.
    CurveSet set;
    ASSERT_TRUE(CurvesOf(4, set));
    for (const auto& [width, height, lines] : {std::tuple{78, 43 - 1 - 1, 42}, std::tuple{70, 20, 21}}) {
        const std::vector<std::string> plot = CurvePlot(set, width, height);
        ASSERT_EQ(static_cast<int>(plot.size()), lines);
        EXPECT_EQ(plot[height - 3].substr(0, 5), "0.0 |");
        EXPECT_EQ(plot[(height - 3) / 2].substr(0, 5), "0.5 |");
        for (const std::string& line : plot)
            EXPECT_LE(static_cast<int>(line.size()), width) << line;
    }
}

TEST_F(CurvesDialogue, ThePictureIsAnXmlDocumentWithALinePerGroup)
{
    NameVariables();
    Title = "A & B <TEST> CAF\x82"; // code page 437's e acute
    CurveSet set;
    ASSERT_TRUE(CurvesOf(4, set));
    ASSERT_EQ(set.Curves.size(), 3u);
    const std::string svg = CurvePicture(set, Title);
    std::string why;
    EXPECT_TRUE(WellFormed(svg, why)) << why << "\n" << svg;
    EXPECT_EQ(Count(svg, "class=\"curve\""), 3) << svg;
    EXPECT_NE(svg.find("A &amp; B &lt;TEST&gt; CAF\u00e9"), std::string::npos);
    EXPECT_NE(svg.find("LOG-RANK TEST: CHI-SQUARE = "), std::string::npos);
    EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);

    // Written whole through the dialogue, and an existing file only after Y.
    WriteFile("CURVES.SVG", "old");
    PlatformQueueKeys("GROUP\rCURVES.SVG\rNCURVES.SVG\rY" + std::string(4, 'x'));
    SurvivalCurves();
    EXPECT_EQ(ReadFile("CURVES.SVG"), svg);
}

} // namespace

namespace {

TEST_F(CurvesDialogue, APictureThatCannotBeWrittenIsToldAndTheReportStands)
{
    NameVariables();
    // The tables' pages and the plot, then a key for the message.
    PlatformQueueKeys(std::string("GROUP\rNOFOLDER/PIC.SVG\r") + std::string(5, 'x'));
    SurvivalCurves();
    const std::string screen = Screen();
    // On the bottom rows, as a report file's failure is told.
    std::string told = ScreenRowText(24) + ScreenRowText(25);
    told.erase(std::unique(told.begin(), told.end(), [](char a, char b) { return a == ' ' && b == ' '; }), told.end());
    EXPECT_NE(told.find("Picture file NOFOLDER/PIC.SVG could not be written: No such file or directory."),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find("1.0 |"), std::string::npos) << "the plot was shown first\n" << screen;
    EXPECT_FALSE(std::filesystem::exists("NOFOLDER"));
}

} // namespace

namespace {

// Group 1 with three events, group 2 censored before any event, group 3
// (above the last cut point) empty.
std::vector<std::vector<float>> EdgeRows()
{
    return {{1, 2, 1, 1, 40}, {2, 3, 1, 1, 41}, {3, 4, 0, 1, 42}, {4, 0.5f, 0, 2, 43}, {5, 0.25f, 0, 2, 44}};
}

class CurvesEdges : public CurvesDialogue {
protected:
    FitData Edges{EdgeRows(), 2, 3, 1.0f};
};

TEST_F(CurvesEdges, EmptyGroupsGroupsWithoutEventsAndTooFewForTheTest)
{
    NameVariables();
    SetFactor(4, Baseline, {1.0f, 2.0f});
    CurveSet set;
    ASSERT_TRUE(CurvesOf(4, set));
    ASSERT_EQ(set.Curves.size(), 3u);
    EXPECT_EQ(set.Labels[2], "GROUP(3)");
    EXPECT_EQ(set.Curves[2].Records, 0);
    EXPECT_EQ(MedianSurvival(set.Curves[0], 1.96).Median, 3.0);
    EXPECT_TRUE(std::isnan(MedianSurvival(set.Curves[1], 1.96).Median));
    EXPECT_EQ(LifeTableAt(set.Curves[1], 4.0, 0.0, 1.96).Survival, 1.0);
    EXPECT_EQ(set.LogRank.DegreesOfFreedom, 0);

    // The report: the rows of the three groups and the test's line.
    CloseReport();
    OutputDestination = "OUT.TXT";
    OpenReport();
    PlatformQueueKeys(std::string("GROUP\r\r") + std::string(4, 'x'));
    SurvivalCurves();
    CloseReport();
    const std::string report = ReadFile("OUT.TXT");
    EXPECT_NE(report.find("    GROUP(1)          3          2         3.00         2.00  NOT REACHED\n"), std::string::npos)
        << report;
    EXPECT_NE(report.find("    GROUP(2)          2          0  NOT REACHED  NOT REACHED  NOT REACHED\n"), std::string::npos)
        << report;
    EXPECT_NE(report.find("    GROUP(3)          0          0  NOT REACHED  NOT REACHED  NOT REACHED\n"), std::string::npos)
        << report;
    EXPECT_NE(report.find("\nLOG-RANK TEST: FEWER THAN TWO GROUPS WITH EVENTS\n"), std::string::npos) << report;
    // Past a group's last time: none at risk, its last survival.
    EXPECT_NE(report.find("        4.00        0        0    1.0000    0.0000    1.0000    1.0000\n"), std::string::npos)
        << report;
    OutputDestination = "CON";
    OpenReport();
}

} // namespace
