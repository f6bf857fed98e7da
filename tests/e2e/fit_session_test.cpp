/*
 * Runs whole sessions of the real program on typed keys and judges them by their exit status,
 * screens and report files. KidneyStartKeys answers the questions up to the main menu, and a test
 * adds the menu choices it is about. The keys are one string that waits for no prompt, so a
 * question added to or removed from the program shifts the meaning of the keys after it.
 */
#include <gtest/gtest.h>

#include "harness.h"

namespace {

// The empty answer after the data file is for the dictionary; without one the program asks for the
// six variable names. The destination comes last so that each test can choose it: S for the
// screen, or F, a file name and a return.
std::string KidneyStartKeys(const std::string& destinationKeys)
{
    return "KIDNEY.DAT\r\r6\rID\rTIME\rSTATUS\rAGE\rSEX\rDISEASE\rY"
           "TIME\rSTATUS\r1\rKidney infections\r" +
           destinationKeys;
}

// Kidney data, AGE and SEX: coxph(ties = "breslow") gives SEX -0.820995, se 0.298720,
// log-likelihoods -188.1551 and -184.6571, score test 8.2802.
TEST(FitSession, FitFromTheMenuWritesTheReportFile)
{
    const SessionResult run = RunSession(KidneyStartKeys("FOUT.TXT\r") + "1\rAGE SEX\rxx13\rN");
    ASSERT_EQ(run.ExitStatus, 0) << run.Errors << run.Output;
    const std::string report = run.FileText("OUT.TXT");
    ASSERT_FALSE(report.empty()) << run.Output;

    EXPECT_EQ(report.substr(0, 3), "\f\x0f\n");
    EXPECT_NE(report.find("TITLE : KIDNEY INFECTIONS"), std::string::npos);
    EXPECT_NE(LineWith(report, "RISKFIT - MULTIVARIATE SURVIVAL DATA ANALYSIS  -  ").find("Page   1"), std::string::npos);
    const std::string sexRow = LineWith(report, "    SEX ");
    // These are the reference values rounded to four decimals: -0.820995 gives -0.8210 and
    // 0.298720 gives 0.2987.
    EXPECT_NE(sexRow.find("     -0.8210      0.2987"), std::string::npos) << sexRow;
    EXPECT_NE(report.find("LOG-LIKELIHOOD (CYCLE  1) =    -188.1551\n"), std::string::npos);
    EXPECT_NE(report.find("-184.6571\n"), std::string::npos);
    EXPECT_NE(LineWith(report, "SCORE      ").find("8.2802"), std::string::npos);
    EXPECT_NE(report.find("RECORDS IN ANALYSIS .........              76\n"), std::string::npos);
    // Apart from printable ASCII a report may hold only newlines, form feeds and the byte 0x0f, so
    // a stray tab or carriage return fails. The failure shows the character's code because the
    // character itself may not be visible.
    for (char c : report)
        EXPECT_TRUE(c == '\n' || c == '\f' || c == '\x0f' || (c >= ' ' && c <= '~')) << int(c);

    // The screen pages were shown as well: the cycle display and page 3.
    EXPECT_NE(run.ScreenWith("CYCLE    LOG-LIKELIHOOD").find("AGE SEX"), std::string::npos) << run.Output;
    EXPECT_FALSE(run.ScreenWith("-2*MAXIMIZED LOG-LIKELIHOOD=").empty()) << run.Output;
}

TEST(FitSession, AddingVariablesTestsTheAddition)
{
    const SessionResult run = RunSession(KidneyStartKeys("FOUT.TXT\r") + "1\rAGE\rxx2\rSEX\rxx13\rN");
    ASSERT_EQ(run.ExitStatus, 0) << run.Errors;
    const std::string report = run.FileText("OUT.TXT");
    // The second report carries a third test line naming the added term.
    const auto second = report.find("Page   2");
    ASSERT_NE(second, std::string::npos) << report;
    const std::string addition = report.substr(second);
    // The same label stands on more than one line. Searching again from one character past the
    // first hit reaches the next one, the test of the added term.
    std::string::size_type first = addition.find("LIKELIHOOD RATIO     ");
    ASSERT_NE(first, std::string::npos);
    const std::string third = LineWith(addition.substr(first + 1), "LIKELIHOOD RATIO     ");
    EXPECT_NE(third.find("      1"), std::string::npos) << third;
    EXPECT_EQ(third.substr(third.size() - 9), "      SEX") << third;
}

TEST(FitSession, ModelErrorsAreShownAndDropTheModel)
{
    // One unknown name drops the whole model, AGE included, so item 2 finds nothing to add to. The
    // x after each message answers its pause.
    const SessionResult run = RunSession(KidneyStartKeys("S") + "1\rAGE NOSUCH\rx2\rx13\rN");
    ASSERT_EQ(run.ExitStatus, 0) << run.Errors;
    const std::string screen = run.ScreenWith("VARIABLE NOSUCH NOT IN DATA LIST");
    EXPECT_NE(screen.find("Press any key to continue..."), std::string::npos) << run.Output;
    EXPECT_FALSE(run.ScreenWith("No model has been specified.").empty()) << run.Output;
}

TEST(FitSession, NewDataSetKeepsThePageCount)
{
    // Item 12 goes through the start questions again within the same run, so the page number
    // carries on at 2 although the second report goes to a new file.
    const SessionResult run = RunSession(KidneyStartKeys("FOUT.TXT\r") + "1\rAGE\rxx" + "12\r" +
                                         KidneyStartKeys("FSECOND.TXT\r") + "1\rSEX\rxx13\rN");
    ASSERT_EQ(run.ExitStatus, 0) << run.Errors;
    const std::string second = run.FileText("SECOND.TXT");
    EXPECT_EQ(second.find("VARIABLES PRESENT IN FILE"), std::string::npos) << "title block only once per run";
    EXPECT_NE(LineWith(second, "RISKFIT - MULTIVARIATE SURVIVAL DATA ANALYSIS  -  ").find("Page   2"), std::string::npos)
        << second;
}

TEST(FitSession, BothBuildsNameTheirArithmetic)
{
    const SessionResult plain = RunSession(KidneyStartKeys("FOUT.TXT\r") + "1\rAGE\rxx13\rN");
    EXPECT_NE(plain.FileText("OUT.TXT").find("Program ............ RISKFIT (WITHOUT COPROCESSOR SUPPORT)\n"),
              std::string::npos);
    const SessionResult x87 = RunSession(KidneyStartKeys("FOUT.TXT\r") + "1\rAGE\rxx13\rN", {}, RISKFIT87_BINARY);
    EXPECT_NE(x87.FileText("OUT.TXT").find("Program ............ RISKFIT (WITH 80387 SUPPORT)\n"), std::string::npos);
    // Both arithmetics give the same report numbers.
    const auto table = [](const std::string& report) { return report.substr(report.find("CUTPOINT")); };
    const std::string a = table(plain.FileText("OUT.TXT")), b = table(x87.FileText("OUT.TXT"));
    // Both tables are cut off at the processing time, which varies from run to run.
    EXPECT_EQ(a.substr(0, a.find("PROC. TIME")), b.substr(0, b.find("PROC. TIME")));
}

} // namespace

namespace {

TEST(FitSession, ScreenDestinationEndsWithAMorePrompt)
{
    // Three pages, each closed by a key, and no report file.
    const SessionResult run = RunSession(KidneyStartKeys("S") + "1\rAGE\rxxx13\rN");
    ASSERT_EQ(run.ExitStatus, 0) << run.Errors;
    const std::string page3 = run.ScreenWith("-2*MAXIMIZED LOG-LIKELIHOOD=");
    // The prompt is the top line of the page and ends in column 75, after 71 spaces.
    EXPECT_EQ(page3.substr(0, page3.find('\n')), std::string(66, ' ') + "     MORE") << page3;
    EXPECT_NE(run.ScreenWith("Enter choice? 13").find("Do you want to exit only temporarily?"), std::string::npos);
}

TEST(FitSession, NewDataSetWithTooLargeALastGroupStops)
{
    std::filesystem::path dir = NewWorkDir();
    {
        // The inner block closes the file, so its text is written out before the session opens it.
        std::ofstream data(dir / "WIDE.DAT");
        data << "1 5 1 0\n";
        // Records 2 to 72 share time 1 and make a group of 71, one over the limit of 70.
        for (int r = 2; r <= 72; ++r)
            data << r << " 1 0 " << r % 3 << "\n"; // 71 censored before the only event
    }
    // The kidney data loads first, so it is the second data set of the run that meets the limit.
    // The program still exits with status 0.
    const SessionResult run = RunSession(KidneyStartKeys("S") + "12\r" +
                                             "WIDE.DAT\r\r4\rID\rTIME\rSTATUS\rX\rYTIME\rSTATUS\r1\r\rS",
                                         dir);
    EXPECT_EQ(run.ExitStatus, 0) << run.Errors;
    const std::string last = run.Screens.back();
    EXPECT_NE(last.find("\nStratum size too big! -- Max. value = 70\nProgram not executable\n"), std::string::npos)
        << last;
}

} // namespace
