// The layouts of the parameters menu and of the listings (dictionary,
// covariance matrix, cutpoint totals) against texts typed by hand in golden/.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "data/data_set.h"
#include "descriptive/descriptive.h"
#include "estimation/fit_state.h"
#include "model/model_terms.h"
#include "platform/platform.h"
#include "report_capture.h"
#include "startup/startup.h"
#include "tests/common/record_fixture.h"
#include "console/console.h"
#include "console/program_parameters.h"
#include "ui/main_menu.h"
#include "console/report.h"

namespace {

using namespace report_capture;

void StartScreen()
{
    static bool started = false;
    if (!started) {
        PlatformStartScripted("");
        started = true;
    }
    ScreenLines = 25;
    ConsoleSetWindow(25);
    for (int c = 0; c < 256; ++c)
        ColourMap[c] = static_cast<uint8_t>(c);
    ConsoleSetAttribute(NormalColour);
    ConsoleClearScreen();
    SetFixedClock(ClockReading{1990, 3, 15, 9, 5, 3, 7});
}

TEST(ParametersMenuLayout, ShowsTheDefaults)
{
    StartScreen();
    ResetState(true);
    OutputDestination = "CON";
    PlatformQueueKeys("x09"); // keys other than 1 to 9 are ignored
    ParametersMenu();
    EXPECT_EQ(PlatformPendingKeys(), 0u);
    EXPECT_EQ(ScreenPage(), Golden("parameters_menu.txt"));
}

// ------------------------------------------------------------ dictionary

// The time variable is grouped too: its role word hides that. WEIGHT has a
// missing value that a "single" variable does not show.
void SetUpDictionary(int variables)
{
    ResetState(true);
    VariableCount = static_cast<int16_t>(variables);
    const char* names[] = {"", "TIME", "STATUS", "AGE", "GRADE", "LONGNAME", "WEIGHT"};
    for (int v = 1; v <= variables; ++v)
        VariableNames[v] = v <= 6 ? names[v] : "X" + std::to_string(v);
    TimeVariable = 1;
    CensorVariable = 2;
    CategoryCount[1] = 3;
    MissingValue[1] = 9.0f;
    CategoryCount[4] = 3;
    ContrastKind[4] = Baseline;
    Cutpoints[4][1] = 10.0f;
    Cutpoints[4][2] = 20.0f;
    Cutpoints[4][3] = 77.0f; // a slot beyond the definition is not shown
    CategoryCount[5] = 2;     // three categories, one of them the missing code
    ContrastKind[5] = Preceding;
    Cutpoints[5][1] = 1.5f;
    Cutpoints[5][2] = 99.0f;
    MissingValue[5] = 99.0f;
    MissingValue[6] = 9.0f;
    RecordCount = 12;
    PageNumber = 7;
}

TEST(DictionaryLayout, ScreenPagesBreakAfterTwentyOneVariables)
{
    StartScreen();
    SetUpDictionary(23);
    OutputDestination = "CON";
    const auto list = [] {
        OpenReport();
        ListDictionary();
    };
    EXPECT_EQ(ScreenAtKeyWait(list, 1), Golden("dictionary_screen_page1.txt"));
    EXPECT_EQ(ScreenAtKeyWait(list, 2), Golden("dictionary_screen_page2.txt"));
    PlatformQueueKeys("abc");
    list();
    CloseReport();
    EXPECT_EQ(PlatformPendingKeys(), 0u) << "a pause first, at the break and at the end";
    EXPECT_EQ(PageNumber, 7) << "no page headers on the screen";
}

TEST(DictionaryLayout, FilePagesHoldFiftyTwoVariables)
{
    StartScreen();
    SetUpDictionary(55);
    OutputDestination = NewReportName();
    OpenReport();
    ListDictionary();
    CloseReport();
    EXPECT_EQ(PlatformPendingKeys(), 0u);
    EXPECT_EQ(ReadWhole(OutputDestination), Golden("dictionary_file.txt"));
}

// ------------------------------------------------------------ covariance

// Labels P1, P2, ...; V(i, i) = i and V(i, j) = -(i + j / 100) below.
void SetUpCovariance(int parameters)
{
    ParameterLayout = ParameterLayoutState{};
    ParameterLayout.ParameterCount = static_cast<int16_t>(parameters);
    for (int i = 1; i <= parameters; ++i) {
        ParameterLayout.TermLabel[i] = "P" + std::to_string(i);
        for (int j = 1; j <= i; ++j)
            InformationMatrix[PackedIndex(i, j)] = i == j ? i : -(i + j / 100.0);
    }
}

TEST(CovarianceLayout, ScreenBlocksOfFiveWithABreakPastLine24)
{
    StartScreen();
    SetUpCovariance(18);
    OutputDestination = "CON";
    const auto list = [] {
        OpenReport();
        ListCovariance();
    };
    EXPECT_EQ(ScreenAtKeyWait(list, 0), Golden("covariance_screen_break.txt"));
    EXPECT_EQ(ScreenAtKeyWait(list, 1), Golden("covariance_screen_block1_end.txt"));
    EXPECT_EQ(ScreenAtKeyWait(list, 2), Golden("covariance_screen_block2.txt"));
    // Blocks 1-5, 6-10, 11-15, 16-18: one break inside the first, a pause
    // before each later block, one at the end.
    PlatformQueueKeys("12345");
    list();
    CloseReport();
    EXPECT_EQ(PlatformPendingKeys(), 0u);
}

class PrintedCovariance : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartScreen();
        setenv("TMPDIR", WorkDir().c_str(), 1);
        const std::string printer = (WorkDir() / "printer").string();
        std::ofstream(printer) << "#!/bin/sh\ncp \"$1\" \"" << Printed << "\"\n";
        chmod(printer.c_str(), 0755);
        setenv("RISKFIT_PRINT_COMMAND", printer.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("RISKFIT_PRINT_COMMAND");
        unsetenv("TMPDIR");
    }
    std::string Print(int parameters, const std::string& destination)
    {
        SetUpCovariance(parameters);
        std::filesystem::remove(Printed);
        PageNumber = 2; // past the title page
        OutputDestination = destination;
        OpenReport();
        ListCovariance();
        CloseReport();
        EXPECT_EQ(PlatformPendingKeys(), 0u) << "no pause off the screen";
        return ReadWhole(destination == "PRN" ? Printed : destination);
    }
    const std::string Printed = (WorkDir() / "PRINTED").string();
};

// The listing starts a page of its own, with its header, on the printer
// and in a file alike: the page before may be another session's.
TEST_F(PrintedCovariance, OneBlockOfTenOnAPageOfItsOwn)
{
    const std::string header =
        "\x0c\x0f\nRISKFIT - MULTIVARIATE SURVIVAL DATA ANALYSIS  -   Thursday, Mar 15, 1990   09:05:03.07   Page   3\n\n";
    const std::string seven = Print(7, "PRN");
    EXPECT_EQ(seven, Golden("covariance_printer.txt"));
    EXPECT_EQ(seven.compare(0, header.size(), header), 0);
    EXPECT_EQ(Print(7, NewReportName()), seven) << "a file gets the same page";
    EXPECT_EQ(Print(5, "PRN").substr(0, header.size() + 22), header + "\n\nCOVARIANCE MATRIX \n\n");
    EXPECT_EQ(Print(0, NewReportName()), header + "\n\nCOVARIANCE MATRIX \n\n\n\n" + std::string(12, ' ') + "\n\n")
        << "before any fit: the title and an empty block";
    const std::string eleven = Print(11, NewReportName());
    EXPECT_NE(eleven.find("\n" + std::string(12, ' ') + "          P1"), std::string::npos);
    EXPECT_NE(eleven.find("         P10\n"), std::string::npos) << "the first block ends at column 10";
    EXPECT_NE(eleven.find("\n" + std::string(12, ' ') + "         P11\n"), std::string::npos);
}

// A label of 12 characters is cut to 11, and a variance whose 5 decimals
// would fill the 12 columns goes to exponent form: nothing touches.
TEST_F(PrintedCovariance, LabelsAndValuesThatWouldFillTheirFieldsKeepABlank)
{
    SetUpCovariance(2);
    ParameterLayout.TermLabel[1] = "ABCDEFGHIJKL";
    InformationMatrix[PackedIndex(1, 1)] = 123456.0;
    InformationMatrix[PackedIndex(2, 1)] = -9876.54321;
    PageNumber = 2;
    OutputDestination = NewReportName();
    OpenReport();
    ListCovariance();
    CloseReport();
    const std::string listing = ReadWhole(OutputDestination);
    EXPECT_NE(listing.find("\n" + std::string(12, ' ') + " ABCDEFGHIJK          P2\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("\n ABCDEFGHIJK 1.23456E+05\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("\n          P2 -9876.54321     2.00000\n"), std::string::npos)
        << "11 characters leave a blank: as before" << listing;
}

// -------------------------------------------------------- cutpoint totals

TEST(CutpointTotalsLayout, MissingLevelIsMarked)
{
    StartScreen();
    ResetState(true);
    // TIME STATUS GRADE AGE. GRADE: a value below 0 counts in level 1, a
    // value equal to a cut point in the level above it; the code 99 shares
    // the top level, marked as the missing one.
    RecordFixture data({{10, 1, 5, 50},  {20, 0, 15, 60}, {30, 1, 99, 70}, {40, 1, -3, 40},
                        {50, 0, 10, 55}, {60, 1, 25, 65}, {70, 0, 99, 45}, {80, 1, 20, 35}});
    const char* names[] = {"", "TIME", "STATUS", "GRADE", "AGE"};
    for (int v = 1; v <= 4; ++v)
        VariableNames[v] = names[v];
    TimeVariable = 1;
    CensorVariable = 2;
    ResponseValue = 1.0f;
    data.OrderAndGroup();
    CategoryCount[3] = 2;
    ContrastKind[3] = Baseline;
    Cutpoints[3][1] = 10.0f;
    Cutpoints[3][2] = 20.0f;
    MissingValue[3] = 99.0f;
    PageNumber = 2;
    OutputDestination = NewReportName();
    PlatformQueueKeys("grade time age\r");
    OpenReport();
    CutpointTotals();
    CloseReport();
    EXPECT_EQ(PlatformPendingKeys(), 0u);
    EXPECT_EQ(ReadWhole(OutputDestination), Golden("cutpoint_totals.txt"));
}

} // namespace
