// The report stream: the output destination, the ReportFile on the screen,
// the printer (a spool file handed to the print command when the report is
// closed) or a text file, numbered page headers and the screen markers.
#include "console/report.h"

#include <algorithm>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/text.h"
#include "platform/platform.h"

std::string OutputDestination;
int16_t PageNumber = 0;

namespace {

enum class ReportSink { None, Console, File, Printer };

ReportSink Sink = ReportSink::None;
OpenFile* Stream = nullptr;
std::string SpoolPath;
// The existing file that a typed destination was found as (its letters may
// differ in case) and was overwritten: reports go to that file, not to a
// new one under the typed name.
std::string ReplacedDestination;
std::string ReplacedFile;
// First failure of the open stream: 0 none; a file error code otherwise.
int FailureCode = 0;

constexpr const char* WaitMarker = "     WAIT    ";
constexpr const char* MoreMarker = "     MORE    ";
constexpr int MarkerColumn = 67;

constexpr int ProblemWidth = 79; // the last column stays free: no scrolling
constexpr int ProblemRows = 2;

void NoteFailure(int error)
{
    if (FailureCode == 0)
        FailureCode = error;
}

// Flushes and closes the stream; true when every write reached the file.
bool FinishStream()
{
    if (Stream != nullptr) {
        const int error = CloseFile(Stream);
        Stream = nullptr;
        if (error != 0)
            NoteFailure(error);
    }
    return FailureCode == 0;
}

// The text broken at blanks before `lastBreak` into at most ProblemRows
// rows of ProblemWidth; false when a word does not fit.
bool BreakAtBlanks(const std::string& text, std::size_t lastBreak, std::vector<std::string>& rows)
{
    rows.clear();
    std::size_t start = 0;
    while (text.size() - start > static_cast<std::size_t>(ProblemWidth)) {
        if (static_cast<int>(rows.size()) + 1 >= ProblemRows)
            return false;
        const std::size_t blank = text.rfind(' ', std::min(start + ProblemWidth, lastBreak));
        if (blank == std::string::npos || blank < start ||
            text.find_first_not_of(' ', start) >= blank) // nothing but blanks before it
            return false;
        rows.push_back(text.substr(start, blank - start));
        start = blank + 1;
    }
    rows.push_back(text.substr(start));
    return true;
}

// The message and "Press any key..." (in one piece) fitted to the bottom
// rows: broken at blanks, and when that is not enough (a long path has
// none), with the middle of the message left out for "...".
std::vector<std::string> ProblemRowsOf(const std::string& message)
{
    const std::string tail = " Press any key...";
    std::vector<std::string> rows;
    if (BreakAtBlanks(message + tail, message.size(), rows))
        return rows;
    for (std::size_t cut = 1; cut < message.size(); ++cut) {
        const std::size_t kept = message.size() - cut;
        const std::size_t head = (kept + 1) / 2;
        const std::string shortened = message.substr(0, head) + "..." + message.substr(head + cut);
        if (BreakAtBlanks(shortened + tail, shortened.size(), rows))
            return rows;
    }
    BreakAtBlanks("   ..." + tail, 6, rows);
    return rows;
}

// A problem with a report must not pass unseen: the message goes on the
// bottom rows and stays there; the user presses a key.
void ShowReportProblem(const std::string& message)
{
    const int column = ConsoleWhereX();
    const int row = ConsoleWhereY();
    const int bottom = ScreenLines >= 2 ? ScreenLines : 25;
    const std::vector<std::string> rows = ProblemRowsOf(message);
    const int first = bottom - static_cast<int>(rows.size()) + 1;

    SetColour(NormalColour);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        WriteAt(std::string(ProblemWidth, ' '), 1, first + static_cast<int>(i));
        WriteAt(rows[i], 1, first + static_cast<int>(i));
    }
    Beep();
    WaitKey();
    ConsoleGotoXY(column, row);
}

void WriteMarker(const char* marker, uint8_t colour)
{
    SetColour(colour);
    ConsoleGotoXY(MarkerColumn, 1);
    Write(marker);
}

} // namespace

void ShowFileProblem(const std::string& message)
{
    ShowReportProblem(message);
}

bool DestinationIsConsole()
{
    return OutputDestination == "CON";
}

void ChooseOutputDestination()
{
    Write("\n\n");
    Write("Output to Printer, Screen or File? (P/S/F) ");
    const char choice = ReadChoice("SPF");
    OutputDestination.clear();
    if (choice == 'P') {
        OutputDestination = "PRN";
        return;
    }
    if (choice == 'S') {
        OutputDestination = "CON";
        return;
    }
    for (;;) {
        Write("\n");
        Write("Enter name of file? ");
        OutputDestination.clear();
        EditLine(OutputDestination, "", 45);
        if (OutputDestination.empty())
            continue;
        // A FIFO or a device would hold up the first report until something
        // reads it; a folder cannot take one.
        if (KindOfFile(OutputDestination) == OtherFile) {
            Write("   Not a regular file.");
            Beep();
            continue;
        }
        if (!FileExists(OutputDestination))
            return;
        Write("   File already exists. Overwrite? (Y/N) ");
        if (ReadChoice("YN") == 'N')
            continue;
        const std::string replaced = ResolveFileName(OutputDestination);
        PlatformDeleteFile(replaced);
        // Reports appended to what should have gone would pass for new ones.
        if (KindOfFile(replaced) != NoFile) {
            Write("   File cannot be deleted.");
            Beep();
            continue;
        }
        ReplacedDestination = OutputDestination;
        ReplacedFile = replaced;
        return;
    }
}

void OpenReport()
{
    if (Sink != ReportSink::None)
        CloseReport();
    FailureCode = 0;
    // An unset destination writes to the screen, as standard output would.
    if (OutputDestination.empty() || DestinationIsConsole()) {
        Sink = ReportSink::Console;
        return;
    }
    int error = 0;
    if (OutputDestination == "PRN") {
        Sink = ReportSink::Printer;
        SpoolPath = NewSpoolFileName(); // made empty
        error = OpenOutputFile(SpoolPath, Stream);
    } else {
        Sink = ReportSink::File;
        const bool replaced = OutputDestination == ReplacedDestination && !PlatformFileExists(OutputDestination);
        error = OpenOutputFile(replaced ? ReplacedFile : OutputDestination, Stream);
    }
    if (error != 0)
        NoteFailure(error);
}

bool ReportIsOpen()
{
    return Sink != ReportSink::None;
}

void CloseReport()
{
    const ReportSink sink = Sink;
    Sink = ReportSink::None;
    if (sink == ReportSink::None || sink == ReportSink::Console)
        return;
    if (!FinishStream()) {
        const std::string reason = FileErrorText(FailureCode);
        if (sink == ReportSink::Printer)
            ShowReportProblem("   Printed report could not be written to " + SpoolPath + ": " + reason + ".");
        else
            ShowReportProblem("   Report file " + OutputDestination + " could not be written: " + reason + ".");
        FailureCode = 0;
        return;
    }
    if (sink == ReportSink::Printer) {
        std::string message;
        if (PrintSpoolFile(SpoolPath, message))
            PlatformDeleteFile(SpoolPath); // the print command has its own copy
        else
            ShowReportProblem("   " + message);
    }
}

void CloseReportAtExit()
{
    Sink = ReportSink::None;
    FinishStream();
    FailureCode = 0;
}

#if defined(RISKFIT_TEST_HOOKS)
void ResetReportStream()
{
    CloseReportAtExit();
    SpoolPath.clear();
    ReplacedDestination.clear();
    ReplacedFile.clear();
}
#endif

namespace {

// Pages go to the file whole: what is buffered goes out in one write before
// each form feed, so that reports of other sessions appended to the same
// file at the same time come between pages, never inside one.
void WritePages(std::string_view text)
{
    std::size_t from = 0;
    for (std::size_t feed = text.find('\x0c'); feed != std::string_view::npos; feed = text.find('\x0c', feed + 1)) {
        int error = WriteFileBlock(Stream, text.substr(from, feed - from));
        if (error == 0)
            error = FlushFile(Stream);
        if (error != 0) {
            NoteFailure(error);
            return;
        }
        from = feed;
    }
    if (const int error = WriteFileBlock(Stream, text.substr(from)); error != 0)
        NoteFailure(error);
}

} // namespace

void ReportWrite(std::string_view text)
{
    switch (Sink) {
    case ReportSink::File:
    case ReportSink::Printer:
        if (Stream == nullptr || FailureCode != 0)
            return;
        WritePages(text);
        return;
    case ReportSink::Console:
    case ReportSink::None:
        Write(text);
        return;
    }
}

void ReportWriteLine(std::string_view text)
{
    ReportWrite(text);
    ReportWrite("\n");
}

void MorePrompt()
{
    WriteMarker(MoreMarker, MoreColour);
    Beep();
    SetColour(NormalColour);
    WaitKey();
}

void ShowWait(bool on)
{
    if (on) {
        WriteMarker(WaitMarker, WaitColour);
        ConsoleRefresh(); // the work that follows leaves no moment to show it
    } else
        WriteMarker("             ", NormalColour);
}

void WriteCentred(std::string_view text, int row, uint8_t logicalAttribute)
{
    SetColour(logicalAttribute);
    int column = (ScreenColumns - static_cast<int>(text.size())) / 2;
    if (column < 1)
        column = 1;
    WriteAt(text, column, row);
    SetColour(NormalColour);
}

void ShowTitleBox()
{
    ConsoleClearScreen();
    WriteCentred("\xC9" + std::string(23, '\xCD') + "\xBB", 1, TitleBoxColour);
    WriteCentred("\xBA     R I S K F I T     \xBA", 2, TitleBoxColour);
    WriteCentred("\xC8" + std::string(23, '\xCD') + "\xBC", 3, TitleBoxColour);
    ConsoleGotoXY(1, 4);
}
