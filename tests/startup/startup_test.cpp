/*
 * Checks the way from a bare screen to a loaded data set: the colour table, the reset of the
 * shared state, the size of the record store, the screen set-up and the loading dialogue. Nearly
 * everything under test is global, so the fixtures put back limits, options and the working folder
 * for the tests that follow. The number of variables and the memory figures have to be set before
 * AllocateRecordStore, which derives the capacity from them. Dialogue tests queue a whole script
 * of keys, call StartUp and then DataSetSetUp, whose true result means that the data cannot be
 * used. Stops that end the program run in a child process through EXPECT_EXIT, so the parent's
 * state survives them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "console/console.h"
#include "console/program_parameters.h"
#include "console/report.h"
#include "data/data_set.h"
#include "model/model_terms.h"
#include "platform/platform.h"
#include "startup/startup.h"
#include "tests/common/console_fixture.h"

namespace {

// EXPECT_EXIT takes this as a regular expression and searches the child's error output for it, so
// the full stops are escaped to match only themselves.
const char* const MemoryMessage = "\nFailure to run was due to the limited amount of memory available\\.\n"
                                  "This version of RISKFIT requires at least 512 Kbytes of RAM\\.\n"
                                  "It is also possible that DOS-resident programs are causing the problem\\.\n"
                                  "Try re-running RISKFIT after booting the computer with a DOS\n"
                                  "system diskette in drive A\\.";

// The monochrome map keeps the blink bit, 0x80, and turns a coloured background into 0x70: 0x9F
// has blink, background 1 and foreground 15, and becomes 0xF0. The colour map is the identity,
// tested last so that it is also what stays behind.
TEST(ColourMap, MonochromeAndIdentity)
{
    BuildColourMap(true);
    EXPECT_EQ(ColourMap[TitleBoxColour], 7);
    EXPECT_EQ(ColourMap[TypingColour], 15);
    EXPECT_EQ(ColourMap[NormalColour], 15);
    EXPECT_EQ(ColourMap[MoreColour], 0x77);
    EXPECT_EQ(ColourMap[WaitColour], 0xF7);
    EXPECT_EQ(ColourMap[0x00], 0x00);
    EXPECT_EQ(ColourMap[0x10], 0x70);
    EXPECT_EQ(ColourMap[0x9F], 0xF0);
    BuildColourMap(false);
    for (int a = 0; a < 256; ++a)
        ASSERT_EQ(ColourMap[a], a);
}

// A partial reset clears what belongs to a data set but keeps the user's parameters and the page
// number; a full one also brings back the defaults. High subscripts such as 200 are set first, to
// show that the clearing goes well beyond the five variables in use.
TEST(ResetState, FullAndPartial)
{
    ProgramParameters.IterationLimit = 3;
    PageNumber = 7;
    VariableCount = 5;
    TimeVariable = 2;
    CensorVariable = 3;
    Title = "T";
    DictionaryFileName = "D";
    OutputDestination = "CON";
    TermTable.TermCount = 4;
    ParameterLayout.ParameterCount = 4;
    MissingValue[200] = 9;
    CategoryCount[200] = 3;
    ContrastKind[1] = Preceding;
    Cutpoints[7][10] = 1.0f;
    ResetState(false);
    EXPECT_EQ(ProgramParameters.IterationLimit, 3);
    EXPECT_EQ(PageNumber, 7);
    EXPECT_EQ(VariableCount, 0);
    EXPECT_EQ(TimeVariable + CensorVariable, 0);
    EXPECT_EQ(Title + DictionaryFileName + OutputDestination, "");
    EXPECT_EQ(TermTable.TermCount + ParameterLayout.ParameterCount, 0);
    EXPECT_EQ(MissingValue[200], 0.0f);
    EXPECT_EQ(CategoryCount[200] + ContrastKind[1], 0);
    EXPECT_EQ(Cutpoints[7][10], 0.0f);

    ResetState(true);
    EXPECT_EQ(ProgramParameters.IterationLimit, 15);
    EXPECT_EQ(ProgramParameters.ConfidenceZ, 1.96);
    EXPECT_EQ(PageNumber, 0);
    for (int i = 1; i <= 10; ++i)
        for (int j = 1; j <= 9; ++j) {
            // Baseline gives level i a single 1 in column i - 1, and Preceding gives it ones in
            // columns 1 to i - 1. Level 3 is thus 0 1 0 ... in the first and 1 1 0 ... in the
            // second; level 1 is all zeros in both.
            ASSERT_EQ(CodingMatrix[Baseline][i][j], i == j + 1 ? 1 : 0) << i << " " << j;
            ASSERT_EQ(CodingMatrix[Preceding][i][j], i > j ? 1 : 0) << i << " " << j;
        }
}

class RecordStoreSize : public ::testing::Test {
protected:
    // An empty screen, so that the stop message does not scroll its first line away.
    void SetUp() override { StartFreshScreen(); }
    void TearDown() override
    {
        // The store and the limits outlive a test. Here -1 lifts an override and 0 withdraws the
        // option; left in place, they would change the capacity that later tests get.
        FreeRecordStore();
        SetFreeMemoryOverride(-1);
        SetAllocationLimit(-1);
        MaxRecordsOption = 0;
    }
};

TEST_F(RecordStoreSize, CapacityRule)
{
    struct Case {
        int Variables;
        int64_t Free;
        int Capacity;
    };
    // A record costs 4 bytes per variable plus 16, so 32 for 4 variables and 816 for 200. The
    // first 30000 free bytes are held back, the rest is divided by that cost and rounded up, and
    // the result is cut at 16000. One byte past ten records, 30000 + 320 + 1, therefore gives 11,
    // and 30001 still gives 1.
    const Case cases[] = {
        {4, int64_t(1) << 40, 16000}, {200, int64_t(1) << 40, 16000}, {4, 30000 + 32 * 10, 10},
        {4, 30000 + 32 * 10 + 1, 11}, {200, 30000 + 816 * 3, 3},     {200, 30001, 1},
        {4, 30000 + 32 * 16000 + 5, 16000},
    };
    for (const Case& c : cases) {
        VariableCount = static_cast<int16_t>(c.Variables);
        SetFreeMemoryOverride(c.Free);
        AllocateRecordStore();
        ASSERT_EQ(RecordCapacity, c.Capacity) << c.Variables << " " << c.Free;
        EXPECT_EQ(RecordCount, 0);
        // Every slot is there, zero-filled, and the companion tables reach the last one.
        for (int r = 1; r <= RecordCapacity; ++r)
            ASSERT_EQ(RecordValue(r, c.Variables), 0.0f);
        // The records share one block without overlapping: each keeps its own values.
        for (int r = 1; r <= RecordCapacity; ++r)
            for (int v = 1; v <= c.Variables; ++v)
                RecordValue(r, v) = static_cast<float>(r * 1000 + v);
        // Read back only after all records are written, so a record that ran into its neighbour
        // would show the neighbour's numbers. The largest value, 16000004, is below 2 to the power
        // 24, so a float holds each one exactly.
        for (int r = 1; r <= RecordCapacity; ++r)
            ASSERT_TRUE(RecordValue(r, 1) == r * 1000 + 1 && RecordValue(r, c.Variables) == r * 1000 + c.Variables)
                << r;
        // Subscripts start at 1, so the tables need one entry more than the capacity for this last
        // slot to exist.
        EventFlags[RecordCapacity] = 1;
        EventGroups.Events[RecordCapacity] = EventGroups.Records[RecordCapacity] = 1;
        FreeRecordStore();
        EXPECT_EQ(RecordStore, nullptr);
    }
}

// --max-records N: the smaller of N and what memory holds by the same rule.
TEST_F(RecordStoreSize, CapacityRuleWithMaxRecords)
{
    // The option takes the place of the 16000 ceiling, upwards or downwards, while the memory rule
    // still applies: room for 33000 records and one byte gives 33001, although 40000 were asked
    // for.
    const struct {
        int Option, Variables;
        int64_t Free;
        int Capacity;
    } cases[] = {
        {40000, 4, int64_t(1) << 40, 40000},
        {40000, 4, 30000 + 32 * 33000 + 1, 33001},
        {1, 200, int64_t(1) << 40, 1},
        {16000, 4, int64_t(1) << 40, 16000},
    };
    for (const auto& c : cases) {
        MaxRecordsOption = c.Option;
        VariableCount = static_cast<int16_t>(c.Variables);
        SetFreeMemoryOverride(c.Free);
        AllocateRecordStore();
        EXPECT_EQ(RecordCapacity, c.Capacity) << c.Option << " " << c.Free;
        // The slots' references come with the records read; the companion
        // tables reach the last slot at once.
        EXPECT_NE(RecordStore[1], nullptr);
        EventFlags[RecordCapacity] = 1;
        EventGroups.Events[RecordCapacity] = EventGroups.Records[RecordCapacity] = RecordCapacity;
        FreeRecordStore();
    }
    // A store that memory seemed to hold but cannot be had: the memory stop.
    MaxRecordsOption = 1000000;
    VariableCount = 22;
    SetFreeMemoryOverride(int64_t(1) << 40);
    // One byte less than the store needs: 1000001 references of 8 bytes, slot 0 included, and a
    // million records of 22 four-byte values, 88 bytes each. The free-memory figure passes the
    // capacity rule, so it is the allocation itself that fails.
    SetAllocationLimit(int64_t(1000001) * 8 + 1000000 * 88 - 1);
    EXPECT_EXIT(
        {
            PlatformStartScripted("");
            AllocateRecordStore();
        },
        ::testing::ExitedWithCode(0), MemoryMessage);
}

TEST_F(RecordStoreSize, MemoryFailures)
{
    VariableCount = 4;
    // With 30000 bytes or fewer nothing is left after the reserve, not even for one record, and
    // the program stops before a store exists.
    for (int64_t free : {int64_t(30000), int64_t(100), int64_t(0)}) {
        SetFreeMemoryOverride(free);
        EXPECT_EXIT(
            {
                PlatformStartScripted("");
                AllocateRecordStore();
            },
            ::testing::ExitedWithCode(0), MemoryMessage)
            << free;
    }
    SetFreeMemoryOverride(int64_t(1) << 30);
    // Each limit lets the allocation get one step further: nothing fits, then only the 16001
    // references, then also the 16000 records of 16 bytes but not the companion tables. A failure
    // at any of these steps has to end in the same message and exit code 0.
    for (int64_t limit : {int64_t(0), int64_t(16001 * 8 + 100), int64_t(16001 * 8 + 16000 * 16 + 100)}) {
        SetAllocationLimit(limit);
        EXPECT_EXIT(
            {
                PlatformStartScripted("");
                AllocateRecordStore();
            },
            ::testing::ExitedWithCode(0), MemoryMessage)
            << limit;
    }
}

TEST(StartUp, ScreenAndCursorSetUp)
{
    PlatformStartScripted("");
    ConsoleSetCursorShape(0x0D0E);
    // A value other than the default, so that the 15 expected at the end proves that StartUp does
    // a full reset.
    ProgramParameters.IterationLimit = 2;
    StartUp();
    EXPECT_EQ(StartupCursor, 0x0D0E);
    EXPECT_EQ(ConsoleCursorShape(), 0x2000);
    EXPECT_EQ(ProgramBanner, "RISKFIT (WITHOUT COPROCESSOR SUPPORT)");
    EXPECT_EQ(ScreenLines, ConsoleUses8x8Font() ? 43 : 25);
    EXPECT_EQ(ConsoleWindowRows(), ScreenLines);
    // Video mode 7 is the PC's monochrome text mode. The cursor shapes depend on it because its
    // character cells are taller; the high byte is the first scan line and the low byte the last,
    // so the insert cursor is the thicker one.
    const bool colour = ConsoleVideoMode() != 7;
    EXPECT_EQ(ColourScreen, colour);
    EXPECT_EQ(NormalCursor, colour ? 0x0607 : 0x0B0C);
    EXPECT_EQ(InsertCursor, colour ? 0x0507 : 0x090C);
    EXPECT_EQ(ColourMap[WaitColour], colour ? WaitColour : 0xF7);
    EXPECT_EQ(ProgramParameters.IterationLimit, 15);
}

TEST(StartUp, ExitRestoresTheCursor)
{
    // The child leaves with 3 if StartUp did not hide the cursor, which keeps that case apart from
    // the 0 expected when ShutDown ends the program.
    EXPECT_EXIT(
        {
            PlatformStartScripted("");
            ConsoleSetCursorShape(0x0D0E);
            StartUp();
            if (ConsoleCursorShape() != 0x2000)
                std::exit(3);
            ShutDown();
        },
        ::testing::ExitedWithCode(0), "");
}

// The whole loading sequence on small files, in a folder of their own.
class SetUpSequence : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The scripts type bare file names, so each test works inside its own folder. The old
        // folder is noted first, because TearDown has to return there before it removes this one.
        Previous = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / "riskfit-startup-XXXXXX").string();
        Folder = mkdtemp(pattern.data());
        std::filesystem::current_path(Folder);
        std::filesystem::copy_file(std::filesystem::path(RISKFIT_SOURCE_DIR) / "examples" / "STANFORD.DAT",
                                   "STANFORD.DAT");
    }
    void TearDown() override
    {
        FreeRecordStore();
        MaxRecordsOption = 0;
        std::filesystem::current_path(Previous);
        std::error_code ignored;
        std::filesystem::remove_all(Folder, ignored);
    }
    // BIG.DAT: one event, then a last group of 71 censored records.
    static void WriteLastGroupOf71()
    {
        std::ofstream data("BIG.DAT");
        data << "100 1 0 0\n";
        for (int i = 0; i < 71; ++i)
            data << "5 0 0 0\n";
    }
    static bool Run(const std::string& file, const std::string& variables)
    {
        // The answers in order: data file, an empty line for no dictionary, the number of
        // variables and their names, Y as a single key without Enter, time variable, status
        // variable, the response value 1, the title, and S for output to the screen. A question
        // added to or dropped from the dialogue shifts every answer after it.
        PlatformStartScripted(file + "\r\r" + variables + "YTIME\rSTATUS\r1\rTEST\rS");
        StartUp();
        return DataSetSetUp();
    }
    std::filesystem::path Folder, Previous;
};

TEST_F(SetUpSequence, StanfordIsOrderedAndGrouped)
{
    EXPECT_FALSE(Run("STANFORD.DAT", "5\rID\rTIME\rSTATUS\rAGE\rT5\r"));
    EXPECT_EQ(RecordCount, 184);
    EXPECT_EQ(TimeVariable, 2);
    EXPECT_EQ(CensorVariable, 3);
    EXPECT_EQ(OutputDestination, "CON");
    int records = 0, events = 0;
    for (int g = 1; g <= GroupCount; ++g) {
        records += EventGroups.Records[g];
        events += EventGroups.Events[g];
    }
    EXPECT_EQ(records, 184);
    int flagged = 0;
    for (int r = 1; r <= RecordCount; ++r) {
        flagged += EventFlags[r];
        if (r > 1) {
            // Records are sorted by falling time, ties allowed.
            ASSERT_LE(RecordValue(r, 2), RecordValue(r - 1, 2));
        }
    }
    // Events are held twice, as a flag per record and as a count per group, and both must give the
    // same total.
    EXPECT_EQ(events, flagged);
    EXPECT_NE(ScreenText().find("184 records read"), std::string::npos);
    EXPECT_EQ(ScreenRowText(1).substr(66, 13), std::string(13, ' ')); // WAIT cleared
}

TEST_F(SetUpSequence, DictionaryReplacesTheVariableQuestions)
{
    ASSERT_FALSE(Run("STANFORD.DAT", "5\rID\rTIME\rSTATUS\rAGE\rT5\r"));
    CategoryCount[4] = 2;
    Cutpoints[4][1] = 40.0f;
    PlatformQueueKeys("S.DIC\r");
    SaveDictionary();
    FreeRecordStore();
    // Wipes names, categories and cut points, so that the values checked below can only have come
    // from the saved dictionary.
    ResetState(false);
    // The key variables are asked again; Enter keeps the dictionary's title.
    PlatformStartScripted("STANFORD.DAT\rS.DIC\rAGE\rSTATUS\r1\r\rS");
    ASSERT_FALSE(DataSetSetUp());
    EXPECT_EQ(VariableCount, 5);
    EXPECT_EQ(VariableNames[5], "T5");
    EXPECT_EQ(Title, "TEST");
    // AGE is typed as the time variable this time, instead of TIME, so 4 shows that the new answer
    // counts and not the earlier choice of 2.
    EXPECT_EQ(TimeVariable, 4);
    EXPECT_EQ(RecordCount, 184);
    EXPECT_EQ(CategoryCount[4], 2);
    EXPECT_EQ(Cutpoints[4][1], 40.0f);
    EXPECT_NE(ScreenText().find("Title? TEST"), std::string::npos) << ScreenText();
}

TEST_F(SetUpSequence, StratumStopMessage)
{
    WriteLastGroupOf71();
    // With 71 records the last group is one over the limit of 70. The two groups are already
    // formed when the set-up gives up and returns true.
    EXPECT_TRUE(Run("BIG.DAT", "4\rTIME\rSTATUS\rA\rB\r"));
    EXPECT_EQ(GroupCount, 2);
    EXPECT_EQ(ScreenRowText(22).substr(0, 40), "Stratum size too big! -- Max. value = 70");
    EXPECT_EQ(ScreenRowText(23).substr(0, 22), "Program not executable");
}

// --max-records: the same last group of 71 records opens the menu.
TEST_F(SetUpSequence, MaxRecordsLiftsTheStratumStop)
{
    WriteLastGroupOf71();
    // Exactly the records in the file, 1 + 71, so the store has no slot to spare.
    MaxRecordsOption = 72;
    EXPECT_FALSE(Run("BIG.DAT", "4\rTIME\rSTATUS\rA\rB\r"));
    MaxRecordsOption = 0;
    EXPECT_EQ(RecordCapacity, 72);
    ASSERT_EQ(GroupCount, 2);
    EXPECT_EQ(EventGroups.Records[2], 71);
    EXPECT_EQ(ScreenText().find("Stratum size too big!"), std::string::npos) << ScreenText();
}

TEST_F(SetUpSequence, NegativeTimeStops)
{
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // child reads it. The negative time stands in the third record, the number the message must
    // give.
    std::ofstream("NEG.DAT") << "5 1 1 1\n4 1 1 1\n-3 0 1 1\n";
    EXPECT_EXIT(Run("NEG.DAT", "4\rTIME\rSTATUS\rA\rB\r"), ::testing::ExitedWithCode(0),
                "Error in Record number 3\\.   Time survival is negative");
}

} // namespace
