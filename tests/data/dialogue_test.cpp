/*
 * Tests the questions that describe a data set: the file name, the number and names of the
 * variables, the key variables and the title. Each test feeds a script of keys to the console,
 * runs the dialogue and then checks the globals it set and the text on the screen. The same name
 * list is also tested as plain text, and a last test checks the survival times for negative
 * values. Names, counts and title are globals, so every test sets the ones it depends on first.
 */
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/common/record_fixture.h"
#include "test_folder.h"
#include "console/console.h"

namespace {

class Dialogue : public InTestFolder {
protected:
    // The base set-up comes first, so that TEST.DAT is written into the test's folder. "OLD" in
    // every name lets a test tell a cleared name from an untouched one.
    void SetUp() override
    {
        InTestFolder::SetUp();
        WriteFile("TEST.DAT", "1 2 3 4\n");
        for (std::string& name : VariableNames)
            name = "OLD";
        VariableCount = 0;
    }
    static std::string Names()
    {
        std::string names;
        for (int v = 1; v <= VariableCount; ++v)
            names += VariableNames[v] + " ";
        return names;
    }
};

TEST_F(Dialogue, DescribesTheVariables)
{
    // NOSUCH.DAT is refused and asked again, test.dat is taken in upper case, and 3 and 201 lie
    // just outside the 4 to 200 variables allowed. The last Y needs no return.
    PlatformStartScripted("NOSUCH.DAT\rtest.dat\r\r3\r201\r4\rid\rTIME\rC\rD\rY");
    DataDescriptionDialogue();
    EXPECT_EQ(DataFileName, "TEST.DAT");
    EXPECT_EQ(Names(), "ID TIME C D ");
    EXPECT_EQ(VariableNames[5], ""); // all names cleared first
    const std::string screen = ScreenText();
    EXPECT_NE(screen.find("MULTIVARIATE SURVIVAL DATA ANALYSIS"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Available memory is "), std::string::npos);
    EXPECT_NE(screen.find("Enter name of file? NOSUCH.DAT   File not found."), std::string::npos);
    EXPECT_NE(screen.find("Name for variable    4? D"), std::string::npos);
    // No key may be left over: the dialogue asked exactly as many questions as the script answers.
    EXPECT_EQ(PlatformPendingKeys(), 0u);
}

TEST_F(Dialogue, NoOffersTheNamesAgain)
{
    // After N and the new count 5, a bare return keeps A, B and C. The backspace deletes the
    // offered D before X is typed, and E is the new fifth name.
    PlatformStartScripted("TEST.DAT\r\r4\rA\rB\rC\rD\rN5\r\r\r\r\bX\rE\rY");
    DataDescriptionDialogue();
    EXPECT_EQ(Names(), "A B C X E ");
}

TEST_F(Dialogue, DuplicateNamesRestartWithEmptyNames)
{
    // The second A is not refused when typed: D and Y still follow, and only then does the
    // dialogue start again at the file name.
    PlatformStartScripted("TEST.DAT\r\r4\rA\rB\rA\rD\rY"
                          "TEST.DAT\r\r4\rW\rX\rY\rZ\rY");
    DataDescriptionDialogue();
    EXPECT_EQ(Names(), "W X Y Z ");
}

// The list as text: what the dialogue's answers give, without the keys.
TEST(VariableList, TakesOrRefusesTheNames)
{
    std::string twoHundred;
    for (int v = 1; v <= 200; ++v)
        twoHundred += "V" + std::to_string(v) + "\n";
    // Refused lists must leave the count at 0 and the first name at "OLD". In "A B C B a" the B
    // repeats first, yet the message names A, the earliest name in the list that has a duplicate.
    const std::string twoHundredOne = twoHundred + "V201\n";
    // Taken lists set the count and names 1..count, and leave the rest.
    struct Case { const char* name; std::string text; int count; std::string first, last, message; } cases[] = {
        {"upper-cased", "id\nTime\nc\nD\n", 4, "ID", "D", ""},
        {"carriage returns and no last line end", "A\r\nB\r\nC\r\nD", 4, "A", "D", ""},
        {"empty names are names", "\nA\nB\nC\n", 4, "", "C", ""},
        {"blanks are part of a name", "A B\nA\nB\nC\n", 4, "A B", "C", ""},
        {"eight characters", "A\nB\nC\nABCDEFGH\n", 4, "A", "ABCDEFGH", ""},
        {"200 names", twoHundred, 200, "V1", "V200", ""},
        {"three names", "A\nB\nC\n", 0, "OLD", "", "\nNUMBER OF VARIABLES NOT 4 TO 200\n"},
        {"201 names", twoHundredOne, 0, "OLD", "", "\nNUMBER OF VARIABLES NOT 4 TO 200\n"},
        {"nothing", "", 0, "OLD", "", "\nNUMBER OF VARIABLES NOT 4 TO 200\n"},
        {"nine characters", "A\nABCDEFGHI\nB\nC\n", 0, "OLD", "", "\nNAME OF VARIABLE 2 LONGER THAN 8 CHARACTERS\n"},
        {"tab", "A\nB\nC\tX\nD\n", 0, "OLD", "", "\nNAME OF VARIABLE 3 NOT PRINTABLE\n"},
        {"first duplicate named", "A\nB\nC\nB\na\n", 0, "OLD", "", "\nDUPLICATE VARIABLES: A\n"},
        {"two empty names", "\n\nA\nB\n", 0, "OLD", "", "\nDUPLICATE VARIABLES: \n"},
    };
    for (const Case& c : cases) {
        VariableCount = 0;
        for (std::string& name : VariableNames)
            name = "OLD";
        const VariableListStatus status = ReadVariableList(c.text);
        EXPECT_EQ(status.Accepted, c.message.empty()) << c.name;
        EXPECT_EQ(status.Message, c.message) << c.name;
        EXPECT_EQ(VariableCount, c.count) << c.name;
        EXPECT_EQ(VariableNames[1], c.first) << c.name;
        if (c.count > 0) {
            EXPECT_EQ(VariableNames[c.count], c.last) << c.name;
        }
        // With 200 names there is no entry after the last one to look at.
        if (c.count < MaxVariables) {
            EXPECT_EQ(VariableNames[c.count + 1], "OLD") << c.name;
        }
    }
}

TEST_F(Dialogue, EmptyFileNameEndsTheProgram)
{
    EXPECT_EXIT(
        {
            PlatformStartScripted("\r");
            DataDescriptionDialogue();
        },
        ::testing::ExitedWithCode(0), "Enter name of file\\?    File not found\\.");
}

TEST(KeyVariables, AskedUntilValid)
{
    // NOPE is unknown. The second B is refused because B is already the time variable, with the
    // same message as an unknown name.
    PlatformStartScripted("NOPE\rB\rB\rA\r1.5\rMy title\r");
    VariableCount = 4;
    VariableNames[1] = "A";
    VariableNames[2] = "B";
    // The title question offers the current title for editing, so an old one would end up in front
    // of the typed text.
    Title.clear();
    AskTimeVariable();
    AskCensorVariable();
    EXPECT_EQ(TimeVariable, 2);
    EXPECT_EQ(CensorVariable, 1);
    EXPECT_EQ(ResponseValue, 1.5f);
    EXPECT_EQ(Title, "MY TITLE");
    const std::string screen = ScreenText();
    EXPECT_NE(screen.find("Name for survival time variable? NOPE   Variable not in data list!"), std::string::npos)
        << screen;
    EXPECT_NE(screen.find("Name for censoring indicator variable? B   Variable not in data list!"),
              std::string::npos);
    EXPECT_NE(screen.find("Value for Response? 1.5\n\nTitle? MY TITLE"), std::string::npos) << screen;
}

TEST(KeyVariables, TitleStartsFromTheCurrentOne)
{
    // The title's answer is only " X", appended to the offered "OLD".
    PlatformStartScripted("B\rA\r0\r X\r");
    VariableCount = 4;
    VariableNames[1] = "A";
    VariableNames[2] = "B";
    Title = "OLD";
    AskTimeVariable();
    AskCensorVariable();
    EXPECT_EQ(ResponseValue, 0.0f);
    EXPECT_EQ(Title, "OLD X");
}

TEST(KeyVariables, NegativeTimeStopsAtItsFirstRecord)
{
    TimeVariable = 2;
    std::vector<std::vector<float>> rows(10, {0, 1, 0, 0});
    rows[0][1] = 0.0f; // zero is a valid time
    // Rows count from 0 and records from 1, so this is record 5. Record 9 is negative too but must
    // not be the one reported.
    rows[4][1] = -1.0f;
    rows[8][1] = -2.0f;
    RecordFixture data(rows);
    EXPECT_EXIT(
        {
            PlatformStartScripted("");
            CheckNegativeTimes();
        },
        ::testing::ExitedWithCode(0), "\nError in Record number 5\\.   Time survival is negative\n");
    rows[4][1] = rows[8][1] = 0.0f;
    RecordFixture valid(rows);
    // Returning at all is the check here: a refusal would end the test process.
    CheckNegativeTimes();
}

} // namespace
