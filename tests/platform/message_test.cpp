// Messages written outside the program's screen are broken into lines of at
// most 79 characters at blanks, never inside a word that fits on a line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/platform/message_lines.h"

namespace {

// Capturing has to start before the write and ends when the text is fetched, so each call returns
// just the output of its own message.
std::string Written(const std::string& text)
{
    testing::internal::CaptureStderr();
    WriteStandardError(text);
    return testing::internal::GetCapturedStderr();
}

TEST(MessageWrapping, LongLinesBreakAtTheLastBlankThatFits)
{
    // Two of the 40-letter words with one blank need 81 columns, so they cannot share a line of
    // 79.
    const std::string a79(79, 'a'), b10(10, 'b'), word40(40, 'w');
    std::string accents; // 39 characters of two bytes each
    for (int i = 0; i < 39; ++i)
        accents += "\xC3\xA9";
    struct Case {
        const char* name;
        std::string text;
        std::string written;
    };
    // The last two cases differ by one letter: 39 + 1 + 39 is 79 characters and stays whole
    // although it takes 118 bytes, while 40 + 1 + 39 is 80 and breaks at its blank.
    const std::vector<Case> cases = {
        {"a short line is unchanged", "riskfit: end of input\n", "riskfit: end of input\n"},
        {"79 characters fit", a79 + "\n", a79 + "\n"},
        {"a blank in column 80 ends a full line", a79 + " " + b10 + "\n", a79 + "\n" + b10 + "\n"},
        {"a word across column 79 goes to the next line", word40 + " " + word40 + "\n", word40 + "\n" + word40 + "\n"},
        {"the blanks at the break are left out", word40 + "   " + word40 + "\n", word40 + "\n" + word40 + "\n"},
        {"a word longer than a line is broken where the line ends", std::string(100, 'x') + "\n",
         std::string(79, 'x') + "\n" + std::string(21, 'x') + "\n"},
        {"leading blanks stay", "   File not found.\n", "   File not found.\n"},
        {"line ends of the text stay", "one\n\ntwo\n", "one\n\ntwo\n"},
        {"a prompt keeps its last blank", "Press Enter to go on. ", "Press Enter to go on. "},
        {"characters, not bytes, are counted", std::string(39, 'a') + " " + accents + "\n",
         std::string(39, 'a') + " " + accents + "\n"},
        {"a line of 80 characters with a multi-byte one breaks", std::string(40, 'a') + " " + accents + "\n",
         std::string(40, 'a') + "\n" + accents + "\n"},
    };
    // The name tells which case failed, since a failed EXPECT_EQ lets the loop go on.
    for (const Case& c : cases)
        EXPECT_EQ(Written(c.text), c.written) << c.name;
}

TEST(MessageWrapping, TheRefusalOfASmallTerminalIsWholeWords)
{
    const std::string message = "riskfit needs a terminal of at least 80 columns by 25 rows; this one has 80 x 24. "
                                "Enlarge the window and start riskfit again.\n";
    const std::string written = Written(message);
    // This holds because single blanks separate the words: each break replaces one blank, and
    // Rejoined leaves the final line end alone.
    EXPECT_EQ(Rejoined(written), message);
    EXPECT_LE(LongestLine(written), 79u);
    // The first line ends at 77 characters, because a blank and "24." would bring it to 81.
    EXPECT_EQ(written.substr(0, written.find('\n')),
              "riskfit needs a terminal of at least 80 columns by 25 rows; this one has 80 x");
}

} // namespace
