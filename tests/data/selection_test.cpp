// The missing-value dialogue and case selection driven by scripted keys and
// read back from the screen, on a small store: ID, TIME, STATUS, AGE, SEX.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "data/data_set.h"
#include "model/model_terms.h"
#include "tests/common/console_fixture.h"
#include "tests/common/record_fixture.h"

namespace {

// Each test loads a small set of records into the global data store, queues the keys a user would
// type, runs a dialogue and then checks the screen text together with the globals it changed.
// SetUp clears the missing value codes, the category counts and the model terms and names columns
// 2 and 3 as time and censoring variable. Data builds the records, names the five columns, then
// orders and groups. The dialogues share one key queue and one store, so keys must be queued
// before the call, and a selection affects whatever dialogue runs after it in the same test.
class DataDialogue : public ConsoleTest {
protected:
    std::unique_ptr<RecordFixture> Store;

    void SetUp() override
    {
        ConsoleTest::SetUp();
        std::fill(std::begin(MissingValue), std::end(MissingValue), 0.0f);
        std::fill(std::begin(CategoryCount), std::end(CategoryCount), uint8_t{0});
        TermTable = TermTableState{};
        TimeVariable = 2;
        CensorVariable = 3;
        ResponseValue = 1;
    }
    void TearDown() override
    {
        ConsoleTest::TearDown();
        Store.reset();
    }
    void Data(const std::vector<std::vector<float>>& rows)
    {
        // Assigning straight from make_unique would construct the new fixture while the old one
        // still existed and destroy the old one last. The reset makes sure the old one is gone
        // first.
        Store.reset();
        Store = std::make_unique<RecordFixture>(rows);
        VariableCount = 5;
        const char* names[] = {"ID", "TIME", "STATUS", "AGE", "SEX"};
        // Variables count from 1 in the globals, while the local array starts at 0. AGE is
        // therefore variable 4 and SEX variable 5 in the tests.
        for (int v = 1; v <= 5; ++v)
            VariableNames[v] = names[v - 1];
        Store->OrderAndGroup();
    }
    // Twelve records: AGE 20, 25, ..., 75; SEX alternating 1 and 2; times 12..1.
    void TwelveRecords()
    {
        std::vector<std::vector<float>> rows;
        // Record 7, for example, becomes ID 7, TIME 6, STATUS 1, AGE 50, SEX 1. STATUS is 0 for
        // records 3, 6, 9 and 12. AGE rises with ID and TIME falls, so an expected list of IDs can
        // be worked out from either.
        for (int r = 1; r <= 12; ++r)
            rows.push_back({static_cast<float>(r), static_cast<float>(13 - r), static_cast<float>(r % 3 != 0),
                            static_cast<float>(15 + 5 * r), static_cast<float>(2 - r % 2)});
        Data(rows);
    }
    static std::vector<int> IdsInAnalysis()
    {
        std::vector<int> ids;
        for (int r = 1; r <= RecordCount; ++r)
            ids.push_back(static_cast<int>(RecordValue(r, 1)));
        // The store holds the records in order of time, not of ID. Sorting lets a test write its
        // expected IDs in ascending order.
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // The records in analysis are ordered and grouped as the fit needs them.
    static void ExpectRegrouped()
    {
        // The group sizes must add up to the records in analysis, so a selection that changed
        // RecordCount without grouping again fails here. With no records the two loops below do
        // nothing and the sizes must add up to 0.
        int records = 0;
        for (int g = 1; g <= GroupCount; ++g)
            records += EventGroups.Records[g];
        EXPECT_EQ(records, RecordCount);
        // Times must not increase from one record to the next: the longest survival comes first,
        // and ties are allowed.
        for (int r = 2; r <= RecordCount; ++r)
            ASSERT_GE(RecordValue(r - 1, 2), RecordValue(r, 2)) << r;
        for (int r = 1; r <= RecordCount; ++r)
            ASSERT_EQ(EventFlags[r], RecordValue(r, 3) == ResponseValue ? 1 : 0) << r;
    }
};

// ------------------------------------------------------------ missing values

struct MissingCase {
    const char* Name;
    float Before;        // MissingValue of AGE before
    int CategoriesBefore; // CategoryCount of AGE before
    // The whole script for one case: the variable name, a return, then the answer or the key that
    // follows a message.
    std::string Keys;
    std::string Shown;
    float After;
    int CategoriesAfter;
};

// A code of 0 stands for no missing value. Setting a code on a design variable takes one category
// away (4 becomes 3) and removing it gives that category back. A count of 0, an ordinary variable,
// stays at 0 in both directions.
TEST_F(DataDialogue, MissingValueAnswers)
{
    const MissingCase cases[] = {
        {"the largest value is proposed and taken", 0, 0, "age\ry", "Enter variable name? AGE\n"
                                                                    "Define missing value as     75.000? (Y/N) y",
         75, 0},
        {"a design variable loses the code's category", 0, 4, "AGE\rY", "as     75.000? (Y/N) Y", 75, 3},
        {"asked again, Y keeps the old code", 60, 3, "AGE\rY", "as     75.000? (Y/N) Y", 60, 3},
        {"N removes the code and gives the category back", 75, 3, "AGE\rn", "(Y/N) n", 0, 4},
        {"N without a code changes nothing", 0, 4, "AGE\rN", "(Y/N) N", 0, 4},
        {"other keys are ignored", 0, 0, "AGE\rx1\ry", "(Y/N) y", 75, 0},
        {"a name not in the data list", 0, 4, "AGES\rx", "Enter variable name? AGES   NOT IN DATA LIST", 0, 4},
        {"an empty name is not in the data list", 0, 0, "\rx", "Enter variable name?    NOT IN DATA LIST", 0, 0},
    };
    for (const MissingCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TwelveRecords();
        // SetUp runs once for the whole table, so the code and count left by one case must be
        // overwritten before the next.
        MissingValue[4] = c.Before;
        CategoryCount[4] = static_cast<uint8_t>(c.CategoriesBefore);
        // Without this, text left by an earlier case could satisfy the search for this case's
        // text.
        ConsoleClearScreen();
        PlatformQueueKeys(c.Keys);
        DefineMissingValue();
        // No key may remain: the dialogue has to read the script to its end, which also shows that
        // ignored keys were consumed.
        EXPECT_EQ(PlatformPendingKeys(), 0u);
        const std::string screen = ScreenText();
        EXPECT_NE(screen.find(c.Shown), std::string::npos) << screen;
        EXPECT_EQ(MissingValue[4], c.After);
        EXPECT_EQ(CategoryCount[4], c.CategoriesAfter);
        // Only AGE was named, so the other four variables must still be without a code.
        for (int v = 1; v <= 5; ++v) {
            if (v != 4) {
                EXPECT_EQ(MissingValue[v], 0.0f) << v;
            }
        }
    }
}

// The survival time (TIME) and the event indicator (STATUS) take no code: the
// refusal, a beep, a key; a code one held from before is removed then.
TEST_F(DataDialogue, KeyVariablesTakeNoMissingValue)
{
    struct KeyCase {
        const char* Name;
        // Index into MissingValue and CategoryCount: 2 for TIME, 3 for STATUS.
        int Variable;
        float Before;
        int CategoriesBefore;
        std::string Keys;
        std::string Shown;
        int CategoriesAfter;
    };
    const std::string refusal = "\nNo missing value can be defined for a key variable.";
    const KeyCase cases[] = {
        {"the time variable", 2, 0, 0, "time\rY", "Enter variable name? TIME" + refusal, 0},
        {"the censoring variable", 3, 0, 0, "STATUS\rY", "Enter variable name? STATUS" + refusal, 0},
        {"a code the time variable held", 2, 12, 3, "TIME\rx",
         "TIME" + refusal + "\nMissing value of TIME removed.", 4},
        {"a code the censoring variable held", 3, 1, 0, "STATUS\rx",
         "STATUS" + refusal + "\nMissing value of STATUS removed.", 0},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TwelveRecords();
        MissingValue[c.Variable] = c.Before;
        CategoryCount[c.Variable] = static_cast<uint8_t>(c.CategoriesBefore);
        ConsoleClearScreen();
        PlatformQueueKeys(c.Keys);
        // The count runs on across the cases, so the single beep is measured as a difference.
        const long tones = ToneCount();
        DefineMissingValue();
        EXPECT_EQ(PlatformPendingKeys(), 0u) << "one key after the refusal";
        EXPECT_EQ(ToneCount(), tones + 1);
        const std::string screen = ScreenText();
        EXPECT_NE(screen.find(c.Shown), std::string::npos) << screen;
        EXPECT_EQ(screen.find("Define missing value"), std::string::npos) << screen;
        // The removal notice belongs only to a variable that held a code; with none before, the
        // refusal must stand alone.
        if (c.Before == 0) {
            EXPECT_EQ(screen.find("removed."), std::string::npos) << screen;
        }
        EXPECT_EQ(MissingValue[c.Variable], 0.0f);
        EXPECT_EQ(CategoryCount[c.Variable], c.CategoriesAfter);
        for (int v = 1; v <= 5; ++v) {
            if (v != c.Variable) {
                EXPECT_EQ(MissingValue[v], 0.0f) << v;
            }
        }
    }
}

// Both SEX values are negative, the larger being -2, yet 0 is proposed. As 0 means no code,
// accepting it must not take a category away, and the count stays at 2.
TEST_F(DataDialogue, NoPositiveValueProposesZeroAndYChangesNothing)
{
    Data({{1, 5, 1, 0, -3}, {2, 4, 0, -1.5f, -2}});
    CategoryCount[5] = 2;
    PlatformQueueKeys("SEX\rY");
    DefineMissingValue();
    EXPECT_NE(ScreenText().find("Define missing value as      0.000? (Y/N) Y"), std::string::npos) << ScreenText();
    EXPECT_EQ(MissingValue[5], 0.0f);
    EXPECT_EQ(CategoryCount[5], 2);
}

TEST_F(DataDialogue, TheCodeIsProposedFromTheSelectedRecords)
{
    TwelveRecords();
    // The selection keeps AGE up to 50, IDs 1 to 7, and x answers its closing message. The
    // proposal must then be 50, not the 75 that is still held by a record outside the analysis.
    PlatformQueueKeys("AGE\r50\r4x" "AGE\rY");
    CaseSelection();
    DefineMissingValue();
    EXPECT_EQ(MissingValue[4], 50.0f);
}

// ------------------------------------------------------------ case selection

struct SelectionCase {
    const char* Name;
    std::string Keys;
    std::vector<int> Kept; // IDs left in analysis
};

// The digits 1 to 6 choose the relation, and the record's value stands on its left: AGE 50 with 3
// keeps AGE >= 50. AGE is 15 + 5 * ID, so 50 belongs to ID 7 and the lists split there. TIME is 13
// - ID, so TIME <= 3 keeps IDs 10 to 12.
TEST_F(DataDialogue, EachRelationKeepsTheRecordsItHolds)
{
    const SelectionCase cases[] = {
        {"=", "AGE\r50\r1", {7}},
        {"<>", "AGE\r50\r2", {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12}},
        {">=", "AGE\r50\r3", {7, 8, 9, 10, 11, 12}},
        {"<=", "AGE\r50\r4", {1, 2, 3, 4, 5, 6, 7}},
        {"<", "AGE\r50\r5", {1, 2, 3, 4, 5, 6}},
        {">", "AGE\r50\r6", {8, 9, 10, 11, 12}},
        {"0 is typed, the field starts empty", "SEX\r0\r6", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"other keys at the relation are ignored", "SEX\r1\r789=1", {1, 3, 5, 7, 9, 11}},
        {"a number that does not parse is corrected", "AGE\r50..\rx\b\r3", {7, 8, 9, 10, 11, 12}},
        {"on the survival time itself", "TIME\r3\r4", {10, 11, 12}},
        {"a threshold that equals no value keeps nobody", "AGE\r50.5\r1", {}},
        {"no record satisfies", "AGE\r1000\r3", {}},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TwelveRecords();
        // A model must exist beforehand, or the check that it is dropped would pass without
        // anything having happened.
        TermTable.TermCount = 2;
        ConsoleClearScreen();
        PlatformQueueKeys(c.Keys + "x");
        SelectCases();
        EXPECT_EQ(PlatformPendingKeys(), 0u);
        EXPECT_EQ(IdsInAnalysis(), c.Kept);
        ExpectRegrouped();
        EXPECT_EQ(TermTable.TermCount, 0) << "the model is dropped";
        // The message is padded with blanks and cut to 60 characters, because its length varies
        // with the count (54 characters for one digit, 55 for two). Anything left on the row
        // behind it, up to column 60, makes the comparison fail.
        EXPECT_EQ(ScreenRowText(25).substr(0, 60),
                  (std::to_string(c.Kept.size()) + " records active in memory. Press any key to continue." +
                   std::string(60, ' '))
                      .substr(0, 60));
    }
}

TEST_F(DataDialogue, SelectionPromptsAsTheyAppear)
{
    TwelveRecords();
    PlatformQueueKeys("AGE\r50\r3x");
    CaseSelection();
    EXPECT_NE(ScreenText().find("\nName of variable for restriction ? AGE\n\nValue for discrimination ? 50\n\n"
                                "1)  =   2)  <>   3)  >=   4)  <=   5)  <   6)  >\n"
                                "Select relation operand above ? 3\n"),
              std::string::npos)
        << ScreenText();
}

TEST_F(DataDialogue, SelectionsNarrowCumulatively)
{
    TwelveRecords();
    // AGE >= 50 leaves IDs 7 to 12, and SEX = 1 then keeps the odd ones among them. Applied to all
    // twelve records, the second selection would also have kept 1, 3 and 5.
    PlatformQueueKeys("AGE\r50\r3x" "SEX\r1\r1x");
    CaseSelection();
    CaseSelection();
    EXPECT_EQ(IdsInAnalysis(), (std::vector<int>{7, 9, 11}));
    ExpectRegrouped();
    // The records left out stay behind the ones in analysis.
    std::vector<int> all;
    // Reads on past RecordCount, now 3, to all twelve slots. The sorted IDs show that none was
    // lost or stored twice.
    for (int r = 1; r <= 12; ++r)
        all.push_back(static_cast<int>(RecordValue(r, 1)));
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST_F(DataDialogue, SelectionOnNoRecordsAndAfterwards)
{
    TwelveRecords();
    // The second selection runs on an empty analysis and still has to read its own keys, otherwise
    // the script for the missing value dialogue would be out of step.
    PlatformQueueKeys("AGE\r1000\r3x" "SEX\r1\r2x" "AGE\rY");
    CaseSelection();
    CaseSelection();
    EXPECT_EQ(RecordCount, 0);
    EXPECT_EQ(GroupCount, 0);
    EXPECT_EQ(ScreenRowText(25).substr(0, 54), "0 records active in memory. Press any key to continue.");
    DefineMissingValue();
    EXPECT_EQ(MissingValue[4], 0.0f) << "nothing to propose from";
}

TEST_F(DataDialogue, UnknownVariableChangesNothing)
{
    TwelveRecords();
    TermTable.TermCount = 1;
    // Copies the record pointers of slots 1 to 12; slot 0 is not used. Comparing them afterwards
    // catches a reordering that the count alone would not show.
    std::vector<float*> before(RecordStore + 1, RecordStore + 13);
    PlatformQueueKeys("WEIGHT\rx");
    SelectCases();
    EXPECT_NE(ScreenText().find("Name of variable for restriction ? WEIGHT    Variable not in data list!"),
              std::string::npos)
        << ScreenText();
    EXPECT_EQ(RecordCount, 12);
    EXPECT_EQ(TermTable.TermCount, 1);
    EXPECT_EQ(std::vector<float*>(RecordStore + 1, RecordStore + 13), before);
}

} // namespace
