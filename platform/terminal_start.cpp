// Takes the terminal at the start and gives it back at the end: the checks
// that refuse a terminal the program cannot run on, each with a message
// that says why, and the last screen left readable on the terminal's own.
#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/terminal_state.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>

bool CursesActive = false;
bool Utf8Locale = false;

std::size_t SizeMessage(char* out, std::size_t room, int rowsNeeded, int columns, int rows, const char* advice)
{
    const int length = std::snprintf(out, room,
                                     "riskfit needs a terminal of at least %d columns by %d rows; this one has %d x %d. %s",
                                     ScreenColumns, rowsNeeded, columns, rows, advice);
    return length < 0 ? 0 : std::min(static_cast<std::size_t>(length), room - 1);
}

namespace {

bool LargeEnough(int columns, int rows) { return columns >= ScreenColumns && rows >= RowsAtStart; }

bool TerminalSize(int& columns, int& rows)
{
    struct winsize size {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0)
        return false;
    columns = size.ws_col;
    rows = size.ws_row;
    return true;
}

// Most terminal windows open at 80 x 24, one row short: ask the terminal to
// grow (the xterm window-size request; terminals without it ignore it) and
// give it a moment to do so.
bool GrowTerminal(int& columns, int& rows)
{
    char request[32];
    const int length = std::snprintf(request, sizeof request, "\x1b[8;%d;%dt", std::max(rows, RowsAtStart),
                                     std::max(columns, ScreenColumns));
    WriteAll(STDOUT_FILENO, request, static_cast<std::size_t>(length));
    constexpr int StepMilliseconds = 10, WaitMilliseconds = 300;
    for (int waited = 0; waited < WaitMilliseconds; waited += StepMilliseconds) {
        poll(nullptr, 0, StepMilliseconds);
        if (TerminalSize(columns, rows) && LargeEnough(columns, rows))
            return true;
    }
    return false;
}

void RefuseSize(int columns, int rows)
{
    char message[200];
    std::size_t length = SizeMessage(message, sizeof message - 1, RowsAtStart, columns, rows,
                                     "Enlarge the window and start riskfit again.");
    message[length++] = '\n';
    WriteStandardError(std::string_view(message, length));
}

// A refusal that names the terminal type: the format holds one %.100s for it.
void RefuseTerminal(const char* format)
{
    const char* term = std::getenv("TERM");
    char message[300];
    const int length = std::snprintf(message, sizeof message, format, term ? term : "");
    if (length > 0)
        WriteStandardError(std::string_view(message, std::min(static_cast<std::size_t>(length), sizeof message - 1)));
}

void RefuseTerminalType()
{
    RefuseTerminal("riskfit: the terminal type \"%.100s\" is not known to the terminal database.\n");
}

void RefuseCursorlessTerminal()
{
    RefuseTerminal("riskfit needs a terminal that can move the cursor; the type \"%.100s\" cannot.\n");
}

void EndCurses()
{
    endwin();
    CursesActive = false;
}

} // namespace

bool StartTerminal()
{
    InstallStopHandler();
    TerminalUseScope use;
    std::setlocale(LC_ALL, "");
    const char* codeset = nl_langinfo(CODESET);
    Utf8Locale = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);

    // Refuse a small terminal before taking it over, after asking it to grow.
    int columns = 0, rows = 0;
    if (TerminalSize(columns, rows) && !LargeEnough(columns, rows) && !GrowTerminal(columns, rows)) {
        RefuseSize(columns, rows);
        return false;
    }

    // newterm rather than initscr: an unknown terminal type is a message
    // and a false result, not an exit from inside the library.
    errno = 0;
    if (!newterm(nullptr, stdout, stdin)) {
        if (errno == ENOMEM)
            WriteMemoryFailureMessage();
        else
            RefuseTerminalType();
        return false;
    }
    CursesActive = true;
    // A terminal that cannot place the cursor can only show one line.
    if (!TerminalHasString("cup")) {
        EndCurses();
        RefuseCursorlessTerminal();
        return false;
    }
    if (!LargeEnough(COLS, LINES)) {
        columns = COLS;
        rows = LINES;
        EndCurses();
        RefuseSize(columns, rows);
        return false;
    }
    cbreak();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    set_escdelay(25);
    // Keys are waited for outside ncurses (TerminalDecodeKey).
    nodelay(stdscr, TRUE);
    PrepareSuspendSequences();
    PrepareBottomLeft();
    SetUpColours();
    VideoMode = HaveColours ? 3 : 7;
    // A session whose keys are recorded keeps to the 25 rows of its replay
    // without a terminal, so that the same keys meet the same pages.
    ScreenRows = std::min(LINES, KeysRecorded() ? RowsAtStart : MaxScreenRows);
    WindowRows = ScreenRows;
    TextMode = static_cast<uint16_t>(VideoMode | (ScreenRows >= 43 ? 0x100 : 0));
    ModelChanged = true;
    return true;
}

void RestoreTerminal()
{
    if (!CursesActive)
        return;
    TerminalUseScope use;
    curs_set(1);
    refresh();
    endwin();
    CursesActive = false;
    AppliedShape = -1;
    if (CursorStyleChanged)
        WriteAll(STDOUT_FILENO, "\x1b[0 q", 5);
}

void ShowFinalScreen()
{
    const int lastRow = LastRowWithText(ScreenRows);
    if (lastRow == 0)
        return;
    std::fflush(stdout);
    WriteScreenAsMessages(STDOUT_FILENO, lastRow, Utf8Locale);
}
