// Main-menu items 6, 7 and 8 in whole sessions of the real program, with the
// fits that follow them, and the README's walk-through as it is printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <regex>

#include "harness.h"

namespace {

int Count(const std::string& text, const std::string& needle)
{
    int n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

// No number the program printed is "nan" or "inf", in any case.
void ExpectFiniteNumbers(const std::string& text)
{
    std::string lower = text;
    // The unsigned char parameter matters: tolower is undefined for a negative char.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // A letter on either side rules a match out, so INFORMATION in a printed error message does
    // not count as "inf".
    EXPECT_FALSE(std::regex_search(lower, std::regex("(^|[^a-z])(nan|inf)([^a-z]|$)"))) << text;
}

// The Stanford data has 184 records, and 27 of them carry the code 99 in T5; a fit that leaves
// those out counts 157.
const std::string Records157 = "RECORDS IN ANALYSIS .........             157\n";
const std::string Records184 = "RECORDS IN ANALYSIS .........             184\n";

TEST(DataMenu, DummyVariablesGoIntoTheNextModel)
{
    // The coding scheme is a single key, so the return after it answers the repeated name prompt
    // and leaves item 6. The 1 that follows is then the menu's fit.
    const SessionResult run = RunSession(StanfordStartKeys("FOUT.TXT\r") + "6\rT5\r3\r1\r2\r2\r"
                                                                               "1\rAGE T5\rxxx13\rN");
    ASSERT_EQ(run.ExitStatus, 0) << run.Errors;
    const std::string dialogue = run.ScreenWith("Variable to be factored?");
    EXPECT_NE(dialogue.find("Variable to be factored?  (c/r to quit) T5\n\nWARNING : This variable has 39 levels.\n\n"
                            "Number of categories? 3\nEnter cutpoints 1?  1\nEnter cutpoints 2?  2\n\n"
                            "Select coding scheme (1=baseline, 2=preceding)? 2\n\n"
                            "Variable to be factored?  (c/r to quit)"),
              std::string::npos)
        << dialogue;
    const std::string report = run.FileText("OUT.TXT");
    // The code 99 is not declared: it falls in the top category.
    EXPECT_NE(report.find(Records184), std::string::npos) << report;
    EXPECT_NE(LineWith(report, "T5(2)").find("      1.00             T5(2)"), std::string::npos) << report;
    EXPECT_NE(LineWith(report, "T5(3)").find("PRECEDING"), std::string::npos) << report;
}

TEST(DataMenu, RefusedDummyVariableNamesItsEmptyCategory)
{
    // AGES is refused and the name asked for again. AGE is then cut at 30 and 80, which leaves the
    // third level empty, and the message names that level by its cut point, 80. The refusal comes
    // before the coding question, so the next return already leaves item 6.
    const SessionResult run = RunSession(StanfordStartKeys() + "6\rAGES\rAGE\r3\r30\r80\r\r13\rN");
    ASSERT_EQ(run.ExitStatus, 0) << run.Errors;
    const std::string dialogue = run.ScreenWith("Design variables disallowed.");
    EXPECT_NE(dialogue.find("(c/r to quit) AGES    Variable not found.\n"), std::string::npos) << dialogue;
    EXPECT_NE(dialogue.find("\n\n\nNo observation at level     80.00000. Design variables disallowed.\n"),
              std::string::npos)
        << dialogue;
}

TEST(DataMenu, MissingCodeLeavesRecordsOutOfTheFitsThatUseIt)
{
    // Y and N are single keys without a return. The session declares 99 as missing, fits AGE T5,
    // fits AGE, tries an unknown name, answers N for T5 and fits T5 alone. The three fits should
    // count 157, 184 and 184 records.
    const SessionResult run = RunSession(StanfordStartKeys("FOUT.TXT\r") + "7\rT5\rY1\rAGE T5\rxxx1\rAGE\rxxx"
                                                                               "7\rNOSUCH\rx7\rT5\rN1\rT5\rxxx13\rN");
    ASSERT_EQ(run.ExitStatus, 0) << run.Errors;
    EXPECT_NE(run.Output.find("Enter variable name? T5\nDefine missing value as     99.000? (Y/N) Y"),
              std::string::npos)
        << run.Output;
    EXPECT_NE(run.ScreenWith("NOT IN DATA LIST").find("Enter variable name? NOSUCH   NOT IN DATA LIST"),
              std::string::npos);
    const std::string report = run.FileText("OUT.TXT");
    const auto second = report.find(Records157);
    ASSERT_NE(second, std::string::npos) << report;
    // The next fit counts every record again, and so does a fit after "N".
    const auto third = report.find(Records184, second);
    ASSERT_NE(third, std::string::npos) << report;
    // Starting one past the previous hit keeps the second fit's line from being found twice.
    EXPECT_NE(report.find(Records184, third + 1), std::string::npos) << report;
}

TEST(DataMenu, SelectionNarrowsAndDropsTheModel)
{
    // Each selection takes a variable, a value and a relation given as one key, then a key for the
    // pause. Item 2 comes between the two selections to show that the first one dropped the AGE
    // model fitted just before it.
    const SessionResult run = RunSession(StanfordStartKeys("FOUT.TXT\r") + "1\rAGE\rxxx8\rAGE\r50\r3x"
                                                                               "2\rx8\rSTATUS\r1\r1x1\rAGE\rxxx13\rN");
    ASSERT_EQ(run.ExitStatus, 0) << run.Errors;
    const std::string selection = run.ScreenWith(" records active in memory.");
    EXPECT_NE(selection.find("Select relation operand above ? 1\n"), std::string::npos) << selection;
    EXPECT_EQ(Count(run.Output, " records active in memory. Press any key to continue."), 2);
    const std::string first = LineWith(run.Output, " records active in memory.");
    const int kept = std::stoi(first);
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, 184);
    EXPECT_NE(run.ScreenWith("No model has been specified.").find("Enter choice? 2"), std::string::npos);
    const std::string report = run.FileText("OUT.TXT");
    EXPECT_NE(report.find(Records184), std::string::npos);
    // The report also holds the fit made before any selection, so rfind goes to the last count;
    // the number is the text after that line's last space.
    const std::string last = LineWith(report.substr(report.rfind("RECORDS IN ANALYSIS")), "RECORDS IN ANALYSIS");
    EXPECT_LT(std::stoi(last.substr(last.rfind(' '))), kept) << "the second selection works on the first's records";
}

TEST(DataMenu, EveryItemCopesWithNoRecordLeft)
{
    const SessionResult run =
        RunSession(StanfordStartKeys() + "8\rAGE\r1000\r3x" // nobody is that old
                                         "1\rAGE\rx"         // the fit fails, a key after the error
                                         "2\rT5\rx"
                                         "6\rT5\r3\r1\r2\r\r"
                                         "7\rAGE\rY"
                                         "8\rT5\r1\r6x"
                                         "10\rEMPTY.DIC\r"
                                         "1\rAGE T5\rx13\rN");
    ASSERT_EQ(run.ExitStatus, 0) << run.Errors;
    EXPECT_EQ(Count(run.Output, "\n0 records active in memory. Press any key to continue."), 2) << run.Output;
    // One failure each for AGE, for T5 added to it and for the last AGE T5. Item 2 got as far as a
    // fit, so a fit that fails in this way still leaves a model to add to.
    EXPECT_EQ(Count(run.Output, "INFORMATION MATRIX ERROR"), 3) << run.Output;
    EXPECT_NE(run.ScreenWith("Design variables disallowed.").find("This variable has 0 distinct levels:"),
              std::string::npos)
        << run.Output;
    EXPECT_NE(run.Output.find("Define missing value as      0.000? (Y/N) Y"), std::string::npos);
    ExpectFiniteNumbers(run.Output);
}

TEST(DataMenu, SavedDummyVariablesGiveTheSameFitAtTheNextStart)
{
    const std::string kidney = "KIDNEY.DAT\r";
    const std::string keyVariables = "TIME\rSTATUS\r1\rKIDNEY\r";
    const SessionResult first =
        RunSession(kidney + "\r6\rID\rTIME\rSTATUS\rAGE\rSEX\rDISEASE\rY" + keyVariables +
                   "FFIRST.TXT\r6\rDISEASE\r4\r1\r2\r3\r2\r10\rKIDNEY.DIC\r1\rAGE DISEASE\rxxx13\rN");
    ASSERT_EQ(first.ExitStatus, 0) << first.Errors;
    // This session runs in the first one's folder, where KIDNEY.DIC was saved. The dictionary's
    // name replaces the typed variable names and item 6 is not used, so the levels of DISEASE can
    // only come from the saved file.
    const SessionResult second =
        RunSession(kidney + "KIDNEY.DIC\r" + keyVariables + "FSECOND.TXT\r1\rAGE DISEASE\rxxx13\rN", first.WorkDir);
    ASSERT_EQ(second.ExitStatus, 0) << second.Errors;
    // Keeps the part from the column headings up to the processing time, which differs between
    // runs. A report without the headings gives an empty string, and the DISEASE(4) checks below
    // fail on that, so two empty tables cannot pass as equal.
    const auto table = [](const std::string& report) {
        const auto from = report.find("CUTPOINT");
        return from == std::string::npos ? std::string() : report.substr(from, report.find("PROC. TIME") - from);
    };
    const std::string expected = table(first.FileText("FIRST.TXT"));
    EXPECT_NE(LineWith(expected, "DISEASE(4)").find("        3.00        DISEASE(4)"), std::string::npos) << expected;
    EXPECT_NE(LineWith(expected, "DISEASE(4)").find("PRECEDING"), std::string::npos) << expected;
    EXPECT_EQ(table(second.FileText("SECOND.TXT")), expected);
}

// The walk-through of README.md, keys as printed there.
TEST(DataMenu, ReadmeWalkThroughWorksAsPrinted)
{
    std::ifstream in(std::string(RISKFIT_SOURCE_DIR) + "/README.md");
    std::string line, command;
    bool inWalkThrough = false;
    while (std::getline(in, line)) {
        // A line starting with exactly two hashes and a space opens or ends the section; a deeper
        // heading, such as one with three hashes, does neither.
        if (line.rfind("## ", 0) == 0)
            inWalkThrough = line.find("Walk-through") != std::string::npos;
        if (inWalkThrough && line.find("printf '") != std::string::npos)
            command = line;
    }
    ASSERT_FALSE(command.empty());
    // The keys are the text between the first pair of single quotes.
    const auto open = command.find('\'') + 1;
    std::string keys = command.substr(open, command.find('\'', open) - open);
    // In the README a line end is still a backslash and an n. Each such pair becomes one real
    // newline, as printf would make it, and the search goes on behind it.
    for (auto at = keys.find("\\n"); at != std::string::npos; at = keys.find("\\n", at + 1))
        keys.replace(at, 2, "\n");

    const SessionResult run = RunSession(keys);
    ASSERT_EQ(run.ExitStatus, 0) << run.Errors;
    EXPECT_NE(run.Output.find("Define missing value as     99.000? (Y/N) Y"), std::string::npos);
    const std::string report = run.FileText("REPORT.TXT");
    EXPECT_NE(report.find(Records157), std::string::npos) << report;
    EXPECT_NE(LineWith(report, "     AGE ").find("      0.0295"), std::string::npos) << report;
    EXPECT_NE(LineWith(report, "      T5 ").find("      0.1748"), std::string::npos) << report;
}

} // namespace
