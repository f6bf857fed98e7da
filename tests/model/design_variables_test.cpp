// The dummy-variable dialogue driven by scripted keys and read back from the
// screen: what each answer leaves in the design definition and shows.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model_fixture.h"

namespace {

// Shown until a key is pressed, so a script needs one extra key after each bad number. The text
// must be gone from the final screen.
const char* const Invalid = "Invalid Number. Press any key...";

// One scripted run of the dialogue for variable X, with the state expected afterwards. Cuts lists
// the slots written even when the definition is refused: cut points stay stored while the category
// count ends at 0.
struct DesignCase {
    const char* Name;
    std::vector<float> Values; // variable X of each record
    float Missing;             // MissingValue of X before the dialogue
    std::string Keys;
    std::vector<std::string> Shown; // texts the screen holds afterwards, in this order
    int Categories;                 // CategoryCount of X afterwards
    std::vector<float> Cuts;        // slots 1.. afterwards
    int Contrast;                   // ContrastKind of X afterwards
};

class DesignDialogue : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        Names({"ID", "TIME", "X"});
    }
    // One record per value, in a store with room for twice as many.
    void Data(const std::vector<float>& values)
    {
        std::vector<std::vector<float>> rows;
        for (std::size_t r = 0; r < values.size(); ++r)
            rows.push_back({static_cast<float>(r + 1), 10, values[r]});
        // Assigning the new fixture directly would construct it before the old one is destroyed;
        // the reset makes the old one go first.
        Store.reset();
        // The added 1 keeps the capacity above zero for an empty data set.
        Store = std::make_unique<RecordFixture>(rows, static_cast<int>(2 * values.size()) + 1);
        // Set after the fixture is built and independent of the rows, since an empty data set has
        // no row to show its width.
        VariableCount = 3;
    }
};

TEST_F(DesignDialogue, AnswersAndWhatTheyLeave)
{
    const std::vector<float> eleven = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // The coding scheme is read as a single key, so in "X\r2\r5\r1\r" the 1 picks baseline and the
    // last return is an empty name that ends the dialogue. In the correction case, each x only
    // dismisses the notice; the backspaces after it edit the text still in the field, so "1.5e+"
    // loses two characters and becomes 1.5. An empty category is reported by the cut point in its
    // own slot, the top one by the slot below: with cuts 1 and 10, empty category 3 is named 10.
    const DesignCase cases[] = {
        {"levels listed, 0 categories leaves no design", {1, 2, 2}, 0, "x\r0\r\r",
         {"Variable to be factored?  (c/r to quit) X\n\nThis variable has 2 distinct levels:\n    1.0000    2.0000\n\n"
          "Number of categories? 0\n\nVariable to be factored?  (c/r to quit)"},
         0, {}, 0},
        {"eleven levels warn and can be factored", eleven, 0, "X\r2\r5\r1\r",
         {"WARNING : This variable has 11 levels.\n\nNumber of categories? 2\nEnter cutpoints 1?  5\n\n"
          "Select coding scheme (1=baseline, 2=preceding)? 1"},
         2, {5}, Baseline},
        {"unknown names are asked again", {1, 2}, 0, "NOPE\rTIMES\rX\r2\r1.5\r2\r",
         {"(c/r to quit) NOPE    Variable not found.\n", "(c/r to quit) TIMES    Variable not found.\n",
          "Select coding scheme (1=baseline, 2=preceding)? 2"},
         2, {1.5f}, Preceding},
        {"category counts outside 0..9 are asked again", {1, 2, 3}, 0, "X\r10\r-1\r32767\r3\r1\r2\r1\r",
         {"Number of categories? 10\nNumber of categories? -1\nNumber of categories? 32767\n"
          "Number of categories? 3\nEnter cutpoints 1?  1\n"},
         3, {1, 2}, Baseline},
        {"numbers that do not parse are corrected in place", {1, 2, 3}, 0,
         "X\r\rx-\rx\b2\r1e\rx\b\b1.5e+\rx\b\b\r1\r",
         {"Number of categories? 2\nEnter cutpoints 1?  1.5\n"}, 2, {1.5f}, Baseline},
        {"one category removes a definition quietly", {1, 2}, 0, "X\r1\r\r",
         {"Number of categories? 1\n\nVariable to be factored?  (c/r to quit)"}, 0, {}, 0},
        {"cut points out of order leave the middle category empty", {1, 4, 6}, 0, "X\r3\r5\r3\r\r",
         {"Enter cutpoints 2?  3\n\n\nNo observation at level      3.00000. Design variables disallowed.\n"},
         0, {5, 3}, 0},
        {"an empty top category is named by its lower cut point", {1, 2, 3}, 0, "X\r3\r1\r10\r\r",
         {"No observation at level     10.00000. Design variables disallowed.\n"}, 0, {1, 10}, 0},
        {"an empty bottom category", {5, 6}, 0, "X\r2\r-2.5\r\r",
         {"No observation at level     -2.50000. Design variables disallowed.\n"}, 0, {-2.5f}, 0},
        {"a value equal to the cut point is in the category below", {50, 50.5f}, 0, "X\r2\r50\r1\r", {}, 2, {50},
         Baseline},
        {"no value above the cut point", {40, 50}, 0, "X\r2\r50\r\r", {"No observation at level     50.00000."}, 0,
         {50}, 0},
        {"a missing code is disallowed, even when the definition is abandoned", {1, 9}, 9, "X\r0\r\r",
         {"(c/r to quit) X\nWARNING: Missing value has been disallowed.\n\n\nThis variable has 2 distinct levels:"},
         0, {}, 0},
        {"an empty name ends the dialogue at once", {1, 2}, 0, "\r", {"(c/r to quit)"}, 0, {}, 0},
    };
    for (const DesignCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Data(c.Values);
        // The variables are global, so every field a case checks is set again here; otherwise the
        // result of the previous case could satisfy this one.
        MissingValue[3] = c.Missing;
        CategoryCount[3] = 0;
        ContrastKind[3] = 0;
        // 77 is not entered as a cut point by any case, so finding it later proves that the slot
        // was not written.
        for (float& cut : Cutpoints[3])
            cut = 77; // left from an older definition
        ConsoleClearScreen();
        PlatformQueueKeys(c.Keys);
        DefineDesignVariables();
        // Leftover keys mean that the dialogue asked fewer questions than the script answers, or
        // ended early.
        EXPECT_EQ(PlatformPendingKeys(), 0u);

        const std::string screen = ScreenText();
        EXPECT_EQ(screen.find(Invalid), std::string::npos) << "the number notice is wiped again";
        // The search goes on behind the previous match, so the texts must appear in the listed
        // order without overlapping. After a miss the position stays, and the remaining texts are
        // still looked for.
        std::string::size_type at = 0;
        for (const std::string& text : c.Shown) {
            const auto found = screen.find(text, at);
            EXPECT_NE(found, std::string::npos) << "missing: " << text << "\nscreen:\n" << screen;
            at = found == std::string::npos ? at : found + text.size();
        }
        EXPECT_EQ(CategoryCount[3], c.Categories);
        EXPECT_EQ(ContrastKind[3], c.Contrast);
        EXPECT_EQ(MissingValue[3], 0.0f);
        for (std::size_t k = 1; k <= c.Cuts.size(); ++k)
            EXPECT_EQ(Cutpoints[3][k], c.Cuts[k - 1]) << "slot " << k;
        EXPECT_EQ(Cutpoints[3][c.Cuts.size() + 1], 77.0f) << "slots above the cut points are not touched";
    }
}

// The listing of the levels, a refusal and an accepted definition, as the
// screen shows them at the end (written by hand; the last prompt has
// scrolled the first line away).
TEST_F(DesignDialogue, ScreenOfARefusalAndADefinition)
{
    Data({1, 2, 2});
    // With cut points 1 and 1.5, the values 1, 2, 2 fall into categories 1 and 3, so category 2 is
    // empty and the first definition is refused. The second, with the single cut point 1, is
    // accepted as baseline.
    PlatformQueueKeys("X\r3\r1\r1.5\rX\r2\r1\r1\r");
    DefineDesignVariables();
    std::ifstream in(std::filesystem::path(RISKFIT_SOURCE_DIR) / "tests" / "model" / "golden" / "design_dialogue.txt");
    std::ostringstream golden;
    golden << in.rdbuf();
    // A file that cannot be opened also yields an empty string, so this stops the test before a
    // misleading comparison.
    ASSERT_FALSE(golden.str().empty());
    // The golden file ends in a line break that ScreenText does not supply.
    EXPECT_EQ(ScreenText() + "\n", golden.str());
}

TEST_F(DesignDialogue, SeveralVariablesInOneRun)
{
    Data({1, 2, 3});
    // X is defined with preceding coding, ID with three categories and baseline, then X again with
    // one category. No return follows the scheme keys 2 and 1, so the next name starts directly
    // behind them.
    PlatformQueueKeys("X\r2\r1\r2ID\r3\r1\r2\r1X\r1\r\r");
    DefineDesignVariables();
    EXPECT_EQ(CategoryCount[1], 3);
    EXPECT_EQ(ContrastKind[1], Baseline);
    EXPECT_EQ(CategoryCount[3], 0) << "redefined with one category";
    EXPECT_EQ(ContrastKind[3], Preceding) << "the scheme of the earlier definition stays";
}

TEST_F(DesignDialogue, EmptyDataSetRefusesEveryDefinition)
{
    Data({});
    RecordCount = 0;
    // With no records every category is empty, and the first one is reported, by its cut point 1.
    // The last return leaves the dialogue.
    PlatformQueueKeys("X\r3\r1\r2\r\r");
    DefineDesignVariables();
    const std::string screen = ScreenText();
    EXPECT_NE(screen.find("This variable has 0 distinct levels:\n\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("No observation at level      1.00000. Design variables disallowed."), std::string::npos)
        << screen;
    EXPECT_EQ(CategoryCount[3], 0);
}

TEST_F(DesignDialogue, NoMemoryForTheLevelsEndsInTheMemoryMessage)
{
    Data({1, 2});
    // The statement runs in a child process, so the cleared pointers and the allocation limit do
    // not reach the other tests. The exit code must be 0 and the message must appear on standard
    // error.
    EXPECT_EXIT(
        {
            PlatformStartScripted("X\r");
            // The store is the test's own, not the program's to free.
            RecordStore = nullptr;
            EventFlags = nullptr;
            EventGroups.Events = EventGroups.Records = nullptr;
            SetAllocationLimit(0);
            DefineDesignVariables();
        },
        ::testing::ExitedWithCode(0), "Failure to run was due to the limited amount of memory available\\.");
}

} // namespace
