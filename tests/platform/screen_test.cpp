/*
 * Checks the console by writing text to it and reading back characters, attributes, the cursor and
 * the whole screen, then checks how scripted key strings turn into key codes. Screen and keyboard
 * are shared by the whole process, so the screen fixture resets window, attribute and contents
 * before each of its tests. The key tests begin by starting a new script, because a read with no
 * keys left ends the process; the last test provokes exactly that in a child process.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Window and attribute are set before the clear, which fills the current window in the
        // current attribute.
        ConsoleSetWindow(25);
        ConsoleSetAttribute(0x07);
        ConsoleClearScreen();
    }
};

TEST_F(ScreenTest, LineEndAndCarriageReturnAndBackspace)
{
    // The line end also returns to column 1, so "cd" starts row 2. X then replaces c, the
    // backspace steps back onto X and Y replaces it, which leaves the cursor in column 2.
    ConsoleWrite("ab\ncd\rX\bY");
    EXPECT_EQ(ScreenCharAt(1, 1), 'a');
    EXPECT_EQ(ScreenCharAt(1, 2), 'Y');
    EXPECT_EQ(ScreenCharAt(2, 2), 'd');
    EXPECT_EQ(ConsoleWhereX(), 2);
    EXPECT_EQ(ConsoleWhereY(), 2);
}

TEST_F(ScreenTest, WritingPastColumn80WrapsToTheNextRow)
{
    ConsoleGotoXY(79, 3);
    ConsoleWrite("xyz");
    EXPECT_EQ(ScreenCharAt(79, 3), 'x');
    EXPECT_EQ(ScreenCharAt(80, 3), 'y');
    EXPECT_EQ(ScreenCharAt(1, 4), 'z');
    EXPECT_EQ(ConsoleWhereX(), 2);
    EXPECT_EQ(ConsoleWhereY(), 4);
}

TEST_F(ScreenTest, LineEndAtTheWindowBottomScrollsOnlyTheWindow)
{
    ConsoleSetWindow(25);
    ConsoleGotoXY(1, 25);
    ConsoleWrite("below");
    ConsoleSetWindow(3);
    ConsoleWrite("one\ntwo\nthree");
    // The attribute changes before the line end that scrolls, so the fresh row 3 is 0x1E out to
    // column 80, while "three", moved up to row 2, keeps 0x07.
    ConsoleSetAttribute(0x1E);
    ConsoleWrite("\nfour");
    EXPECT_EQ(ScreenRowText(1).substr(0, 3), "two");
    EXPECT_EQ(ScreenRowText(2).substr(0, 5), "three");
    EXPECT_EQ(ScreenRowText(3).substr(0, 4), "four");
    EXPECT_EQ(ScreenAttributeAt(80, 3), 0x1E); // the new row is blank in the current attribute
    EXPECT_EQ(ScreenAttributeAt(80, 2), 0x07);
    EXPECT_EQ(ScreenRowText(25).substr(0, 5), "below"); // outside the window: untouched
    // ScreenText covers only the three window rows; row 25 is still there but has to be read with
    // ScreenRowText.
    EXPECT_EQ(ScreenText(), "two\nthree\nfour");
    ConsoleSetWindow(25);
}

TEST_F(ScreenTest, ClearFillsTheWindowInTheCurrentAttributeAndHomesTheCursor)
{
    ConsoleGotoXY(10, 10);
    ConsoleWrite("text");
    ConsoleSetAttribute(0x4F);
    ConsoleClearScreen();
    EXPECT_EQ(ScreenCharAt(10, 10), ' ');
    EXPECT_EQ(ScreenAttributeAt(1, 1), 0x4F);
    EXPECT_EQ(ScreenAttributeAt(80, 25), 0x4F);
    EXPECT_EQ(ConsoleWhereX(), 1);
    EXPECT_EQ(ConsoleWhereY(), 1);
    // 25 blank rows give 24 line ends: trailing blanks are dropped and nothing follows the last
    // row.
    EXPECT_EQ(ScreenText(), std::string(24, '\n'));
}

TEST_F(ScreenTest, GotoOutsideTheWindowIsIgnored)
{
    ConsoleGotoXY(5, 6);
    // Each of these three calls misses the 80 by 25 window by one, and the cursor stays put
    // instead of moving to the nearest edge.
    ConsoleGotoXY(81, 1);
    ConsoleGotoXY(1, 26);
    ConsoleGotoXY(0, 1);
    EXPECT_EQ(ConsoleWhereX(), 5);
    EXPECT_EQ(ConsoleWhereY(), 6);
}

TEST_F(ScreenTest, ScreenTextShowsCodePage437AsUnicode)
{
    ConsoleWrite("\xC9\xCD\xBB \xB3\xFA\x9C");
    // ScreenText converts to UTF-8, where these symbols take more than one byte, so the row is cut
    // at its line end and not at a column count. ScreenCharAt still returns the raw code page
    // byte.
    EXPECT_EQ(ScreenText().substr(0, ScreenText().find('\n')), "╔═╗ │·£");
    EXPECT_EQ(ScreenCharAt(1, 1), 0xC9);
}

TEST(ScreenCursor, ShapeIsKept)
{
    const uint16_t before = ConsoleCursorShape();
    ConsoleSetCursorShape(0x2000);
    EXPECT_EQ(ConsoleCursorShape(), 0x2000);
    ConsoleSetCursorShape(before);
}

// Keys as the scripted keyboard decodes them.
std::vector<int> Decode(const std::string& keys)
{
    // The loop asks for the pending count before each read, so it stops before the read that would
    // end the process. An extended key adds two entries, 0 and then its scan code.
    PlatformStartScripted(keys);
    std::vector<int> codes;
    while (PlatformPendingKeys() > 0)
        codes.push_back(KeyboardReadByte());
    return codes;
}

TEST(ScriptedKeys, EscapeSequencesDecodeAsOnATerminal)
{
    struct Case {
        const char* name;
        // A std::string rather than a char pointer, because one case contains a zero byte and must
        // carry its length of 2.
        std::string keys;
        std::vector<int> codes;
    };
    const std::vector<Case> cases = {
        {"plain bytes", "aZ\r", {'a', 'Z', 13}},
        {"line feed is Enter, DEL is Backspace", "\n\x7f\b", {13, 8, 8}},
        {"cursor keys", "\x1b[A\x1b[B\x1b[C\x1b[D", {0, 0x48, 0, 0x50, 0, 0x4D, 0, 0x4B}},
        {"application cursor keys", "\x1bOA\x1bOH\x1bOF", {0, 0x48, 0, 0x47, 0, 0x4F}},
        {"home end in both forms", "\x1b[H\x1b[1~\x1b[F\x1b[4~", {0, 0x47, 0, 0x47, 0, 0x4F, 0, 0x4F}},
        {"ins del pgup pgdn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {0, 0x52, 0, 0x53, 0, 0x49, 0, 0x51}},
        {"F1..F4 (SS3)", "\x1bOP\x1bOQ\x1bOR\x1bOS", {0, 0x3B, 0, 0x3C, 0, 0x3D, 0, 0x3E}},
        {"F5..F12", "\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~", {0, 0x3F, 0, 0x40, 0, 0x44, 0, 0x85, 0, 0x86}},
        {"linux console F1", "\x1b[[A", {0, 0x3B}},
        {"modifiers are dropped", "\x1b[1;5C", {0, 0x4D}},
        {"lone Esc before a letter", "\x1b" "a", {27, 'a'}},
        {"lone Esc at the end", "x\x1b", {'x', 27}},
        {"two Escs", "\x1b\x1b", {27, 27}},
        {"Esc then Esc sequence", "\x1b\x1b[A", {27, 0, 0x48}},
        {"unknown sequence is dropped", "\x1b[99~q", {'q'}},
        {"keyboard form passes through", std::string("\0\x3b", 2), {0, 0x3B}},
        {"Ctrl-Z is a key like any other", "\x1az", {26, 'z'}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Decode(c.keys), c.codes) << c.name;
}

TEST(ScriptedKeys, QueuedKeysFollowTheRest)
{
    PlatformStartScripted("a");
    // The count is 4 because undecoded bytes are counted: "a" plus the three of the sequence.
    // Reading the 0 takes the whole sequence at once and leaves only its scan code 0x48, hence 1.
    PlatformQueueKeys("\x1b[A");
    EXPECT_EQ(PlatformPendingKeys(), 4u);
    EXPECT_EQ(KeyboardReadByte(), 'a');
    EXPECT_EQ(KeyboardReadByte(), 0);
    EXPECT_EQ(PlatformPendingKeys(), 1u);
    EXPECT_EQ(KeyboardReadByte(), 0x48);
    EXPECT_EQ(PlatformPendingKeys(), 0u);
}

TEST(ScriptedKeysDeathTest, RunningOutOfKeysEndsWithTheLastScreen)
{
    // The script is empty, so the read ends the child with status 3. The pattern lets line ends
    // through between the prompt and the final message, since the rest of the screen is written in
    // between.
    EXPECT_EXIT(
        {
            PlatformStartScripted("");
            ConsoleSetWindow(25);
            ConsoleClearScreen();
            ConsoleWrite("Enter choice? ");
            KeyboardReadByte();
        },
        ::testing::ExitedWithCode(3), "Enter choice\\?(.|\n)*riskfit: end of input");
}

} // namespace
