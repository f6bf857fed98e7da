// The cutpoint totals driven by scripted keys: the variable list and its
// refusals, the levels of a design variable, the pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/report.h"
#include "data/data_set.h"
#include "descriptive/descriptive.h"
#include "model/model_terms.h"
#include "startup/startup.h"
#include "tests/common/console_fixture.h"
#include "tests/common/record_fixture.h"
#include "tests/report/report_capture.h"

namespace {

using report_capture::NewReportName;
using report_capture::ReadWhole;

// Cutpoint totals are produced here from a typed list of variables and compared with the exact
// text expected. The fixture fills the store with 30 records and can turn GRADE into a design
// variable of three levels. Table queues the typed line, runs the totals between opening and
// closing a report, and returns what the report file holds, in which Count then finds repeated
// blocks. The last test sends the same output to the screen instead and answers the pauses.
int Count(const std::string& text, const std::string& part)
{
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// TIME STATUS A B GRADE: 30 records, GRADE 0..29 cut at 10 and 20.
class CutpointTotalsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartFreshScreen();
        ResetState(true);
        ScreenLines = 25;
        std::vector<std::vector<float>> rows;
        // STATUS is 1 for every third record, so 10 of the 30 are uncensored and 20 censored.
        // GRADE equals r, which lets the totals of each level be counted by hand.
        for (int r = 0; r < 30; ++r)
            rows.push_back({static_cast<float>(30 - r), static_cast<float>(r % 3 == 0), 1, 2, static_cast<float>(r)});
        Data = std::make_unique<RecordFixture>(rows);
        const char* names[] = {"", "TIME", "STATUS", "A", "B", "GRADE"};
        for (int v = 1; v <= 5; ++v)
            VariableNames[v] = names[v];
        TimeVariable = 1;
        CensorVariable = 2;
        ResponseValue = 1.0f;
        // Ordering and grouping come after the time variable, censoring variable and response
        // value are set, since ResetState has run before them.
        Data->OrderAndGroup();
        PageNumber = 1;
    }
    void TearDown() override { Data.reset(); }
    void MakeGradeAFactor()
    {
        // Three categories need two cut points: level 1 lies below 10, level 2 runs from 10 to
        // below 20, and level 3 starts at 20.
        CategoryCount[5] = 3;
        ContrastKind[5] = Preceding;
        Cutpoints[5][1] = 10.0f;
        Cutpoints[5][2] = 20.0f;
    }
    // The table in a report file, for the typed line; "" when nothing was written.
    static std::string Table(const std::string& line, const std::string& extraKeys = "")
    {
        OutputDestination = NewReportName();
        // The extra keys come after the typed line, for a list that is refused and then waits for
        // a key.
        PlatformQueueKeys(line + "\r" + extraKeys);
        OpenReport();
        CutpointTotals();
        // The report has to be closed before it is read back, so that the text is complete.
        CloseReport();
        EXPECT_EQ(PlatformPendingKeys(), 0u) << line;
        return ReadWhole(OutputDestination);
    }
    std::unique_ptr<RecordFixture> Data;
};

const std::string Heading = "       VARIABLE     CUTPOINT     TOTAL    UNCENS     CENSORED    MISSING\n"
                            "       --------     --------     -----    ------     --------    -------\n";

TEST_F(CutpointTotalsTest, ListsThatPrintNoBlock)
{
    // The contrast kind and cut points stay set while the count goes back to 0, so ALL must go by
    // the category count and find nothing to list.
    MakeGradeAFactor();
    CategoryCount[5] = 0; // no design variable left
    const char* lines[] = {"ALL", "ALLES", "", "   ", "TIME STATUS"};
    for (const char* line : lines) {
        const std::string table = Table(line);
        SCOPED_TRACE(line);
        // A shorter table would make the unsigned subtraction below wrap round and substr throw,
        // so the test stops here instead.
        ASSERT_GE(table.size(), Heading.size());
        EXPECT_EQ(table.substr(table.size() - Heading.size()), Heading) << "the heading only";
    }
}

TEST_F(CutpointTotalsTest, RefusedListsPrintNothing)
{
    struct Case {
        const char* Name;
        std::string Line;
        const char* Message;
    };
    std::string many;
    // 201 names, one more than the list may hold. Both names are valid, so the length alone causes
    // the refusal.
    for (int i = 0; i < 201; ++i)
        many += i % 2 == 0 ? "A " : "B ";
    const Case cases[] = {
        {"a name not in the data list", "A NOSUCH B", "\nVARIABLE NOSUCH NOT IN DATA LIST\n"},
        {"a long name is shown whole", "A ABCDEFGHIJKLMNOPQRSTUVWXYZ", "\nVARIABLE ABCDEFGHIJKLMNOPQRST NOT IN DATA LIST\n"},
        {"more than 200 names", many, "\nMORE THAN 200 VARIABLES IN LIST\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ConsoleClearScreen();
        // The key k answers the refusal. Nothing at all may be written, even though the lists
        // begin with the valid name A.
        EXPECT_EQ(Table(c.Line, "k"), "");
        EXPECT_NE(ScreenText().find(c.Message), std::string::npos) << ScreenText();
    }
}

TEST_F(CutpointTotalsTest, TwoHundredNamesFillEightPages)
{
    std::string names;
    for (int i = 0; i < 200; ++i)
        names += "a ";
    const std::string table = Table(names);
    // A has no categories, so it gets one SINGLE line covering the 30 records, and the lower-case
    // names are matched and printed in capitals.
    EXPECT_EQ(Count(table, "              A       SINGLE        30        10           20\n"), 200);
    // A page holds 27 blocks of two lines after its 7 heading lines.
    EXPECT_EQ(Count(table, "\f\x0f\n"), 8);
    // 200 blocks at 27 a page fill seven pages with 189 and leave 11 for the eighth, and the
    // heading is repeated on each page.
    EXPECT_EQ(Count(table, Heading), 8);
}

TEST_F(CutpointTotalsTest, LevelsOfADesignVariable)
{
    MakeGradeAFactor();
    // Negative values count in level 1; values equal to a cut point in the level above.
    RecordValue(1, 5) = -4.0f;
    const std::string table = Table("GRADE GRADE");
    // Uncensored records are those with r divisible by 3: 0, 3, 6 and 9 in level 1, then 12, 15
    // and 18, then 21, 24 and 27. Level 1 shows 0.00 as its cut point even though it now holds a
    // value of -4.
    const std::string block = "\n"
                              "       GRADE(1)         0.00        10         4            6\n"
                              "       GRADE(2)        10.00        10         3            7\n"
                              "       GRADE(3)        20.00        10         3            7\n";
    EXPECT_EQ(Count(table, block), 2) << "a name given twice, two blocks\n" << table;
    EXPECT_EQ(table.find("*"), std::string::npos) << "no missing level";
    // GRADE is named after ALL as well, yet only one block may appear.
    EXPECT_EQ(Count(Table("ALL GRADE"), block), 1) << "a line that begins with ALL lists the design variables";
}

TEST_F(CutpointTotalsTest, OnTheScreenWithPauses)
{
    MakeGradeAFactor();
    OutputDestination = "CON";
    PlatformQueueKeys("GRADE\rxy"); // a pause before the heading and one at the end
    OpenReport();
    CutpointTotals();
    CloseReport();
    EXPECT_EQ(PlatformPendingKeys(), 0u);
    const std::string screen = ScreenText();
    EXPECT_NE(screen.find("R I S K F I T"), std::string::npos);
    EXPECT_NE(screen.find("\n\n" + Heading + "\n       GRADE(1)"), std::string::npos) << screen;
    // SetUp put the page number at 1, and output to the screen must not advance it.
    EXPECT_EQ(PageNumber, 1) << "no page header on the screen";
}

} // namespace
