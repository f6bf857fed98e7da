/*
 * Checks how a typed model line becomes terms in the global TermTable, at two levels. The parser
 * tests pass a string straight to ParseModelLine; the dialogue tests queue keys, which EnterModel
 * reads, echoes, parses and lays out as parameters. Both return true on failure, so EXPECT_FALSE
 * marks an accepted line. Results are read back from shared state: the term table, the parameter
 * layout and the simulated screen, which therefore need resetting between cases within a test.
 */
#include <string>
#include <utility>
#include <vector>

#include "model_fixture.h"

namespace {

using Terms = std::vector<std::pair<int, int>>;

class EntryTest : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        // A variable's number is its place in this list, counted from 1, and the expected terms
        // rely on it: AGE is 1, A is 6, ALBUMIN1 is 9. Reordering the names changes the expected
        // pairs and the key variables below.
        Names({"AGE", "SEX", "RACE", "TIME", "STATUS", "A", "B", "C", "ALBUMIN1"});
        TimeVariable = 4;
        CensorVariable = 5;
    }
    // Reads entries 1 to TermCount, as entry 0 is not used for a term. A second variable of 0
    // marks a term of one variable, so AGE gives {1, 0} and SEX*RACE gives {2, 3}.
    static Terms Stored()
    {
        Terms out;
        for (int t = 1; t <= TermTable.TermCount; ++t)
            out.push_back({TermTable.Terms[t].FirstVariable, TermTable.Terms[t].SecondVariable});
        return out;
    }
    static bool Parse(const std::string& line) { return ParseModelLine(line.data(), static_cast<int>(line.size())); }
    // True when the screen shows the message's lines on rows of their own,
    // blanks included, after as many blank rows as it begins with line breaks.
    static bool Shows(const std::string& message)
    {
        std::vector<std::string> rows;
        std::string text = message;
        // Closing line breaks are dropped so that they demand no blank rows after the text.
        // "\nILLEGAL MODEL DEFINITION. \n" becomes two rows, an empty one and the text with its
        // closing blank.
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        for (std::size_t at = 0;;) {
            const std::size_t end = text.find('\n', at);
            rows.push_back(text.substr(at, end - at));
            if (end == std::string::npos)
                break;
            at = end + 1;
        }
        // Tries each top row from which the whole block fits on the 25 rows; two rows can start at
        // 1 to 24.
        for (int top = 1; top + static_cast<int>(rows.size()) - 1 <= 25; ++top) {
            bool all = true;
            // Screen rows come back padded to 80 columns, so the expected row is padded too. It
            // must not exceed 80 characters, because the subtraction is unsigned.
            for (std::size_t i = 0; i < rows.size() && all; ++i)
                all = ScreenRowText(top + static_cast<int>(i)) == rows[i] + std::string(80 - rows[i].size(), ' ');
            if (all)
                return true;
        }
        return false;
    }
    // Variables X1..Xn, none of them a key variable.
    static void ManyVariables(int n)
    {
        std::vector<std::string> names;
        for (int v = 1; v <= n; ++v)
            names.push_back("X" + std::to_string(v));
        Names(names);
        // No variable has number 0, so X4 and X5 can be terms here, unlike variables 4 and 5 under
        // SetUp.
        TimeVariable = CensorVariable = 0;
    }
    static std::string Line(int from, int to)
    {
        std::string line;
        for (int v = from; v <= to; ++v)
            line += "X" + std::to_string(v) + " ";
        return line;
    }
};

TEST_F(EntryTest, ParserAcceptsOrRejectsLines)
{
    const std::string illegal = "\nILLEGAL MODEL DEFINITION. \n";
    // A blank may follow the asterisk but not precede it, and an interaction is a duplicate in
    // either order. ALBUMIN1EXTRA is found as the eight-character ALBUMIN1, while AGEXXXXXXXX is
    // not taken for AGE.
    struct Case { std::string line; Terms terms; std::string message; } cases[] = {
        {"AGE   SEX*RACE", {{1, 0}, {2, 3}}, ""},
        {"SEX* RACE", {{2, 3}}, ""},
        {"SEX *RACE", {}, illegal},
        {"*SEX", {}, illegal},
        {"A*B*C", {}, illegal},
        {"AGE*", {{1, 0}}, ""},
        {"A*A", {{6, 6}}, ""},
        {"", {}, ""},
        {"ALBUMIN1EXTRA AGE", {{9, 0}, {1, 0}}, ""},
        {"AGE AGEXXXXXXXX", {}, "\nVARIABLE AGEXXXXXXXX NOT IN DATA LIST\n"},
        {"AGE AGE", {}, "\nDUPLICATE TERMS IN MODEL. if um \n"},
        {"A*B B*A", {}, "\nDUPLICATE TERMS IN MODEL. if dois\n"},
        {"AGE STATUS*AGE", {}, "\nYOUR MODEL DEFINES TIME OR STATUS AS PARAMETERS\nILLEGAL MODEL DEFINITION.\n"},
        // Only the first variable of an interaction is tested against the key variables.
        {"AGE*TIME", {{1, 4}}, ""},
    };
    for (const Case& c : cases) {
        // Shows searches the whole screen, so a message left by the previous case could pass for
        // this one's.
        ConsoleClearScreen();
        TermTable = TermTableState{};
        const bool failed = Parse(c.line);
        EXPECT_EQ(failed, !c.message.empty()) << c.line;
        if (failed) {
            EXPECT_TRUE(Shows(c.message)) << c.line << "\n" << ScreenText();
        } else {
            EXPECT_EQ(Stored(), c.terms) << c.line;
            // A blank screen reads as line breaks alone, so this proves that an accepted line
            // wrote nothing.
            EXPECT_EQ(ScreenText().find_first_not_of("\n"), std::string::npos) << c.line;
        }
    }
}

// The parser hands its message back for the caller to write.
TEST_F(EntryTest, ParserReturnsItsMessageAndWritesNothing)
{
    struct Case { std::string line; bool failed; std::string message; } cases[] = {
        {"AGE SEX*RACE", false, ""},
        {"", false, ""},
        {"AGE NOSUCHVARIABLE", true, "\nVARIABLE NOSUCHVARIABLE NOT IN DATA LIST\n"},
        {"SEX*NOSUCH", true, "\nVARIABLE NOSUCH NOT IN DATA LIST\n"},
        {"SEX *RACE", true, "\nILLEGAL MODEL DEFINITION. \n"},
        {"A*B*C", true, "\nILLEGAL MODEL DEFINITION. \n"},
        {"AGE AGE", true, "\nDUPLICATE TERMS IN MODEL. if um \n"},
        {"A*B B*A", true, "\nDUPLICATE TERMS IN MODEL. if dois\n"},
        {"TIME", true, "\nYOUR MODEL DEFINES TIME OR STATUS AS PARAMETERS\nILLEGAL MODEL DEFINITION.\n"},
    };
    for (const Case& c : cases) {
        ConsoleClearScreen();
        TermTable = TermTableState{};
        // The old text proves that an accepted line empties the message instead of leaving it
        // untouched.
        std::string message = "left from before";
        EXPECT_EQ(ParseModelLine(c.line.data(), static_cast<int>(c.line.size()), message), c.failed) << c.line;
        EXPECT_EQ(message, c.message) << c.line;
        EXPECT_EQ(ScreenText().find_first_not_of("\n"), std::string::npos) << c.line;
    }

    ManyVariables(61);
    TermTable = TermTableState{};
    const std::string line = Line(1, 61);
    std::string message;
    EXPECT_TRUE(ParseModelLine(line.data(), static_cast<int>(line.size()), message));
    EXPECT_EQ(message, "\n\nNUMBER OF PARAMETERS IS GREATER THAN 60\n");
    EXPECT_EQ(ScreenText().find_first_not_of("\n"), std::string::npos);
}

TEST_F(EntryTest, MoreTermsThanTheTableHoldsAreRejected)
{
    ManyVariables(61);
    EXPECT_FALSE(Parse(Line(1, 60)));
    EXPECT_EQ(TermTable.TermCount, 60);

    TermTable = TermTableState{};
    EXPECT_TRUE(Parse(Line(1, 61)));
    // The rejected line has already filled 60 entries, yet the count is 0: TermCount, not the
    // entries, tells which terms hold.
    EXPECT_EQ(TermTable.TermCount, 0);
    EXPECT_EQ(TermTable.Terms[60].FirstVariable, 60);
    EXPECT_TRUE(Shows("\n\nNUMBER OF PARAMETERS IS GREATER THAN 60\n"));
}

TEST_F(EntryTest, EnterModelEchoesAsTypedAndStoresUpperCase)
{
    // The backspace removes the x, so "rx" becomes "r" and then "race". The echo keeps the lower
    // case, while the label is in upper case.
    PlatformQueueKeys("age sex*rx\bace\r");
    EXPECT_FALSE(EnterModel());
    EXPECT_EQ(ScreenRowText(2).substr(0, 42), "Enter variable names blanks as separators ");
    EXPECT_EQ(ScreenRowText(3), std::string(80, ' '));
    EXPECT_EQ(ScreenRowText(4).substr(0, 13), "age sex*race ");
    EXPECT_EQ(Stored(), (Terms{{1, 0}, {2, 3}}));
    EXPECT_EQ(ParameterLayout.ParameterCount, 2);
    EXPECT_EQ(ParameterLayout.TermLabel[2], "SEX*RACE");
}

TEST_F(EntryTest, BackspaceOnAnEmptyLineKeepsItEmpty)
{
    // Return on an empty line is accepted and gives a model without terms or parameters.
    PlatformQueueKeys("\b\b\r");
    EXPECT_FALSE(EnterModel());
    EXPECT_EQ(TermTable.TermCount, 0);
    EXPECT_EQ(ParameterLayout.ParameterCount, 0);
}

TEST_F(EntryTest, KeysBeyondTheBufferAreIgnored)
{
    // 499 characters fit: the S is the last one kept.
    PlatformQueueKeys("AGE" + std::string(495, ' ') + "SEX\r");
    // AGE and 495 blanks make 498 characters, so S is the 499th. E and X are dropped, but Return
    // still ends the line.
    EXPECT_TRUE(EnterModel());
    EXPECT_TRUE(Shows("\nVARIABLE S NOT IN DATA LIST\n"));
    EXPECT_EQ(ScreenText().find("SEX"), std::string::npos);

    ConsoleClearScreen();
    // One more blank fills all 499 places, so SEX is dropped whole and AGE alone is parsed.
    PlatformQueueKeys("AGE" + std::string(496, ' ') + "SEX\r");
    EXPECT_FALSE(EnterModel());
    EXPECT_EQ(Stored(), (Terms{{1, 0}}));
}

TEST_F(EntryTest, AddingKeepsTheModelAndChecksItWhole)
{
    Design(2, {1});
    PlatformQueueKeys("AGE\r");
    ASSERT_FALSE(EnterModel());
    // Adding mode is set by hand, with the count of terms already stored, so that the next entry
    // extends the table instead of starting a new model.
    TermTable.AddingTerms = 1;
    TermTable.PreviousTermCount = TermTable.TermCount;
    ConsoleClearScreen();
    PlatformQueueKeys("SEX\r");
    EXPECT_FALSE(EnterModel());
    EXPECT_EQ(ScreenRowText(2).substr(0, 14), "Add variables ");
    EXPECT_EQ(Stored(), (Terms{{1, 0}, {2, 0}}));
    EXPECT_EQ(TermTable.Terms[2].TermKind, Factor);
    EXPECT_EQ(ParameterLayout.TermLabel[2], "SEX(2)");

    // AGE occurs once in this line; its duplicate is the term stored by the first entry.
    PlatformQueueKeys("RACE AGE\r");
    EXPECT_TRUE(EnterModel());
    EXPECT_TRUE(Shows("\nDUPLICATE TERMS IN MODEL. if um \n"));
}

TEST_F(EntryTest, SixtyParametersAreAcceptedSixtyOneAreNot)
{
    ManyVariables(12);
    for (int v = 1; v <= 7; ++v)
        Design(v, {1, 2, 3, 4, 5, 6, 7, 8}); // 8 dummies each
    // Seven factors of 8 dummies give 56 parameters and X8 to X11 add 4, making 60. X12 makes 61
    // with only 12 terms, so the limit here is on parameters, not terms.
    PlatformQueueKeys(Line(1, 11) + "\r");
    EXPECT_FALSE(EnterModel());
    EXPECT_EQ(ParameterLayout.ParameterCount, 60);
    EXPECT_EQ(ParameterLayout.TermLabel[60], "X11");

    ConsoleClearScreen();
    PlatformQueueKeys(Line(1, 12) + "\r");
    EXPECT_TRUE(EnterModel());
    EXPECT_TRUE(Shows("\n\nNUMBER OF PARAMETERS IS GREATER THAN 60\n"));
    EXPECT_EQ(ParameterLayout.ParameterCount, 60);
}

} // namespace
