// The parameters menu driven by scripted keys: what each item stores, the
// refusals, and the key-variable change with its stops.
#include <memory>
#include <string>
#include <vector>

#include "console/program_parameters.h"
#include "console/report.h"
#include "data/data_set.h"
#include "model/model_terms.h"
#include "startup/startup.h"
#include "tests/common/console_fixture.h"
#include "tests/common/record_fixture.h"
#include "tests/report/report_capture.h"
#include "ui/main_menu.h"

namespace {

class ParametersMenuTest : public ConsoleTest {
protected:
    // Also called by hand for each row of the item table, so it has to bring back the starting
    // state however often it runs.
    void SetUp() override
    {
        ConsoleTest::SetUp();
        ResetState(true);
        ScreenLines = 25;
        OutputDestination = "CON";
    }
    // Runs the menu on the keys; the menu is left with 9 at the end.
    static std::string Run(const std::string& keys)
    {
        // All keys are queued before the menu starts, since nothing can be typed while it runs.
        // The tests then check that no key is pending, which shows that the closing 9 was read as
        // well.
        PlatformQueueKeys(keys + "9");
        ParametersMenu();
        return ScreenText();
    }
};

TEST_F(ParametersMenuTest, EachItemStoresWhatIsTyped)
{
    // Holds is a plain function pointer, so its lambdas capture nothing and look only at global
    // state. In Keys a literal is split after \x1b where a hex digit follows: "\x1b40" would be
    // read as one long escape, while "\x1b-5" needs no split.
    struct Case {
        const char* Name;
        std::string Keys;
        bool (*Holds)();
        const char* MenuLine; // the item as the redrawn menu shows it
    };
    // Esc empties the field, which starts with the current value.
    const Case cases[] = {
        {"iteration limit", "1\x1b" "40\r", [] { return ProgramParameters.IterationLimit == 40; },
         "  1. Maximum number of iterations (40)"},
        {"an iteration limit of 0 or below is refused and asked again",
         "1\x1b" "0\rk\x1b-5\rk\x1b" "3\r", [] { return ProgramParameters.IterationLimit == 3; },
         "  1. Maximum number of iterations (3)"},
        {"convergence criterion, after a number that does not parse", "2\x1b" "1e\rk\x1b" "0.001\r",
         [] { return ProgramParameters.ConvergenceCriterion == 0.001; }, "  2. Convergence criterion ( 0.001000000000)"},
        {"Enter keeps the criterion as it was", "2\r",
         [] { return ProgramParameters.ConvergenceCriterion == 1e-5; }, "  2. Convergence criterion ( 0.000010000000)"},
        {"tolerance", "3\x1b" "1e-7\r", [] { return ProgramParameters.InversionTolerance == 1e-7; },
         "  3. Tolerance criterion ( 0.000000100000)"},
        {"output destination", "4P", [] { return OutputDestination == "PRN"; }, "  4. Output destination (PRN)"},
        {"85 is asked again at the same place; 99 sets its z", "5\x1b" "85\r\x1b" "99\r",
         [] { return ProgramParameters.ConfidenceLevel == 99 && ProgramParameters.ConfidenceZ == 2.576; },
         "  5. Level for confidence limits ( 99%)"},
        {"90 and its z, after a sign alone", "5\x1b-\rk\x1b" "90\r",
         [] { return ProgramParameters.ConfidenceLevel == 90 && ProgramParameters.ConfidenceZ == 1.645; },
         "  5. Level for confidence limits ( 90%)"},
        {"entry criterion, above 1 as typed", "6\x1b" "1.5\r", [] { return ProgramParameters.EntryCriterion == 1.5; },
         "  6. Variable entry criterion (P-Value) (  1.500000)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts from the defaults. The one in which Enter keeps the criterion expects
        // 1e-5, though the case before it stored 0.001.
        SetUp();
        const std::string screen = Run(c.Keys);
        EXPECT_EQ(PlatformPendingKeys(), 0u);
        EXPECT_TRUE(c.Holds());
        // The closing newline makes the match reach the end of the line, so leftover characters
        // after the value fail it.
        EXPECT_NE(screen.find(std::string(20, ' ') + c.MenuLine + "\n"), std::string::npos) << screen;
    }
}

TEST_F(ParametersMenuTest, ConfidenceLevelIsAskedAgainInPlace)
{
    // Run is not used because it would add the 9. Here the keys end after the refused 85, and the
    // screen is taken while the menu waits for more.
    const std::string screen = report_capture::ScreenAtKeyWait(
        [] {
            PlatformQueueKeys("5\x1b" "85\r");
            ParametersMenu();
        },
        0);
    // Two lines below the menu's answer, written again over itself.
    const std::string prompt = "Enter level for confidence limits? (90,95,99) ";
    EXPECT_NE(screen.find("\n\n\n" + prompt + "85_____\n"), std::string::npos) << screen;
    // First and last occurrence being equal means the prompt stands on the screen once. Both would
    // also be equal if it were absent, which the check above rules out.
    EXPECT_EQ(screen.find(prompt), screen.rfind(prompt)) << screen;
}

// ID, T1, T2, STATUS: the key-variable change from T1 to T2.
class KeyVariableChange : public ParametersMenuTest {
protected:
    void UseRecords(const std::vector<std::vector<float>>& rows)
    {
        // Must come before make_unique: the assignment alone would build the new fixture first and
        // then destroy the old one, whose end would empty the store just filled.
        Data.reset(); // its end empties the store
        Data = std::make_unique<RecordFixture>(rows);
        const char* names[] = {"", "ID", "T1", "T2", "STATUS"};
        for (int v = 1; v <= 4; ++v)
            VariableNames[v] = names[v];
        TimeVariable = 2;
        CensorVariable = 4;
        ResponseValue = 1.0f;
        // Orders by T1, so the key variables have to be set before it; the tests then change an
        // already grouped store to T2.
        Data->OrderAndGroup();
    }
    void TearDown() override
    {
        ParametersMenuTest::TearDown();
        Data.reset();
        // Cleared here too, so the option does not reach the next test.
        MaxRecordsOption = 0;
    }
    std::unique_ptr<RecordFixture> Data;
};

TEST_F(KeyVariableChange, ReordersRegroupsAndDropsTheModel)
{
    UseRecords({{1, 9, 2, 1}, {2, 8, 5, 0}, {3, 7, 5, 1}, {4, 6, 3, 1}});
    // A model set by hand, only so that there is something for the change to drop.
    TermTable.TermCount = 2;
    TermTable.Terms[1] = ModelTerm{1, 0, Continuous};
    ParameterLayout.ParameterCount = 2;
    MissingValue[1] = 4.0f;
    // NOSUCH is no variable and the second T2 is already the time variable; both are asked again,
    // which leaves T2 and STATUS as the answers.
    Run("8NOSUCH\rT2\rT2\rSTATUS\r1\r\r");
    EXPECT_EQ(PlatformPendingKeys(), 0u);
    EXPECT_EQ(TimeVariable, 3);
    EXPECT_EQ(CensorVariable, 4);
    EXPECT_EQ(TermTable.TermCount, 0);
    EXPECT_EQ(TermTable.Terms[1].FirstVariable, 0);
    EXPECT_EQ(ParameterLayout.ParameterCount, 0);
    EXPECT_EQ(MissingValue[1], 4.0f) << "missing values stay";
    // Times 5 (censored), 5, 3, 2: two records at 5 with the censored first.
    std::vector<float> ids;
    for (int r = 1; r <= RecordCount; ++r)
        ids.push_back(RecordValue(r, 1));
    // Descending T2 puts records 2 and 3 (time 5) first, then 4 (time 3) and 1 (time 2), which
    // makes three groups.
    EXPECT_EQ(ids, (std::vector<float>{2, 3, 4, 1}));
    EXPECT_EQ(GroupCount, 3);
    EXPECT_EQ(EventGroups.Records[1], 2);
    EXPECT_EQ(EventGroups.Events[1], 1);
}

TEST_F(KeyVariableChange, StopsOnANegativeTimeAndOnTooLargeALastGroup)
{
    std::vector<std::vector<float>> rows;
    rows.push_back({1, 1, 50, 1});
    // T1 differs in each record, so the data load without a large group; T2 is 1 for all 71, one
    // more than the 70 allowed, and only the change meets it.
    for (int r = 2; r <= 72; ++r)
        rows.push_back({static_cast<float>(r), static_cast<float>(r), 1, 0}); // 71 censored after the event
    UseRecords(rows);
    // The statement runs in a child process, so the stop leaves this process and its store as they
    // were. The program ends with code 0 on these errors, so the message is what tells them apart.
    EXPECT_EXIT(Run("8T2\rSTATUS\r1\r\r"), ::testing::ExitedWithCode(0),
                "\nStratum size too big! -- Max. value = 70\nProgram not executable\n");
    // Row index 5 is the record with ID 6, and column index 2 is its T2. The pattern leaves the
    // record number open.
    rows[5][2] = -1;
    UseRecords(rows);
    EXPECT_EXIT(Run("8T2\rSTATUS\r1\r\r"), ::testing::ExitedWithCode(0),
                "Error in Record number [0-9]+\\.   Time survival is negative");
}

// --max-records: the same change regroups and returns to the menu.
TEST_F(KeyVariableChange, UnderMaxRecordsALargeLastGroupDoesNotStop)
{
    std::vector<std::vector<float>> rows;
    rows.push_back({1, 1, 50, 1});
    for (int r = 2; r <= 72; ++r)
        rows.push_back({static_cast<float>(r), static_cast<float>(r), 1, 0});
    UseRecords(rows);
    // Equal to the number of records, 72.
    MaxRecordsOption = 72;
    Run("8T2\rSTATUS\r1\r\r");
    MaxRecordsOption = 0;
    EXPECT_EQ(PlatformPendingKeys(), 0u);
    EXPECT_EQ(TimeVariable, 3);
    ASSERT_EQ(GroupCount, 2);
    // Time 50 holds one record and time 1 the other 71, a size that ends the program when the
    // option is not set.
    EXPECT_EQ(EventGroups.Records[2], 71);
}

TEST_F(KeyVariableChange, DefineAllMissingValuesFromTheMenu)
{
    UseRecords({{1, 9, 2, 1}, {2, 8, 99, 0}, {3, 7, 5, 1}});
    Run("7");
    // T2 holds 99 in the second record, and that becomes its code.
    EXPECT_EQ(MissingValue[3], 99.0f);
    EXPECT_EQ(MissingValue[2], 0.0f) << "the time variable is skipped";
    EXPECT_EQ(ScreenRowText(1).substr(66, 13), std::string(13, ' ')) << "the WAIT marker is cleared";
}

} // namespace
