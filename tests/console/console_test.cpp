/*
 * Checks the console's input routines by script: a test queues keystrokes, places the cursor,
 * calls the routine, and compares the value returned, the keys left over and often the cells and
 * colours on the screen. ConsoleTest resets the screen and the colour map before each of these
 * tests and fails one that leaves keys unread, so a script must hold exactly the keys its routine
 * reads, including the one that answers an error notice. The lookups of variable names and files
 * at the end need no console; the file test works on real files in a temporary directory.
 */
#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "data/data_set.h"
#include "tests/common/console_fixture.h"

namespace {

// One script for EditLine. An empty allowed set puts no limit on the printable characters; max
// bounds what can be typed, while initial may be longer than it.
struct EditCase {
    const char* name;
    std::string initial;
    std::string keys;
    int max;
    std::string allowed;
    std::string expected;
};

class EditLineTest : public ConsoleTest {};

TEST_F(EditLineTest, KeyScripts)
{
    // Editing starts behind the initial text in overwrite mode. In "full field still deletes" the
    // d is ignored at 3 characters, backspace leaves AB, E makes ABE, Home and Del leave BE, and
    // End with x gives BEX. Literals such as "\x1b" "cd" are split because a hex escape would
    // otherwise take the following c and d as further digits.
    const EditCase cases[] = {
        {"upper-cases letters only", "", "ab1-z.\r", 8, "", "AB1-Z."},
        {"full field ignores printables", "", "abcdefghij\r", 8, "", "ABCDEFGH"},
        {"full field still deletes", "ABC", "d\bE" + KHome + KDel + KEnd + "x\r", 3, "", "BEX"},
        {"esc empties and goes on", "XYZ", "ab\x1b" "cd\r", 8, "", "CD"},
        {"enter on empty field", "", "\r", 8, "", ""},
        {"home then overwrite", "XYZ", KHome + "a\r", 8, "", "AYZ"},
        {"insert mode", "XYZ", KHome + KIns + "ab\r", 8, "", "ABXYZ"},
        {"insert toggled off again", "XYZ", KHome + KIns + KIns + "a\r", 8, "", "AYZ"},
        {"end after home appends", "XYZ", KHome + KEnd + "a\r", 8, "", "XYZA"},
        {"left twice", "XYZ", KLeft + KLeft + "q\r", 8, "", "XQZ"},
        {"left stops at start", "XY", KLeft + KLeft + KLeft + "q\r", 8, "", "QY"},
        {"right stops after end", "XY", KHome + KRight + KRight + KRight + "q\r", 8, "", "XYQ"},
        {"del at cursor, none at end", "XYZ", KHome + KDel + KEnd + KDel + "\r", 8, "", "YZ"},
        {"backspace, none at start", "XYZ", "\b" + KHome + "\b\r", 8, "", "XY"},
        {"backspace mid text", "XYZ", KLeft + "\b\r", 8, "", "XZ"},
        {"long initial accepts nothing new", "ABCDEFGHIJ", "x\r", 5, "", "ABCDEFGHIJ"},
        {"long initial can be shortened", "ABCDEFGHIJ", "\b\b" + KHome + KDel + "\r", 5, "", "BCDEFGH"},
        {"code 199 acts as home", "XYZ", "\xC7" "a\r", 8, "", "AYZ"},
        {"allowed set filters", "", "1a2,.\r", 8, "12.", "12."},
        {"allowed set sees upper case", "", "yx\r", 8, "Y", "Y"},
        {"extended key above 127 ignored", "", Ext(0x85) + "a\r", 8, "", "A"},
        {"function key is not typed", "", Ext(0x3B) + "a\r", 8, "", "A"},
        {"control key is not typed", "", "\x01\t" "a\r", 8, "", "A"},
    };
    for (const EditCase& c : cases) {
        ConsoleClearScreen();
        PlatformQueueKeys(c.keys);
        std::string text = c.initial;
        ConsoleGotoXY(10, 5);
        EditLine(text, c.allowed, c.max);
        EXPECT_EQ(text, c.expected) << c.name;
        // Checked per case, since a key left over here would be read by the next script.
        EXPECT_EQ(PlatformPendingKeys(), 0u) << c.name;
        // The final text stays in the typing colour; no underscores remain.
        const int shown = std::max<int>(c.max, static_cast<int>(c.initial.size()));
        // The field is as wide as the larger of max and the initial text, and deleted characters
        // must show as blanks. For "long initial can be shortened" that is 10 columns: BCDEFGH and
        // 3 blanks. The min keeps the unsigned subtraction from wrapping should the text come out
        // longer than the field.
        std::string screen = text + std::string(static_cast<std::size_t>(shown) - std::min<std::size_t>(text.size(), shown), ' ');
        EXPECT_EQ(ScreenAt(10, 5, shown), screen) << c.name;
        if (!text.empty()) {
            EXPECT_EQ(ScreenAttributeAt(10, 5), TypingColour) << c.name;
        }
        EXPECT_EQ(ConsoleAttribute(), NormalColour) << c.name;
        EXPECT_EQ(ConsoleCursorShape(), NormalCursor) << c.name;
    }
}

TEST_F(EditLineTest, MappedColours)
{
    // Set after SetUp has filled the identity map, and not restored here: the next console test's
    // SetUp fills it again.
    ColourMap[TypingColour] = 0x1E;
    ColourMap[NormalColour] = 0x07;
    PlatformQueueKeys("a\r");
    std::string text;
    ConsoleGotoXY(1, 1);
    EditLine(text, "", 3);
    EXPECT_EQ(ScreenAttributeAt(1, 1), 0x1E);
    EXPECT_EQ(ConsoleAttribute(), 0x07);
}

// ---------------------------------------------------------------- numbers

class NumberEntryTest : public ConsoleTest {};

// A refused entry keeps its text in the field, so the script has to correct it. In the range check
// 14 is above 13, k answers the notice, backspace leaves 1 and 3 makes 13. Escape empties the
// field instead. In the 7-character case the 8 is ignored, and 1234567 is then refused as beyond
// 16 bits.
TEST_F(NumberEntryTest, IntegerEntries)
{
    struct Case {
        const char* name;
        int16_t initial, low, high;
        std::string keys;
        int expected;
    };
    // After an error at column 1 the notice waits for a key: "k" here.
    const Case cases[] = {
        {"empty range means 16 bits, low end", 0, 0, 0, "-32768\r", -32768},
        {"empty range means 16 bits, high end", 0, 0, 0, "32767\r", 32767},
        {"40000 refused", 0, 0, 0, "40000\rk\x1b" "12\r", 12},
        {"-32769 refused", 0, 0, 0, "-32769\rk\x1b" "-1\r", -1},
        {"empty field refused", 0, 0, 0, "\rk5\r", 5},
        {"lone minus refused", 0, 0, 0, "-\rk3\r", -3},
        {"minus inside refused", 0, 0, 0, "1-2\rk\b\b\r", 1},
        {"initial value kept", 42, 1, 100, "\r", 42},
        {"range check, text stays for correction", 0, 1, 13, "14\rk\b3\r", 13},
        {"zero below range", 0, 1, 13, "0\rk\b7\r", 7},
        {"letters cannot be typed", 0, 0, 0, "1x2\r", 12},
        {"at most 7 characters", 0, 0, 0, "12345678\rk\x1b" "9\r", 9},
    };
    for (const Case& c : cases) {
        ConsoleClearScreen();
        PlatformQueueKeys(c.keys);
        ConsoleGotoXY(1, 10);
        EXPECT_EQ(ReadInteger(c.initial, c.low, c.high), c.expected) << c.name;
        EXPECT_EQ(PlatformPendingKeys(), 0u) << c.name;
    }
}

TEST_F(NumberEntryTest, NoticeAreaAndColumn48Rule)
{
    // With the notice, the key after Enter is eaten by the wait; at column
    // 48 and beyond there is only a beep, so the same key is typed.
    struct Case {
        int column;
        int expected;
    };
    // The first Enter is refused on the empty field. At columns 1 and 47 the notice then takes the
    // 7 and only 5 is entered; at 48 and 60 both digits reach the field and give 75.
    for (const Case c : {Case{1, 5}, Case{47, 5}, Case{48, 75}, Case{60, 75}}) {
        ConsoleClearScreen();
        // Fills the row so that the cells wiped with the notice can be told from those left alone.
        WriteAt(std::string(79, 'Z'), 1, 7);
        PlatformQueueKeys("\r75\r");
        ConsoleGotoXY(c.column, 7);
        EXPECT_EQ(ReadInteger(0, 0, 0), c.expected) << c.column;
        EXPECT_EQ(PlatformPendingKeys(), 0u);
        if (c.column + 33 <= 80) { // the notice is wiped with 33 blanks
            EXPECT_EQ(ScreenAt(c.column, 7, 33), "5" + std::string(32, ' ')) << c.column;
        }
        // Wiping 33 columns from column 1 ends at column 33, so the next cell must still hold its
        // Z.
        if (c.column == 1) {
            EXPECT_EQ(ScreenCharAt(34, 7), 'Z');
        }
    }
}

TEST_F(NumberEntryTest, RealEntries)
{
    struct Case {
        std::string keys;
        float expected;
    };
    // The comma is dropped while typing, so "1,5" is read as 15. A value too small for a float, as
    // 1e-60, is accepted as 0, whereas the overflowing 1e999 is among the refused entries below.
    const Case valid[] = {
        {"1e3\r", 1000.0f}, {".5\r", 0.5f},       {"-2.25\r", -2.25f}, {"+4\r", 4.0f},
        {"1.5E-2\r", 0.015f}, {"7.\r", 7.0f},     {"1,5\r", 15.0f},    {"0.1\r", 0.1f},
        {"2e+1\r", 20.0f},    {"1e-60\r", 0.0f},
    };
    for (const Case& c : valid) {
        PlatformQueueKeys(c.keys);
        ConsoleGotoXY(1, 10);
        EXPECT_EQ(ReadReal(0.0f, 2), c.expected) << c.keys;
    }
    const char* invalid[] = {"", ".", "-", "e5", "1e", "1e+", "1.2.3", "--1", "1e5.0", "1-", "1e999"};
    for (const char* text : invalid) {
        // Each text is refused at Enter, k answers the notice, Escape clears the field and 1 is
        // accepted. A text wrongly accepted would show up as another value or as unread keys.
        PlatformQueueKeys(std::string(text) + "\rk\x1b" "1\r");
        ConsoleGotoXY(1, 10);
        EXPECT_EQ(ReadReal(0.0f, 2), 1.0f) << text;
        EXPECT_EQ(PlatformPendingKeys(), 0u) << text;
    }
}

TEST_F(NumberEntryTest, RealInitialText)
{
    PlatformQueueKeys("\r");
    ConsoleGotoXY(5, 2);
    EXPECT_EQ(ReadReal(2.5f, 2), 2.5f);
    EXPECT_EQ(ScreenAt(5, 2, 5), "2.50 ");

    // The field is at column 5, where an error shows the notice, so k is used up by the wait and
    // only 3 is typed.
    PlatformQueueKeys("\r" "k" "3\r");
    ConsoleGotoXY(5, 2);
    EXPECT_EQ(ReadReal(0.0f, 2), 3.0f); // empty start, Enter is an error
}

// ---------------------------------------------------------------- choices

class ChoiceTest : public ConsoleTest {};

TEST_F(ChoiceTest, IgnoresOtherKeysAndEchoesAsTyped)
{
    // Neither x nor Enter is among the choices, so both are passed over. The y is echoed in lower
    // case, but the result is the upper-case letter from the list.
    PlatformQueueKeys("x\ry");
    ConsoleGotoXY(20, 3);
    EXPECT_EQ(ReadChoice("YN"), 'Y');
    EXPECT_EQ(ScreenAt(20, 3, 2), "y ");
    EXPECT_EQ(ScreenAttributeAt(20, 3), TypingColour);
    EXPECT_EQ(ConsoleAttribute(), NormalColour);

    // The function key arrives as two bytes and must be skipped as one key; 0 is not in the list,
    // so 5 is the first key accepted.
    PlatformQueueKeys(Ext(0x3B) + "0" + "5");
    EXPECT_EQ(ReadChoice("123456789"), '5');
}

// ---------------------------------------------------------------- lookups

TEST(FindVariableTest, ExactNamesCutToEight)
{
    // Positions count from 1 and 0 means not found, so the entry at index 0 must not match even by
    // its exact name. AGE stands at 1 and 5 and the first is returned. TREATMENT is cut to
    // TREATMEN before the comparison, but AGEX does not match AGE. With a count of 2 the search
    // ends before "age" at 3.
    const std::string names[] = {"NOT ME", "AGE", "SEX", "age", "TREATMEN", "AGE"};
    EXPECT_EQ(FindVariable("AGE", names, 5), 1);
    EXPECT_EQ(FindVariable("age", names, 5), 3);
    EXPECT_EQ(FindVariable("Age", names, 5), 0);
    EXPECT_EQ(FindVariable("AGEX", names, 5), 0);
    EXPECT_EQ(FindVariable("TREATMENT", names, 5), 4);
    EXPECT_EQ(FindVariable("age", names, 2), 0);
    EXPECT_EQ(FindVariable("", names, 5), 0);
    EXPECT_EQ(FindVariable("NOT ME", names, 5), 0);
    EXPECT_EQ(FindVariable("AGE", names, 0), 0);
}

TEST(FileExistsTest, WildcardsNeverExist)
{
    // A writable array, because mkdtemp replaces the X's in place.
    char dir[] = "/tmp/riskfit_ui_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string plain = std::string(dir) + "/DATA.DAT";
    const std::string starred = std::string(dir) + "/A*B";
    for (const std::string& name : {plain, starred}) {
        // The starred file is really created, so the false expected for it below comes from the
        // wildcard in its name and not from a missing file.
        std::FILE* f = std::fopen(name.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    EXPECT_TRUE(FileExists(plain));
    EXPECT_FALSE(FileExists(starred));
    EXPECT_FALSE(FileExists(std::string(dir) + "/D?TA.DAT"));
    EXPECT_FALSE(FileExists(std::string(dir) + "/NONE.DAT"));
    EXPECT_FALSE(FileExists(dir)); // a directory
    EXPECT_FALSE(FileExists(""));
    // Both files go first, as rmdir removes only an empty directory.
    std::remove(plain.c_str());
    std::remove(starred.c_str());
    rmdir(dir);
}

} // namespace
