// The report stream: the output destination, the ReportFile on the screen,
// the printer (a spool file handed to the print command when the report is
// closed) or a text file, numbered page headers and the screen markers.
#include "ui/report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "ui/console.h"
#include "ui/text.h"

std::string OutputDestination;
int16_t PageNumber = 0;

namespace {

enum class ReportSink { None, Console, File, Printer };

ReportSink Sink = ReportSink::None;
std::FILE* Stream = nullptr;
std::string SpoolPath;
// The existing file that a typed destination was found as (its letters may
// differ in case) and was overwritten: reports go to that file, not to a
// new one under the typed name.
std::string ReplacedDestination;
std::string ReplacedFile;
// First failure of the open stream: 0 none; an errno value otherwise.
int FailureCode = 0;

constexpr const char* WaitMarker = "     WAIT    ";
constexpr const char* MoreMarker = "     MORE    ";
constexpr int MarkerColumn = 67;

void NoteFailure()
{
    if (FailureCode == 0)
        FailureCode = errno != 0 ? errno : EIO;
}

// Flushes and closes the stream; true when every write reached the file.
bool FinishStream()
{
    if (Stream != nullptr) {
        errno = 0;
        if (std::fflush(Stream) != 0)
            NoteFailure();
        errno = 0;
        if (std::fclose(Stream) != 0)
            NoteFailure();
        Stream = nullptr;
    }
    return FailureCode == 0;
}

// A problem with a report must not pass unseen: the message goes on the
// bottom rows and stays there; the user presses a key.
void ShowReportProblem(const std::string& message)
{
    const int column = ConsoleWhereX();
    const int row = ConsoleWhereY();
    const int bottom = ScreenLines >= 2 ? ScreenLines : 25;
    const std::string blanks(79, ' ');
    std::string text = message + " Press any key...";
    const bool twoRows = text.size() > 79;
    const int first = twoRows ? bottom - 1 : bottom;

    SetColour(NormalColour);
    WriteAt(blanks, 1, first);
    if (twoRows)
        WriteAt(blanks, 1, bottom);
    WriteAt(text.substr(0, 79), 1, first);
    if (twoRows)
        WriteAt(text.substr(79, 79), 1, bottom);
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
        if (!FileExists(OutputDestination))
            return;
        Write("   File already exists. Overwrite? (Y/N) ");
        if (ReadChoice("YN") == 'N')
            continue;
        ReplacedDestination = OutputDestination;
        ReplacedFile = ResolveFileName(OutputDestination);
        PlatformDeleteFile(ReplacedFile); // a failure shows when writing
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
    errno = 0;
    if (OutputDestination == "PRN") {
        Sink = ReportSink::Printer;
        SpoolPath = NewSpoolFileName();
        Stream = std::fopen(SpoolPath.c_str(), "wb");
    } else {
        Sink = ReportSink::File;
        std::string path = ResolveFileName(OutputDestination);
        if (!PlatformFileExists(path))
            path = OutputDestination == ReplacedDestination ? ReplacedFile : OutputDestination;
        Stream = std::fopen(path.c_str(), "ab"); // appends to an existing file, else creates it
    }
    if (Stream == nullptr)
        NoteFailure();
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
        const std::string reason = std::strerror(FailureCode);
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

void ResetReportStream()
{
    CloseReportAtExit();
    SpoolPath.clear();
    ReplacedDestination.clear();
    ReplacedFile.clear();
}

void ReportWrite(std::string_view text)
{
    switch (Sink) {
    case ReportSink::File:
    case ReportSink::Printer:
        if (Stream == nullptr || FailureCode != 0 || text.empty())
            return;
        errno = 0;
        if (std::fwrite(text.data(), 1, text.size(), Stream) != text.size())
            NoteFailure();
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

void NewReportPage()
{
    if (PageNumber < INT16_MAX)
        ++PageNumber;
    const bool onScreen = DestinationIsConsole();
    if (PageNumber == 1 && !onScreen)
        ReportTitleBlock();
    if (!onScreen)
        ReportWrite("\x0c\x0f\n");
    ReportWrite("RISKFIT - MULTIVARIATE SURVIVAL DATA ANALYSIS  -   " + DateText() + "   " + TimeText() +
                "   Page " + IntegerText(PageNumber, 3));
    ReportWrite("\n\n");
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
