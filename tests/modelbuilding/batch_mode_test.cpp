// The marking menu read back from the screen model (pointer colours, marks,
// beeps), and batch mode: one model per main effect, each equal to the same
// model fitted from main-menu item 1.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/program_parameters.h"
#include "console/report.h"
#include "data/data_set.h"
#include "estimation/fit_state.h"
#include "model/model_terms.h"
#include "modelbuilding/model_building.h"
#include "platform/platform.h"
#include "tests/common/console_fixture.h"
#include "tests/estimation/fit_fixture.h"

namespace {

const std::string KUp = Ext(0x48), KDown = Ext(0x50);
constexpr uint8_t Pointer = NormalColour | 0x20;

std::string Repeat(const std::string& keys, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += keys;
    return all;
}

void StartMenuScreen()
{
    PlatformStartScripted("");
    for (int a = 0; a < 256; ++a)
        ColourMap[a] = static_cast<uint8_t>(a);
    ScreenLines = 25;
    ConsoleSetWindow(25);
    ConsoleSetAttribute(NormalColour);
    ConsoleClearScreen();
}

// `count` variables named V1.., time 2 and censor 3, no records.
void NameVariables(int count)
{
    VariableCount = static_cast<int16_t>(count);
    for (int v = 1; v <= count; ++v)
        VariableNames[v] = "V" + std::to_string(v);
    TimeVariable = 2;
    CensorVariable = 3;
}

struct MenuRun {
    std::vector<int> Marked;
    long Beeps = 0;
};

MenuRun RunMenu(const std::string& keys)
{
    PlatformQueueKeys(keys);
    const long before = ToneCount();
    uint8_t marks[MaxVariables + 1];
    MarkVariables("DEFINE INDIVIDUAL MAIN EFFECTS.", marks);
    MenuRun run;
    run.Beeps = ToneCount() - before;
    for (int v = 1; v <= VariableCount; ++v)
        if (marks[v] != 0)
            run.Marked.push_back(v);
    EXPECT_EQ(PlatformPendingKeys(), 0u);
    return run;
}

// The pointer as the screen shows it: the one entry on the green background.
std::pair<int, int> PointerCell()
{
    std::pair<int, int> found{0, 0};
    for (int row = 7; row <= 23; ++row)
        for (int column = 1; column <= 71; column += 10)
            if (ScreenAttributeAt(column, row) == Pointer) {
                EXPECT_EQ(found.first, 0) << "two pointers";
                found = {column, row};
                for (int c = column; c < column + 10; ++c)
                    EXPECT_EQ(ScreenAttributeAt(c, row), Pointer) << c;
            }
    return found;
}

struct KeyCase {
    const char* Name;
    std::string Keys;
    int Column, Row; // of the pointer at Esc
    long Beeps;
};

TEST(MarkingMenu, KeysOnSeventeenVariables)
{
    const std::vector<KeyCase> cases = {
        {"up on entry 1", KUp, 1, 7, 1},
        {"left on entry 1", KLeft, 1, 7, 1},
        {"right from 8 wraps to line 8", Repeat(KRight, 8), 1, 8, 0},
        {"left from 9 goes to 8 at 71", Repeat(KRight, 8) + KLeft, 71, 7, 0},
        {"up on line 7", Repeat(KRight, 5) + KUp, 51, 7, 1},
        {"down from 1 and 9 reaches 17", KDown + KDown, 1, 9, 0},
        {"down from 17 beeps", KDown + KDown + KDown, 1, 9, 1},
        {"down from 10 to 16 beeps", Repeat(KRight, 9) + KDown + Repeat(KRight, 6) + KDown, 71, 8, 2},
        {"right on the last entry", Repeat(KRight, 16) + KRight, 1, 9, 1},
        {"up from 17 to 9", Repeat(KRight, 16) + KUp, 1, 8, 0},
        {"other keys are ignored", std::string("A\r") + KHome + KEnd, 1, 7, 0},
    };
    for (const KeyCase& c : cases) {
        StartMenuScreen();
        NameVariables(17);
        const MenuRun run = RunMenu(c.Keys + "\x1bY");
        EXPECT_EQ(PointerCell(), std::make_pair(c.Column, c.Row)) << c.Name;
        EXPECT_EQ(run.Beeps, c.Beeps) << c.Name;
        EXPECT_TRUE(run.Marked.empty()) << c.Name;
        // Every other entry stays on the black background.
        EXPECT_EQ(ScreenAttributeAt(c.Column == 1 ? 11 : 1, 7), NormalColour) << c.Name;
    }
}

TEST(MarkingMenu, LayoutOfSeventeenVariables)
{
    StartMenuScreen();
    NameVariables(17);
    RunMenu(Repeat(KRight, 3) + " \x1bY");
    EXPECT_EQ(ScreenRowText(4).substr(0, 31), "DEFINE INDIVIDUAL MAIN EFFECTS.");
    EXPECT_EQ(ScreenRowText(7).substr(0, 40), "  V1        V2        V3       #V4      ");
    EXPECT_EQ(ScreenRowText(8).substr(70, 10), "  V16     ");
    EXPECT_EQ(ScreenRowText(9).substr(0, 10), "  V17     ");
    EXPECT_EQ(ScreenRowText(12), std::string(80, ' '));
    EXPECT_EQ(ScreenRowText(13).substr(0, 65), "Use <RIGHT> or <LEFT> or <UP> or <DOWN> to move the menu pointer.");
    EXPECT_EQ(ScreenRowText(14).substr(0, 43), "    <SPACE> turns mark on and off variable.");
    EXPECT_EQ(ScreenRowText(15).substr(0, 39), "    <ESC> exit after marking variables.");
    EXPECT_EQ(ScreenRowText(24).substr(0, 16), "Data OK? (Y/N) Y");
}

TEST(MarkingMenu, MarksAndTheKeyVariables)
{
    StartMenuScreen();
    NameVariables(17);
    // Space on the time (2) and censoring (3) variables beeps and marks nothing;
    // a second Space takes a mark off again.
    const MenuRun run = RunMenu(" " + KRight + " " + KRight + " " + KRight + "  " + KRight + " \x1bY");
    EXPECT_EQ(run.Beeps, 2);
    EXPECT_EQ(run.Marked, (std::vector<int>{1, 5}));
    EXPECT_EQ(ScreenRowText(7).substr(0, 50), " #V1        V2        V3        V4       #V5      ");

    // N shows the same marks again, the pointer back on entry 1.
    StartMenuScreen();
    const MenuRun again = RunMenu(Repeat(KRight, 3) + " \x1bN" + Repeat(KRight, 4) + " \x1bY");
    EXPECT_EQ(again.Marked, (std::vector<int>{4, 5}));
    EXPECT_EQ(PointerCell(), std::make_pair(41, 7));
    EXPECT_EQ(ScreenRowText(7).substr(30, 20), " #V4       #V5      ");
}

TEST(MarkingMenu, FullGridKeepsTheHelpAboveTheQuestion)
{
    // 80 variables: ten full lines (7..16), help four lines below line 17.
    StartMenuScreen();
    NameVariables(80);
    RunMenu("\x1bY");
    EXPECT_EQ(ScreenRowText(16).substr(70, 10), "  V80     ");
    EXPECT_EQ(ScreenRowText(21).substr(0, 3), "Use");
    EXPECT_EQ(ScreenRowText(23).substr(0, 9), "    <ESC>");
}

TEST(MarkingMenu, TwoHundredVariablesScrollAndAllStayReachable)
{
    StartMenuScreen();
    NameVariables(200);
    // Mark every variable on the way to the last one (2 and 3 beep).
    const MenuRun run = RunMenu(Repeat(" " + KRight, 199) + " \x1bY");
    EXPECT_EQ(run.Beeps, 2);
    ASSERT_EQ(run.Marked.size(), 198u);
    EXPECT_EQ(run.Marked.back(), 200);
    // The window ends with the last line, the pointer on V200.
    EXPECT_EQ(PointerCell(), std::make_pair(71, 17));
    EXPECT_EQ(ScreenRowText(17).substr(60, 20), " #V199     #V200    ");
    EXPECT_EQ(ScreenRowText(7).substr(0, 10), " #V113    ");
    EXPECT_EQ(ScreenRowText(19).substr(0, 28), "Variables 113 to 200 of 200.");
    EXPECT_EQ(ScreenRowText(21).substr(0, 3), "Use");
    EXPECT_EQ(ScreenRowText(23).substr(0, 9), "    <ESC>");
    EXPECT_EQ(ScreenRowText(24).substr(0, 16), "Data OK? (Y/N) Y");

    // Back up to the top: the first lines come back with their marks.
    StartMenuScreen();
    const MenuRun back = RunMenu(Repeat(KDown, 25) + " " + Repeat(KUp, 24) + "\x1bY");
    EXPECT_EQ(back.Marked, std::vector<int>{193});
    EXPECT_EQ(back.Beeps, 1); // Down from 193: 201 is beyond the grid
    EXPECT_EQ(PointerCell(), std::make_pair(1, 7));
    EXPECT_EQ(ScreenRowText(7).substr(0, 20), "  V1        V2      ");
    EXPECT_EQ(ScreenRowText(19).substr(0, 25), "Variables 1 to 88 of 200.");
}

// ----------------------------------------------------------------- batch mode

struct BatchTest : ::testing::Test {
    std::string Folder;
    void SetUp() override
    {
        StartMenuScreen();
        char pattern[] = "/tmp/riskfit-batch-XXXXXX";
        Folder = mkdtemp(pattern);
        SetFixedClock(ClockReading{1990, 3, 15, 9, 5, 3, 7});
    }
    void TearDown() override { SetFixedClock(ClockReading{0, 0, 0, 0, 0, 0, 0}); }
    static std::string Text(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Reads what the run left of the keys; returns how many it took.
    static long Drain(std::size_t queued)
    {
        const std::size_t left = PlatformPendingKeys();
        while (PlatformPendingKeys() > 0)
            ReadKeyCode();
        return static_cast<long>(queued - left);
    }
};

void KidneyData(std::unique_ptr<FitData>& data)
{
    data = std::make_unique<FitData>(ReadNumbers(std::string(RISKFIT_SOURCE_DIR) + "/examples/KIDNEY.DAT", 6), 2, 3, 1);
    const char* names[] = {"ID", "TIME", "STATUS", "AGE", "SEX", "DISEASE"};
    for (int v = 1; v <= 6; ++v)
        VariableNames[v] = names[v - 1];
    Title = "KIDNEY INFECTIONS";
    ProgramBanner = "RISKFIT test build";
    DataFileName = "KIDNEY.DAT";
    SetFactor(6, Baseline, {1, 2, 3});
    MissingValue[4] = 69; // two records of age 69 left out of the models with AGE
}

TEST_F(BatchTest, EachModelEqualsTheSameModelFittedFromItemOne)
{
    std::unique_ptr<FitData> data;
    KidneyData(data);
    // Main effects AGE and SEX, control DISEASE.
    const std::string keys = Repeat(KRight, 3) + " " + KRight + " \x1bY" + Repeat(KRight, 5) + " \x1bY";
    PlatformQueueKeys(keys);
    OutputDestination = Folder + "/BATCH.TXT";
    PageNumber = 0;
    OpenReport();
    RunBatchMode();
    CloseReport();
    EXPECT_EQ(PlatformPendingKeys(), 0u);
    EXPECT_EQ(RecordCount, 76);
    // The last model stays for "2 - Add variables to current model".
    ASSERT_EQ(TermTable.TermCount, 2);
    EXPECT_EQ(TermTable.Terms[1].FirstVariable, 5);
    EXPECT_EQ(TermTable.Terms[2].FirstVariable, 6);
    EXPECT_EQ(TermTable.AddingTerms, 0);

    // The same two models from item 1, to a file of their own.
    OutputDestination = Folder + "/ITEM1.TXT";
    PageNumber = 0;
    PlatformQueueKeys(std::string(10, 'x'));
    for (int main : {4, 5}) {
        SetModel({{main, 0}, {6, 0}});
        OpenReport();
        const int16_t saved = PrepareFit();
        FitModel(true);
        CloseReport();
        RecordCount = saved;
    }
    EXPECT_EQ(Drain(10), 4); // two screen pages each
    const std::string batch = Text(Folder + "/BATCH.TXT");
    EXPECT_EQ(batch, Text(Folder + "/ITEM1.TXT"));

    std::ifstream golden(std::string(RISKFIT_SOURCE_DIR) + "/tests/modelbuilding/golden/batch_report.txt", std::ios::binary);
    std::ostringstream expected;
    expected << golden.rdbuf();
    EXPECT_EQ(batch, expected.str());
}

TEST_F(BatchTest, NoMainEffectEndsAfterTheFirstMenu)
{
    std::unique_ptr<FitData> data;
    KidneyData(data);
    PlatformQueueKeys("\x1bY");
    OutputDestination = "CON";
    RunBatchMode();
    EXPECT_EQ(PlatformPendingKeys(), 0u);
    EXPECT_EQ(ScreenRowText(4).substr(0, 31), "DEFINE INDIVIDUAL MAIN EFFECTS.");
    EXPECT_EQ(TermTable.TermCount, 0);
}

// Time (1..40), status and covariates 3..variables, uniform on [0, 1).
std::vector<std::vector<float>> RandomRows(int variables)
{
    std::vector<std::vector<float>> rows;
    uint64_t seed = 7;
    for (int r = 0; r < 120; ++r) {
        std::vector<float> row = {static_cast<float>(r % 40 + 1), r % 3 != 0 ? 1.0f : 0.0f};
        for (int v = 3; v <= variables; ++v) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            row.push_back(static_cast<float>(seed >> 40) / 16777216.0f);
        }
        rows.push_back(row);
    }
    return rows;
}

TEST_F(BatchTest, ModelOfTooManyParametersIsRefused)
{
    // Eight design variables of nine categories: 64 parameters.
    FitData data(RandomRows(10), 1, 2, 1);
    for (int v = 3; v <= 10; ++v)
        SetFactor(v, Preceding, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f});
    SetModel({{3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}, {10, 0}});
    OutputDestination = "CON";
    PlatformQueueKeys("x");
    const long beeps = ToneCount();
    OpenReport();
    FitBatchModel();
    CloseReport();
    EXPECT_EQ(PlatformPendingKeys(), 0u);
    EXPECT_EQ(ToneCount() - beeps, 1);
    const std::string screen = ScreenText();
    EXPECT_NE(screen.find("V3 V4 V5 V6 V7 V8 V9 V10\n\nNUMBER OF PARAMETERS IS GT 60"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("CYCLE"), std::string::npos);
}

TEST_F(BatchTest, ModelsOfTooManyTermsAreRefusedAndTheBatchGoesOn)
{
    // Time, status and 61 covariates. Main effects V3 and V4, controls V4..V63:
    // V3's model has 61 terms, V4's 60.
    FitData data(RandomRows(63), 1, 2, 1);
    const std::string keys = Repeat(KRight, 2) + " " + KRight + " \x1bY" + Repeat(KRight, 3) +
                             Repeat(" " + KRight, 60) + "\x1bY";
    PlatformQueueKeys(keys);
    OutputDestination = Folder + "/WIDE.TXT";
    PageNumber = 0;
    OpenReport();
    RunBatchMode();
    CloseReport();
    EXPECT_EQ(PlatformPendingKeys(), 0u);
    const std::string report = Text(Folder + "/WIDE.TXT");
    std::string refused = "\n\nV3 ";
    for (int v = 4; v <= 63; ++v)
        refused += "V" + std::to_string(v) + " ";
    refused += "\n\nNUMBER OF PARAMETERS IS GT 60\n";
    EXPECT_NE(report.find(refused), std::string::npos) << report;
    EXPECT_EQ(report.find("NUMBER OF PARAMETERS IS GT 60"), report.rfind("NUMBER OF PARAMETERS IS GT 60"));
    // V4's model of 60 terms is fitted after it.
    EXPECT_GT(report.find("LOG-LIKELIHOOD (CYCLE  1)"), report.find(refused));
    EXPECT_EQ(TermTable.TermCount, 60);
    EXPECT_EQ(ParameterLayout.ParameterCount, 60);
}

} // namespace
