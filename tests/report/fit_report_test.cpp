// The fitted-model report, screen pages and wide table, against texts typed
// by hand in golden/. Screens are read back from the screen model; a page
// that ends in a MORE prompt is caught by running out of keys there, in a
// death test whose exit action saves the screen.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "data/data_set.h"
#include "estimation/fit_state.h"
#include "model/model_terms.h"
#include "platform/platform.h"
#include "console/console.h"
#include "console/program_parameters.h"
#include "console/report.h"
#include "report_capture.h"

// Defined with the report; not part of the estimation interface.
std::string RatioText(double value);

namespace {

using namespace report_capture;

const std::string MoreRow = std::string(66, ' ') + "     MORE";

void SetParameter(int k, const char* cutpoint, const char* term, uint8_t kind, double coefficient, double variance)
{
    ParameterLayout.CutpointLabel[k] = cutpoint;
    ParameterLayout.TermLabel[k] = term;
    ParameterLayout.ParameterKind[k] = kind;
    Coefficients[k] = coefficient;
    InformationMatrix[PackedIndex(k, k)] = variance;
}

void SetTerm(int t, uint8_t first, uint8_t second, uint8_t kind)
{
    TermTable.Terms[t] = ModelTerm{first, second, kind};
}

void SetUpDataSet()
{
    static bool started = false;
    if (!started) {
        PlatformStartScripted("");
        started = true;
    }
    for (int c = 0; c < 256; ++c)
        ColourMap[c] = static_cast<uint8_t>(c);
    VariableCount = 6;
    const char* names[] = {"", "TIME", "STATUS", "AGE", "SEX", "RACE", "WEIGHT"};
    for (int v = 0; v <= 6; ++v)
        VariableNames[v] = names[v];
    TimeVariable = 1;
    CensorVariable = 2;
    ResponseValue = 1.0f;
    Title = "KIDNEY TRIAL 1990";
    DataFileName = "KIDNEY.DAT";
    DictionaryFileName.clear();
    ProgramBanner = "RISKFIT test build";
    SetDefaultProgramParameters();
    SetFixedClock(ClockReading{1990, 3, 15, 9, 5, 3, 7});
    TermTable = TermTableState{};
    ParameterLayout = ParameterLayoutState{};
    for (double& value : InformationMatrix)
        value = 0.5; // covariances: the report reads only the diagonal
    ConsoleClearScreen();
}

// A new model with one parameter of every kind, fitted in 4 cycles.
void SetUpMainFit()
{
    SetUpDataSet();
    SetTerm(1, 3, 0, Continuous);
    SetTerm(2, 4, 0, Factor);
    SetTerm(3, 5, 0, Factor);
    SetTerm(4, 3, 4, ContinuousByFactor);
    SetTerm(5, 3, 6, ContinuousByContinuous);
    TermTable.TermCount = 5;
    ParameterLayout.ParameterCount = 6;
    SetParameter(1, "SINGLE", "AGE", Plain, 0.0345, 0.0001);
    SetParameter(2, "      1.00", "SEX(2)", BaselineDummy, -7.6009, 0.25);
    SetParameter(3, "      1.00", "RACE(2)", PrecedingDummy, 0.6931, 0.04);
    SetParameter(4, "      2.00", "RACE(3)", PrecedingDummy, 500.0, 90000.0);
    SetParameter(5, "INTER.", "AGE*SEX(2)", InteractionDummy, -0.25, 0.0625);
    SetParameter(6, "SINGLE", "AGE*WEIGHT", Plain, -6.9077, 1.0);
    InitialLogLikelihood = -180.1234;
    PreviousLikelihoodRatio = 0.0;
    PreviousParameterCount = 0;
    RecordCount = 76;
    PageNumber = 0;
}
void RunMainFit(bool showReport) { ReportFit(showReport, 1000, 3500, -170.5678, 21.4567, 4); }

// Two terms added to AGE SEX at the 90% level; stopped by the iteration
// limit, with a likelihood below the initial one.
void SetUpAdditionFit()
{
    SetUpDataSet();
    ProgramParameters.ConfidenceLevel = 90;
    ProgramParameters.ConfidenceZ = 1.645;
    SetTerm(1, 3, 0, Continuous);
    SetTerm(2, 4, 0, Factor);
    SetTerm(3, 3, 4, ContinuousByFactor);
    SetTerm(4, 3, 3, ContinuousByContinuous);
    TermTable.TermCount = 4;
    TermTable.AddingTerms = 1;
    TermTable.PreviousTermCount = 2;
    ParameterLayout.ParameterCount = 4;
    SetParameter(1, "SINGLE", "AGE", Plain, 0.0123, 0.000144);
    SetParameter(2, "      1.00", "SEX(2)", BaselineDummy, -900.0, 40000.0);
    SetParameter(3, "INTER.", "AGE*SEX(2)", InteractionDummy, 1.5, 0.36);
    SetParameter(4, "SINGLE", "AGE*AGE", Plain, 0.0005, 0.0004);
    InitialLogLikelihood = -95.5;
    PreviousLikelihoodRatio = 5.0;
    PreviousParameterCount = 2;
    RecordCount = 40;
    PageNumber = 3;
}
// Across midnight: the clock restarts at 0.
void RunAdditionFit(bool showReport) { ReportFit(showReport, 86399000, 500, -97.0, 4.25, 15); }

// Runs a report in a child that ends at the MORE prompt after `keys` keys;
// returns the screen it showed there.
template <typename Setup, typename Run>
std::string ScreenAtPrompt(Setup setUp, Run run, const std::string& destination, int keys)
{
    setUp();
    OutputDestination = destination;
    return ScreenAtKeyWait(
        [&] {
            OpenReport();
            run(true);
        },
        keys);
}

TEST(FitReportTest, ScreenPagesAndWideTableOfANewModel)
{
    EXPECT_EQ(ScreenAtPrompt(SetUpMainFit, RunMainFit, NewReportName(), 0), Golden("main_page1.txt"));
    EXPECT_EQ(ScreenAtPrompt(SetUpMainFit, RunMainFit, NewReportName(), 1), Golden("main_page2.txt"));

    SetUpMainFit();
    OutputDestination = NewReportName();
    PlatformQueueKeys("  ");
    OpenReport();
    RunMainFit(true);
    CloseReport();
    EXPECT_EQ(PlatformPendingKeys(), 0u);
    EXPECT_EQ(ScreenPage(), Golden("main_page3.txt")); // no final prompt for a file
    EXPECT_EQ(ReadWhole(OutputDestination), Golden("main_report.txt"));
    EXPECT_NEAR(PreviousLikelihoodRatio, 19.1112, 1e-9);
    EXPECT_EQ(PageNumber, 1);
}

TEST(FitReportTest, ConsoleDestinationEndsWithAPromptAndWritesNoTable)
{
    EXPECT_EQ(ScreenAtPrompt(SetUpAdditionFit, RunAdditionFit, "CON", 2), MoreRow + Golden("addition_page3.txt"));

    SetUpAdditionFit();
    OutputDestination = "CON";
    PlatformQueueKeys("   ");
    OpenReport();
    RunAdditionFit(true);
    CloseReport();
    EXPECT_EQ(PlatformPendingKeys(), 0u);
    EXPECT_EQ(PageNumber, 3);
    EXPECT_NEAR(PreviousLikelihoodRatio, -3.0, 1e-9);
}

TEST(FitReportTest, BatchFitToAFileWritesOnlyTheTable)
{
    SetUpAdditionFit();
    WriteAt("MENU SCREEN", 1, 5);
    const std::string before = ScreenText();
    OutputDestination = NewReportName();
    OpenReport();
    RunAdditionFit(false); // would end the test program at a prompt
    CloseReport();
    EXPECT_EQ(ScreenText(), before);
    // A later page of the run: no title block, the page number runs on.
    EXPECT_EQ(ReadWhole(OutputDestination), Golden("addition_report.txt"));
}

// The lines of a report file that begin with the given text.
std::string LinesStarting(const std::string& text, const std::string& start)
{
    std::istringstream in(text);
    std::string line, found;
    while (std::getline(in, line))
        if (line.compare(0, start.size(), start) == 0)
            found += line + "\n";
    return found;
}

TEST(FitReportTest, TestLinesPrintTheChiSquareCodes)
{
    struct Case {
        const char* Name;
        int Parameters;
        bool Adding;
        const char* Expected; // the SCORE and LIKELIHOOD RATIO lines
    };
    const Case cases[] = {
        {"more than 30 parameters", 31, false,
         "SCORE                     12.0000     31    -2.0000\n"
         "LIKELIHOOD RATIO          20.0000     31    -2.0000\n"},
        {"an addition of no parameter", 2, true,
         "SCORE                     12.0000      2     0.0025\n"
         "LIKELIHOOD RATIO          20.0000      2     0.0000\n"
         "LIKELIHOOD RATIO          15.0000      0    -1.0000\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SetUpDataSet();
        ParameterLayout.ParameterCount = static_cast<int16_t>(c.Parameters);
        for (int k = 1; k <= c.Parameters; ++k)
            SetParameter(k, "SINGLE", "AGE", Plain, 0.1, 1.0);
        SetTerm(1, 3, 0, Continuous);
        TermTable.TermCount = 1;
        TermTable.AddingTerms = c.Adding ? 1 : 0;
        TermTable.PreviousTermCount = 1;
        PreviousParameterCount = static_cast<int16_t>(c.Parameters);
        PreviousLikelihoodRatio = 5.0;
        InitialLogLikelihood = -50.0;
        PageNumber = 5;
        OutputDestination = NewReportName();
        OpenReport();
        ReportFit(false, 0, 0, -40.0, 12.0, 3);
        CloseReport();
        const std::string report = ReadWhole(OutputDestination);
        EXPECT_EQ(LinesStarting(report, "SCORE") + LinesStarting(report, "LIKELIHOOD RATIO"), c.Expected);
    }
}

// The report file of a fit of the parameters set, to a file only.
std::string WideTableOfAFit()
{
    PageNumber = 5;
    OutputDestination = NewReportName();
    OpenReport();
    ReportFit(false, 0, 0, -40.0, 12.0, 3);
    CloseReport();
    return ReadWhole(OutputDestination);
}

TEST(FitReportTest, RelativeRiskBeyondTheExponentialPrintsNotDetermined)
{
    SetUpDataSet();
    ParameterLayout.ParameterCount = 1;
    SetParameter(1, "SINGLE", "AGE", Plain, 710.0, 1.0);
    SetTerm(1, 3, 0, Continuous);
    TermTable.TermCount = 1;
    const std::string row = LinesStarting(WideTableOfAFit(), "      SINGLE");
    ASSERT_GE(row.size(), 90u);
    EXPECT_EQ(row.substr(78, 12), "          ND");
    for (const char* bad : {"nan", "NAN", "inf", "INF"})
        EXPECT_EQ(row.find(bad), std::string::npos) << row;
}

// A relative risk of 10884982.300 would fill its 12 columns and touch the
// P-value before it: it is written in the scientific form, one blank first.
// A coefficient whose 4 decimals would fill its field goes the same way.
TEST(FitReportTest, ValuesThatWouldFillTheirFieldsKeepABlankBeforeThem)
{
    SetUpDataSet();
    ParameterLayout.ParameterCount = 2;
    const double b = std::log(10884982.3);
    SetParameter(1, "SINGLE", "AGE", Plain, b, std::pow(b / 0.05731, 2)); // z 0.0573, P 0.9543
    SetParameter(2, "SINGLE", "SEX", Plain, 1234567.89, 1.0);
    SetTerm(1, 3, 0, Continuous);
    SetTerm(2, 4, 0, Continuous);
    TermTable.TermCount = 2;
    const std::string report = WideTableOfAFit();
    const std::string age = LinesStarting(report, "      SINGLE               AGE");
    ASSERT_GE(age.size(), 90u) << report;
    EXPECT_EQ(age.substr(66, 24), "      0.9543 1.088E+0007") << age;
    const std::string sex = LinesStarting(report, "      SINGLE               SEX");
    ASSERT_GE(sex.size(), 42u) << report;
    EXPECT_EQ(sex.substr(30, 12), " 1.23457E+06") << sex;
}

TEST(FitReportTest, RatioFormat)
{
    const struct {
        double Value;
        const char* Text;
    } cases[] = {
        {0.00012346, " 1.235E-0004"}, {0.0, " 0.000E+0000"},     {0.0005, " 5.000E-0004"},
        {0.001, "       0.001"},      {0.000999, " 9.990E-0004"}, {0.00099996, " 1.000E-0003"},
        {1.0, "       1.000"},        {-2.5, "      -2.500"},     {9999999.999, " 9999999.999"},
        {10884982.3, " 1.088E+0007"},  {99999999.999, " 1.000E+0008"}, // 3 decimals would fill the field
        {1e8, " 1.000E+0008"},        {-0.0005, "-5.000E-0004"},  {1e300, " 1.000E+0300"},
        {4.9406564584124654e-324, " 4.941E-0324"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RatioText(c.Value), c.Text) << c.Value;
}

} // namespace
