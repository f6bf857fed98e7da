/*
 * Runs the report output and the screen markers and compares what they leave behind, files byte
 * for byte and the 80-column screen by rows, colours and cursor. The state lies in process-wide
 * variables such as OutputDestination and PageNumber, which the fixture sets before a test. A test
 * then names a destination itself, or lets ChooseOutputDestination read one from queued keys, and
 * goes on through OpenReport, the writes and CloseReport. Keys have to be queued before the call
 * that reads them. With folder, clock and variables fixed, the expected texts can be written out
 * in full.
 */
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "console/report.h"
#include "console/text.h"
#include "data/data_set.h"
#include "tests/common/console_fixture.h"
#include "tests/common/processes.h"

namespace {

// Date and time are those of the clock set in SetUp. The text has 95 characters, so with a page
// number three wide it comes to 98 and does not fit one screen row.
const char* const Header =
    "RISKFIT - MULTIVARIATE SURVIVAL DATA ANALYSIS  -   Thursday, Mar 15, 1990   09:05:03.07   Page ";

// The number is passed as text already padded to three places, "  1" for page 1. The screen gets
// no form feed, so the screen tests build their header from Header alone.
std::string PageStart(const char* page)
{
    return std::string("\x0c\x0f\n") + Header + page + "\n\n";
}

// This is the whole block for the values SetUp assigns; a change there needs the same change here.
// Each variable takes a cell of 15 characters: the number in 4, a blank, the name padded to 10.
// Variable 6 has an empty name and still keeps its cell. The block opens with a form feed as a
// page does, and the shared-file test relies on that when it splits the text.
const char* const TitleBlockText =
    "\x0c\x0f\n"
    "RISKFIT - MULTIVARIATE SURVIVAL DATA ANALYSIS - Release 1.0\n"
    "PROPORTIONAL HAZARDS COX-MODEL\n"
    "Partial likelihood estimation for censored survival times\n"
    "Newton-Raphson fitting, Breslow approximation for ties\n"
    "Batch and forward stepwise model building\n"
    "\n\n"
    "TITLE : KIDNEY DATA\n"
    "\n"
    "VARIABLES PRESENT IN FILE\n"
    "-------------------------\n"
    "\n"
    "   1 TIME         2 STATUS       3 AGE          4 SEX       \n"
    "   5 TREATMEN     6              7 B            8 C            9 D         \n"
    "\n\n\n"
    "VARIABLES TO BE USED\n"
    "--------------------\n"
    "\n"
    "Time ........................      TIME\n"
    "Outcome .....................    STATUS\n"
    "Value for response ..........      1.00\n"
    "\n\n"
    "RUNTIME CHARACTERISTICS\n"
    "-----------------------\n"
    "\n"
    "Program ............ RISKFIT (WITHOUT COPROCESSOR SUPPORT)\n"
    "Dataset ............ KIDNEY.DAT\n"
    "Dictionary ......... \n"
    "Date    ............ Thursday, Mar 15, 1990\n"
    "Time    ............ 09:05:03.07\n"
    "\n\n";

// Each test works in a new folder of its own, made the current one, so that a plain name like
// OUT.TXT cannot meet a file of another test. The report variables live outside the object and
// outlast a test, which is why SetUp assigns them again.
class ReportTest : public ConsoleTest {
protected:
    void SetUp() override
    {
        ConsoleTest::SetUp();
        // mkdtemp writes the folder's real name over the six X's, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/riskfit_report_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Dir = pattern;
        // getcwd returns the buffer it was given, or null when the path does not fit, hence the
        // comparison with PreviousDir itself.
        ASSERT_EQ(getcwd(PreviousDir, sizeof PreviousDir), PreviousDir);
        ASSERT_EQ(chdir(Dir.c_str()), 0);

        SetFixedClock({1990, 3, 15, 9, 5, 3, 7});
        // Variables are numbered from 1: entry 0 only fills its place, and the empty entry 6
        // stands for a variable without a name.
        const char* names[] = {"", "TIME", "STATUS", "AGE", "SEX", "TREATMEN", "", "B", "C", "D"};
        VariableCount = 9;
        for (int v = 1; v <= 9; ++v)
            VariableNames[v] = names[v];
        TimeVariable = 1;
        CensorVariable = 2;
        ResponseValue = 1.0f;
        Title = "KIDNEY DATA";
        ProgramBanner = "RISKFIT (WITHOUT COPROCESSOR SUPPORT)";
        DataFileName = "KIDNEY.DAT";
        DictionaryFileName.clear();
        // From 0 the first page becomes page 1, and in a file or on the printer the title block
        // goes before it.
        PageNumber = 0;
        OutputDestination.clear();
        ResetReportStream();
    }
    void TearDown() override
    {
        ResetReportStream();
        SetFixedClock({0, 0, 0, 0, 0, 0, 0});
        // The process leaves the folder before it is removed; PreviousDir is an absolute path, so
        // this works from wherever the test ended.
        ASSERT_EQ(chdir(PreviousDir), 0);
        std::system(("rm -rf " + Dir).c_str());
        ConsoleTest::TearDown();
    }

    // Binary mode keeps the control bytes and line ends as written. A file that cannot be opened
    // reads as an empty text, the same as an empty file.
    static std::string FileText(const std::string& name)
    {
        std::ifstream in(name, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The fixed content lets a test tell a file that was kept from one that was deleted and
    // written anew. The stream is a temporary, so the file is closed when the statement ends.
    static void Touch(const char* name) { std::ofstream(name) << "old\n"; }

    std::string Dir;
    char PreviousDir[4096];
};

// PageNumber runs on over CloseReport and OpenReport, so the file holds the title block, page 1
// with FIRST, page 2 with nothing on it and, from the second report, page 3 with SECOND.
// ReportWriteLine ends the line itself; ReportWrite needs the line end in its text.
TEST_F(ReportTest, TitleBlockOnceThenPagesRunOnAcrossReports)
{
    OutputDestination = "OUT.TXT";
    OpenReport();
    ASSERT_TRUE(ReportIsOpen());
    NewReportPage();
    ReportWriteLine("FIRST");
    NewReportPage();
    CloseReport();
    EXPECT_FALSE(ReportIsOpen());

    OpenReport(); // the second report is appended
    NewReportPage();
    ReportWrite("SECOND\n");
    CloseReport();

    EXPECT_EQ(PageNumber, 3);
    EXPECT_EQ(FileText("OUT.TXT"), std::string(TitleBlockText) + PageStart("  1") + "FIRST\n" +
                                       PageStart("  2") + PageStart("  3") + "SECOND\n");
}

// Four variables just fill the first row of names. Four line ends must follow it, as they follow
// the second row when there are nine, so a full row adds no empty one. The response value is
// right-aligned in 10 characters: -2.5 gives five blanks and -2.50.
TEST_F(ReportTest, TitleBlockWithFourVariablesAndADictionary)
{
    VariableCount = 4;
    DictionaryFileName = "KIDNEY.DIC";
    ResponseValue = -2.5f;
    OutputDestination = "OUT.TXT";
    OpenReport();
    ReportTitleBlock();
    CloseReport();
    const std::string text = FileText("OUT.TXT");
    EXPECT_NE(text.find("\n\n   1 TIME         2 STATUS       3 AGE          4 SEX       \n\n\n\nVARIABLES TO BE USED\n"),
              std::string::npos);
    EXPECT_NE(text.find("\nValue for response ..........     -2.50\n"), std::string::npos);
    EXPECT_NE(text.find("\nDictionary ......... KIDNEY.DIC\n"), std::string::npos);
}

// The text of a row without its trailing blanks.
std::string RowText(int row)
{
    std::string text = ScreenRowText(row);
    // On a blank row nothing is found, and npos + 1 wraps round to 0, so the whole text is erased
    // and the result is empty.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// A report problem as the user reads it on the bottom rows: the rows joined
// at the blank they were broken at. Every row leaves column 80 free.
std::string BottomMessage()
{
    EXPECT_EQ(ScreenCharAt(80, 24), ' ');
    EXPECT_EQ(ScreenCharAt(80, 25), ' ');
    // A message short enough for one row stands on row 25 alone; row 24 is then empty and must not
    // add a leading blank.
    const std::string upper = RowText(24);
    return upper.empty() ? RowText(25) : upper + " " + RowText(25);
}

// The header line is longer than the screen: it runs on to the next row.
std::string TwoRows(int row)
{
    return ScreenRowText(row) + ScreenRowText(row + 1);
}

// The title block belongs to the first page wherever that page goes. Page 1 on the screen shows
// only the header, and the file opened afterwards starts at page 2 without a title block.
TEST_F(ReportTest, ScreenPagesHaveNoFormFeedAndUseUpTheTitlePage)
{
    OutputDestination = "CON";
    OpenReport();
    ConsoleGotoXY(1, 1);
    NewReportPage();
    CloseReport();
    const std::string header = std::string(Header) + "  1";
    // The header's 98 characters fill row 1 and 18 columns of row 2, leaving 62 blanks. The two
    // line ends after it leave row 3 empty and the cursor on row 4.
    EXPECT_EQ(TwoRows(1), header + std::string(160 - header.size(), ' '));
    EXPECT_EQ(ScreenRowText(3), std::string(80, ' '));
    EXPECT_EQ(ConsoleWhereY(), 4);

    OutputDestination = "OUT.TXT";
    OpenReport();
    NewReportPage();
    CloseReport();
    EXPECT_EQ(FileText("OUT.TXT"), PageStart("  2"));
}

// Three places are the least a page number takes, not the most: the page after 999 prints as 1000,
// uncut, and moves what follows by one column.
TEST_F(ReportTest, PageNumbersWidenPast999)
{
    PageNumber = 999;
    OutputDestination = "CON";
    OpenReport();
    ConsoleGotoXY(1, 1);
    NewReportPage();
    CloseReport();
    EXPECT_EQ(TwoRows(1).substr(0, std::string(Header).size() + 5), std::string(Header) + "1000 ");
    EXPECT_EQ(PageNumber, 1000);
}

TEST_F(ReportTest, ChooseScreenAndPrinter)
{
    // The x is no answer and is passed over without a trace on the screen; the s is taken in
    // either case and echoed as typed.
    PlatformQueueKeys("xs");
    ConsoleGotoXY(1, 1);
    ChooseOutputDestination();
    EXPECT_EQ(OutputDestination, "CON");
    const std::string prompt = "Output to Printer, Screen or File? (P/S/F) s ";
    EXPECT_EQ(ScreenRowText(3).substr(0, prompt.size()), prompt);

    PlatformQueueKeys("P");
    ChooseOutputDestination();
    EXPECT_EQ(OutputDestination, "PRN");
}

TEST_F(ReportTest, ChooseFileAsksAgainForEmptyNames)
{
    OutputDestination = "OLD.TXT"; // the editor starts on an emptied name
    // The first Enter comes on an empty name and brings the question again on the next row. Had
    // the editor started on OLD.TXT, that Enter would have accepted it. The second name is typed
    // in small letters and shown and stored in capitals.
    PlatformQueueKeys("f\rout.txt\r");
    ConsoleGotoXY(1, 1);
    ChooseOutputDestination();
    EXPECT_EQ(OutputDestination, "OUT.TXT");
    EXPECT_EQ(ScreenRowText(4).substr(0, 21), "Enter name of file?  ");
    EXPECT_EQ(ScreenRowText(5).substr(0, 28), "Enter name of file? OUT.TXT ");
}

TEST_F(ReportTest, ChooseExistingFile)
{
    Touch("OUT.TXT");
    // N asks for another name and keeps the file.
    PlatformQueueKeys("fOUT.TXT\rxnnew.txt\r");
    ConsoleGotoXY(1, 1);
    ChooseOutputDestination();
    EXPECT_EQ(OutputDestination, "NEW.TXT");
    const std::string question = "Enter name of file? OUT.TXT   File already exists. Overwrite? (Y/N) n ";
    EXPECT_EQ(ScreenRowText(4).substr(0, question.size()), question);
    EXPECT_EQ(FileText("OUT.TXT"), "old\n");

    // Y deletes the old file at once, before any report.
    PlatformQueueKeys("fout.txt\ry");
    ChooseOutputDestination();
    EXPECT_EQ(OutputDestination, "OUT.TXT");
    EXPECT_EQ(access("OUT.TXT", F_OK), -1);

    // A wildcard never names an existing file: no question.
    Touch("OUT.TXT");
    // No answer to an overwrite question is queued here, as none may be asked although OUT.TXT
    // exists and would match the pattern.
    PlatformQueueKeys("f*.TXT\r");
    ChooseOutputDestination();
    EXPECT_EQ(OutputDestination, "*.TXT");
}

// OpenReport appends, so the file holds NEW alone only because the Y has already deleted the old
// one.
TEST_F(ReportTest, ReportIntoOverwrittenFileStartsAfresh)
{
    Touch("OUT.TXT");
    PlatformQueueKeys("fOUT.TXT\ry");
    ChooseOutputDestination();
    OpenReport();
    ReportWriteLine("NEW");
    CloseReport();
    EXPECT_EQ(FileText("OUT.TXT"), "NEW\n");

    // A file found whatever the case of its letters is the file used, also
    // after it was overwritten.
    std::remove("OUT.TXT");
    // Only the small-letter file may exist at this point: the last check wants no OUT.TXT, which
    // shows that the report went to the name found on disk and not to the one typed.
    Touch("out.txt");
    PlatformQueueKeys("fOUT.TXT\ry");
    ChooseOutputDestination();
    OpenReport();
    ReportWriteLine("AGAIN");
    CloseReport();
    EXPECT_EQ(FileText("out.txt"), "AGAIN\n");
    EXPECT_EQ(access("OUT.TXT", F_OK), -1);
}

// Sessions that append their reports to one file at the same moment: each
// page (over 4 KB here, its lines written a field at a time) comes whole,
// the pages of one session in their order, so that no line is cut and no
// page holds another session's lines.
TEST_F(ReportTest, ReportsOfSessionsAtOnceInOneFileKeepTheirPagesWhole)
{
    // A page comes to 58 lines of 101 bytes and a start of 103, 5961 bytes in all. Sessions must
    // stay at 10 or below, since the check reads the session number from a single digit.
    constexpr int Sessions = 6;
    constexpr int Pages = 15;
    constexpr int Lines = 58;
    const auto line = [](int session, int page, int row) {
        std::string text = "SESSION " + std::to_string(session) + " PAGE " + std::to_string(page) + " LINE " +
                           std::to_string(row) + " ";
        // Filling up to 100 characters with a letter of the session's own makes a cut line, or a
        // piece from another session, show in the comparison.
        text.resize(100, static_cast<char>('A' + session));
        return text;
    };
    const std::vector<int> results = RunTogether(Sessions, [&](int session) {
        OutputDestination = "SHARED.TXT";
        OpenReport();
        for (int page = 1; page <= Pages; ++page) {
            NewReportPage();
            for (int row = 0; row < Lines; ++row) {
                const std::string text = line(session, page, row);
                // Each line goes out in nine writes, eight of 12 characters and one of 4, so a
                // page is whole only if its writes are gathered first.
                for (std::size_t at = 0; at < text.size(); at += 12)
                    ReportWrite(text.substr(at, 12));
                ReportWriteLine();
            }
        }
        CloseReport();
        return 0;
    });
    ASSERT_EQ(results, std::vector<int>(Sessions, 0));

    const std::string text = FileText("SHARED.TXT");
    std::vector<int> pagesOf(Sessions, 0);
    int titleBlocks = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        ASSERT_EQ(text[start], '\x0c') << "at byte " << start;
        // A page reaches to the next form feed; the last one finds none, and min turns npos into
        // the end of the text.
        const std::size_t end = std::min(text.find('\x0c', start + 1), text.size());
        const std::string page = text.substr(start, end - start);
        start = end;
        if (page == TitleBlockText) {
            ++titleBlocks;
            continue;
        }
        ASSERT_GT(page.size(), 4096u);
        const std::size_t first = page.find("SESSION ");
        ASSERT_NE(first, std::string::npos) << page.substr(0, 200);
        const int session = page[first + 8] - '0';
        ASSERT_TRUE(session >= 0 && session < Sessions);
        // The pages of a session are counted as they are met, and the count goes into the expected
        // header. A page missing, doubled or out of order therefore fails at the comparison.
        const int number = ++pagesOf[session];
        std::string expected = PageStart(IntegerText(number, 3).c_str());
        for (int row = 0; row < Lines; ++row)
            expected += line(session, number, row) + "\n";
        ASSERT_EQ(page, expected) << "page " << number << " of session " << session;
    }
    EXPECT_EQ(titleBlocks, Sessions);
    EXPECT_EQ(pagesOf, std::vector<int>(Sessions, Pages));
}

// The destinations are assigned directly, since ChooseOutputDestination turns down devices such as
// /dev/null. The failure is told by CloseReport, which waits for one key and then puts the cursor
// back where it was.
TEST_F(ReportTest, FailedWritesAreToldOnTheBottomRows)
{
    // This name has 157 characters. The row has 79 to use and "   Report file " takes 15, which
    // leaves 64: 48 from the front of the name, three dots and 13 from its end.
    const std::string longFolder = "NODIR/" + std::string(90, 'D') + "/" + std::string(60, 'E');
    struct Case {
        std::string destination;
        std::vector<std::string> rows; // the bottom rows, the last on row 25
    };
    const std::vector<Case> cases = {
        {"/dev/full",
         {"   Report file /dev/full could not be written: No space left on device.", "Press any key..."}},
        {"NODIR/OUT.TXT",
         {"   Report file NODIR/OUT.TXT could not be written: No such file or directory.", "Press any key..."}},
        // A name longer than a row loses its middle, as little as will do.
        {longFolder,
         {"   Report file NODIR/" + std::string(42, 'D') + "..." + std::string(13, 'E'),
          "could not be written: No such file or directory. Press any key..."}},
    };
    for (const Case& c : cases) {
        ConsoleClearScreen();
        OutputDestination = c.destination;
        OpenReport();
        ReportWriteLine("LOST?");
        PlatformQueueKeys("k");
        ConsoleGotoXY(5, 5);
        CloseReport();
        EXPECT_EQ(PlatformPendingKeys(), 0u) << c.destination;
        // Two rows of message start at 26 - 2 = 24. The row above them must be blank, so a message
        // that takes more rows than expected is noticed.
        const int first = 26 - static_cast<int>(c.rows.size());
        EXPECT_EQ(RowText(first - 1), "") << c.destination;
        for (std::size_t i = 0; i < c.rows.size(); ++i)
            EXPECT_EQ(RowText(first + static_cast<int>(i)), c.rows[i]) << c.destination;
        EXPECT_EQ(ScreenCharAt(80, 24), ' ');
        EXPECT_EQ(ScreenCharAt(80, 25), ' ');
        EXPECT_EQ(ConsoleWhereX(), 5);
        EXPECT_EQ(ConsoleWhereY(), 5);
    }
}

TEST_F(ReportTest, OnlyRegularFilesAreTakenAsDestinations)
{
    ASSERT_EQ(mkfifo("PIPE", 0644), 0);
    ASSERT_EQ(mkdir("reports", 0755), 0);
    ASSERT_EQ(symlink("PIPE", "LINK"), 0);
    // The names are looked up whatever their case and links are followed: pipe finds PIPE, REPORTS
    // finds the folder reports, and LINK is judged by the FIFO it points to. Opening a FIFO for
    // writing would wait until something reads from it.
    const char* const refused[] = {"PIPE", "pipe", "LINK", "REPORTS", "/dev/null"};
    for (const char* name : refused) {
        ConsoleClearScreen();
        PlatformQueueKeys(std::string("f") + name + "\rGOOD.TXT\r");
        ChooseOutputDestination();
        EXPECT_EQ(OutputDestination, "GOOD.TXT") << name;
        std::string upper = name;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(RowText(4), "Enter name of file? " + upper + "   Not a regular file.") << name;
        EXPECT_EQ(RowText(5), "Enter name of file? GOOD.TXT") << name;
    }

    // CON and PRN typed as file names are still the screen and the printer.
    PlatformQueueKeys("fCON\rfPRN\r");
    ChooseOutputDestination();
    EXPECT_EQ(OutputDestination, "CON");
    ChooseOutputDestination();
    EXPECT_EQ(OutputDestination, "PRN");
}

TEST_F(ReportTest, AFileThatCannotBeDeletedIsNotTaken)
{
    // Nobody deletes a file of the kernel's, not even the superuser.
    ASSERT_EQ(access("/proc/version", F_OK), 0);
    ConsoleGotoXY(1, 1);
    PlatformQueueKeys("f/proc/version\ryGOOD.TXT\r");
    ChooseOutputDestination();
    EXPECT_EQ(OutputDestination, "GOOD.TXT");
    // The question and both answers come to 101 characters and run on into row 5, so the next
    // question stands on row 6. Row 4 is taken untrimmed to keep the join exact.
    EXPECT_EQ(ScreenRowText(4) + RowText(5),
              "Enter name of file? /PROC/VERSION   File already exists. Overwrite? (Y/N) y   File cannot be deleted.");
    EXPECT_EQ(RowText(6), "Enter name of file? GOOD.TXT");
}

TEST_F(ReportTest, NewFileInAFolderNamedInLowerCase)
{
    ASSERT_EQ(mkdir("reports", 0755), 0);
    PlatformQueueKeys("freports/out.txt\r");
    ChooseOutputDestination();
    EXPECT_EQ(OutputDestination, "REPORTS/OUT.TXT");
    for (const char* line : {"FIRST", "SECOND"}) {
        OpenReport();
        ReportWriteLine(line);
        CloseReport();
    }
    // The folder already there is used under its own name, while the new file gets the capitals of
    // the destination. The second report finds the same file and is appended.
    EXPECT_EQ(FileText("reports/OUT.TXT"), "FIRST\nSECOND\n");
}

TEST_F(ReportTest, PrintedReportGoesToThePrintCommandWhenClosed)
{
    // The spool file is thereby made in the test's own folder, where the ls below looks for it and
    // TearDown removes what is left.
    setenv("TMPDIR", Dir.c_str(), 1);
    const std::string printer = Dir + "/printer";
    // The print command gets the spool file's path as its argument. This script copies that file
    // to PRINTED, so the test can read what a printer would have received.
    std::ofstream(printer) << "#!/bin/sh\ncp \"$1\" \"" << Dir << "/PRINTED\"\n";
    chmod(printer.c_str(), 0755);
    setenv("RISKFIT_PRINT_COMMAND", printer.c_str(), 1);
    OutputDestination = "PRN";
    OpenReport();
    NewReportPage();
    ReportWriteLine("BODY");
    EXPECT_EQ(access("PRINTED", F_OK), -1); // nothing printed before the close
    CloseReport();
    EXPECT_EQ(FileText("PRINTED"), std::string(TitleBlockText) + PageStart("  1") + "BODY\n");
    // ls fails when no name matches, so a status other than 0 means that the spool file is gone
    // after a successful print.
    EXPECT_NE(std::system("ls riskfit-print-* > /dev/null 2>&1"), 0) << "spool file left behind";

    // A failing command is told, and the spool file is kept.
    setenv("RISKFIT_PRINT_COMMAND", "false", 1);
    OpenReport();
    ReportWriteLine("AGAIN");
    PlatformQueueKeys("k");
    CloseReport();
    // The path does not fit on the row of the words before it and moves to the next one; joining
    // the rows lets the whole sentence be searched as one text.
    const std::string shown = BottomMessage();
    const std::string start = "   The print command false ended with status 1; the report is kept in ";
    const auto at = shown.find(start);
    ASSERT_NE(at, std::string::npos) << shown;
    const auto end = shown.find(". Press any key...", at);
    ASSERT_NE(end, std::string::npos) << shown;
    const std::string spool = shown.substr(at + start.size(), end - at - start.size());
    EXPECT_EQ(FileText(spool), "AGAIN\n");
    unsetenv("RISKFIT_PRINT_COMMAND");
    unsetenv("TMPDIR");
}

TEST_F(ReportTest, ClosingIsSafeAnyNumberOfTimes)
{
    CloseReport();
    CloseReportAtExit();
    OutputDestination = "/dev/full";
    OpenReport();
    ReportWriteLine("X");
    // With no key queued, this close has nothing to answer a prompt, although the write to
    // /dev/full fails. The CloseReport after it finds no open report and has nothing to tell.
    CloseReportAtExit(); // silent: no key is read
    CloseReport();
    EXPECT_FALSE(ReportIsOpen());
}

TEST_F(ReportTest, ScreenMarkers)
{
    ShowWait(true);
    // Columns count from 1 and substr from 0, so 66 is column 67. The marker covers columns 67 to
    // 79 and leaves the cursor on 80.
    EXPECT_EQ(ScreenRowText(1).substr(66, 14), "     WAIT     ");
    EXPECT_EQ(ScreenAttributeAt(67, 1), WaitColour);
    EXPECT_EQ(ScreenAttributeAt(79, 1), WaitColour);
    EXPECT_EQ(ConsoleAttribute(), WaitColour);
    EXPECT_EQ(ConsoleWhereX(), 80);
    // Taking the marker away writes the same 13 columns blank in the normal colour.
    ShowWait(false);
    EXPECT_EQ(ScreenRowText(1).substr(66, 13), std::string(13, ' '));
    EXPECT_EQ(ScreenAttributeAt(67, 1), NormalColour);

    PlatformQueueKeys("k");
    MorePrompt();
    EXPECT_EQ(ScreenRowText(1).substr(66, 13), "     MORE    ");
    EXPECT_EQ(ScreenAttributeAt(70, 1), MoreColour);
    EXPECT_EQ(ConsoleAttribute(), NormalColour);
}

TEST_F(ReportTest, TitleBox)
{
    WriteAt("DEBRIS", 1, 10);
    ShowTitleBox();
    EXPECT_EQ(ScreenRowText(10), std::string(80, ' '));
    // The bytes are the double-line box characters of code page 437. The box is 25 wide and stands
    // in columns 27 to 51, with 26 blanks before it and 29 after.
    const std::string rows[] = {"\xC9" + std::string(23, '\xCD') + "\xBB", "\xBA     R I S K F I T     \xBA",
                                "\xC8" + std::string(23, '\xCD') + "\xBC"};
    for (int r = 1; r <= 3; ++r) {
        EXPECT_EQ(ScreenRowText(r), std::string(26, ' ') + rows[r - 1] + std::string(29, ' ')) << r;
        EXPECT_EQ(ScreenAttributeAt(27, r), TitleBoxColour);
        EXPECT_EQ(ScreenAttributeAt(51, r), TitleBoxColour);
    }
    EXPECT_EQ(ConsoleWhereX(), 1);
    EXPECT_EQ(ConsoleWhereY(), 4);
    EXPECT_EQ(ConsoleAttribute(), NormalColour);

    WriteCentred("ABCD", 7, TypingColour);
    // A text of four characters begins in column 38, after 37 blanks.
    EXPECT_EQ(ScreenRowText(7).substr(37, 5), "ABCD ");
    EXPECT_EQ(ScreenAttributeAt(38, 7), TypingColour);
}

} // namespace
