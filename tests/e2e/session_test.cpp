/*
 * Drives the program with scripted keystrokes and checks what a user would see: the screens, the
 * exit status and the error text. Each test builds one key string in the order the prompts consume
 * it, hands it to RunSession and searches the screens of the result for expected text. Because the
 * keys are positional, one key too many or too few shifts all later answers to the wrong prompts.
 */
#include <gtest/gtest.h>

#include "harness.h"

namespace {

// n must not be negative: it would convert to a huge unsigned length and the constructor would
// throw.
std::string Blanks(int n) { return std::string(n, ' '); }

// Builds the menu up to the blank after the prompt, so it can be compared with the start of a
// screen whose choice is already typed in.
std::string ExpectedMenuScreen()
{
    std::string bar;
    // The bar character takes several bytes, so it is appended as a string; 23 of them match the
    // width of the title text between the box sides.
    for (int i = 0; i < 23; ++i)
        bar += "\u2550";
    std::string screen = Blanks(26) + "\u2554" + bar + "\u2557\n" +
                         Blanks(26) + "\u2551     R I S K F I T     \u2551\n" +
                         Blanks(26) + "\u255a" + bar + "\u255d\n\n";
    for (const char* item : {" 1 - Fit new model", " 2 - Add variables to current model", " 3 - Automatic mode",
                             " 4 - Print covariance matrix", " 5 - Change program parameters",
                             " 6 - Define dummy variables", " 7 - Define missing values",
                             " 8 - Select cases for analysis", " 9 - Display current dictionary",
                             "10 - Save current dictionary", "11 - Descriptive statistics",
                             "12 - Analyze a new dataset", "13 - Exit to DOS", "14 - Survival curves and model checks"})
        screen += Blanks(25) + item + "\n";
    screen += "\n" + Blanks(25) + "Enter choice? ";
    return screen;
}

TEST(Session, TitleScreenOpensTheDialogue)
{
    const SessionResult run = RunSession("STANFORD.DAT\r\r3\r");
    const std::string& first = run.Screens.front();
    EXPECT_NE(first.find("\u255d\n\nMULTIVARIATE SURVIVAL DATA ANALYSIS\n\n"), std::string::npos)
        << first;
    EXPECT_NE(first.find("Available memory is "), std::string::npos);
    EXPECT_NE(first.find("How many variables in file? 3"), std::string::npos) << "a count below 4 is asked again";
}

TEST(Session, StartUpDialogueReachesTheMenuAndLeaves)
{
    const SessionResult run = RunSession(StanfordStartKeys() + "13\rN");
    EXPECT_EQ(run.ExitStatus, 0) << run.Errors;
    const std::string dialogue = run.ScreenWith("records read");
    EXPECT_NE(dialogue.find("184 records read"), std::string::npos) << dialogue;
    EXPECT_NE(dialogue.find("Output to Printer, Screen or File? (P/S/F) S"), std::string::npos) << dialogue;

    const std::string menu = run.ScreenWith("Enter choice?");
    ASSERT_FALSE(menu.empty()) << run.Output;
    // Only the leading part is compared, since the typed choice and the exit question follow it on
    // the same screen.
    EXPECT_EQ(menu.substr(0, ExpectedMenuScreen().size()), ExpectedMenuScreen());
    EXPECT_NE(menu.find("Enter choice? 13"), std::string::npos);
    EXPECT_NE(menu.find("Do you want to exit only temporarily? (Y/N) N"), std::string::npos);
}

TEST(Session, MenuRereadsChoicesOutsideTheList)
{
    // 0 and 15 lie just outside the items 1 to 14, and -1 tests a sign; 13 with N then leaves.
    const SessionResult run = RunSession(StanfordStartKeys() + "0\r15\r-1\r13\rN");
    EXPECT_EQ(run.ExitStatus, 0) << run.Errors;
    // The choice field is read again in place: no second menu screen appears.
    int menus = 0;
    for (const std::string& screen : run.Screens)
        menus += screen.find("Enter choice?") != std::string::npos;
    EXPECT_EQ(menus, 1) << run.Output;
}

TEST(Session, AddingWithoutAModelSaysSo)
{
    // The x answers the pause after the message. Without it the pause would take the 1 of 13, and
    // the menu would read 3.
    const SessionResult run = RunSession(StanfordStartKeys() + "2\rx13\rN");
    EXPECT_EQ(run.ExitStatus, 0) << run.Errors;
    EXPECT_NE(run.ScreenWith("No model has been specified.").find("Enter choice? 2"), std::string::npos) << run.Output;
}

TEST(Session, EndOfInputEndsCleanlyWithAMessage)
{
    // The keys stop at the menu, so its prompt is the one that meets the end of input.
    const SessionResult run = RunSession(StanfordStartKeys());
    EXPECT_NE(run.ExitStatus, 0);
    EXPECT_NE(run.Errors.find("end of input"), std::string::npos) << run.Errors;
    EXPECT_NE(run.Screens.back().find("Enter choice?"), std::string::npos);
}

TEST(Session, TemporaryExitReturnsToTheMenu)
{
    // /bin/true exits at once, so no EXIT has to be typed. Y picks the temporary exit, x answers
    // the pause, and the second 13 with N leaves for good.
    const SessionResult run = RunSession(StanfordStartKeys() + "13\rYx13\rN", {}, RISKFIT_BINARY, "COMSPEC=/bin/true");
    EXPECT_EQ(run.ExitStatus, 0) << run.Errors;
    const std::string shell = run.ScreenWith("Type EXIT to return to program...");
    EXPECT_NE(shell.find("kbytes available."), std::string::npos) << run.Output;
    // the dump drops the blank that ends the prompt
    EXPECT_NE(shell.find("Press any key to continue..."), std::string::npos) << run.Output;
}

TEST(Session, TemporaryExitReportsAProgramThatCannotStart)
{
    // This takes one x more than a successful start, for the pause of the error message, whose
    // prompt has a blank before the dots.
    const SessionResult run =
        RunSession(StanfordStartKeys() + "13\rYxx13\rN", {}, RISKFIT_BINARY, "COMSPEC=/nonexistent/shell");
    EXPECT_EQ(run.ExitStatus, 0) << run.Errors;
    const std::string shell = run.ScreenWith("DOS error code #");
    EXPECT_NE(shell.find("Press any key to continue ..."), std::string::npos) << run.Output;
}

TEST(Session, EmptyFileNameEndsTheProgram)
{
    // After the failed name the prompt reads again, so the second Enter is an empty name. Status 0
    // tells this ending from running out of keys, which gives a nonzero status.
    const SessionResult run = RunSession("NOSUCH.DAT\r\r");
    EXPECT_EQ(run.ExitStatus, 0) << run.Errors;
    EXPECT_NE(run.Screens.back().find("Enter name of file? NOSUCH.DAT   File not found."), std::string::npos)
        << run.Output;
}

TEST(Session, FileNamesMatchWithoutRegardToCase)
{
    const SessionResult run = RunSession("stanford.dat\r\r5\rID\rTIME\rSTATUS\rAGE\rT5\rYTIME\rSTATUS\r1\r\rS13\rN");
    EXPECT_EQ(run.ExitStatus, 0) << run.Errors;
    EXPECT_NE(run.ScreenWith("records read").find("184 records read"), std::string::npos) << run.Output;
}

} // namespace

namespace {

// The model-line dialogues of items 1, 2 and 3 with a line of 80 characters
// and an error's messages stay on a 25-row screen under the title box.
TEST(Session, ModelEntryErrorsDoNotScrollTheScreen)
{
    const std::string longLine = "AGE T5 AGE*T5 ID ID*AGE ID*T5 TIME*AGE STATUS*AGE T5*T5 AGE*AGE ID*ID ID*STATUS";
    struct Case {
        const char* Name;
        std::string Keys;
        const char* Closing;
    };
    // Keys run from the menu to the key that answers the error's pause. Item 2 needs a model to
    // extend, so its case fits AGE first, with three x for the pauses of that fit.
    const Case cases[] = {
        {"item 1", "1\r" + longLine + "\rx", "Press any key to continue..."},
        {"item 2", "1\rAGE\rxxx2\r" + longLine + "\rx", "Model abolished. Press any key to continue..."},
        {"item 3", "3\r2" + longLine + "\rx", "Press any key to continue..."},
    };
    for (const Case& c : cases) {
        const SessionResult run = RunSession(StanfordStartKeys() + c.Keys + "13\rN");
        EXPECT_EQ(run.ExitStatus, 0) << c.Name << run.Errors;
        const std::string screen = run.ScreenWith(c.Closing);
        // A failed ASSERT leaves the whole test, so the remaining cases do not run.
        ASSERT_FALSE(screen.empty()) << c.Name << run.Output;
        // The box's top left corner follows 26 blanks, so offset 26 means that the box's top row
        // is still the first row of the screen.
        EXPECT_EQ(screen.find("\u2554"), 26u) << c.Name << ": the title box scrolled away\n" << screen;
        EXPECT_NE(screen.find("ILLEGAL MODEL DEFINITION."), std::string::npos) << c.Name << screen;
    }
}

} // namespace
