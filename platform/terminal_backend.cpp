// The terminal backend: shows the screen model through ncurses and reads
// keys from the terminal, with colours, line drawing and the cursor shape
// as the terminal can show them. Ctrl-Z suspends it as it suspends any
// terminal program: the terminal back in its normal mode while the program
// is stopped, the screen drawn again when it goes on.
#include "platform/backend.h"
#include "platform/platform.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>

namespace {

constexpr int RowsAtStart = 25; // the least the program starts on

bool CursesActive = false;  // between initscr and endwin
bool Utf8Locale = false;
bool ManyColours = false;
bool HaveColours = false;
bool CursorStyleChanged = false;
bool TooSmall = false;
short ColourPairs[8][16];

// ------------------------------------------------------------ suspension
//
// SIGTSTP (Ctrl-Z, or kill -TSTP) may come on any thread, the likelihood
// pass's among them, and in the middle of anything, so its handler does
// only what is safe in a signal handler: it gives the terminal back with
// bytes worked out at the start, stops the process, takes the terminal
// again when the process is continued, and leaves the redraw to the main
// thread, which wakes from its wait for a key through a pipe or draws at
// the next refresh of the work it is doing. A stop that comes while the
// main thread is inside ncurses waits until it is out (TerminalUse).

enum TerminalUseState { TerminalFree, TerminalBusy, TerminalBusyStopAsked, TerminalStopping };
std::atomic<int> TerminalUse{TerminalFree};
static_assert(std::atomic<int>::is_always_lock_free, "the stop handler needs a lock-free state");
int UseDepth = 0; // of the main thread's nested uses
std::atomic<bool> RedrawPending{false};
int WakeRead = -1, WakeWrite = -1;

termios ShellModes;
bool HaveShellModes = false;

// Terminal strings, their padding worked out, for the handler to write.
struct Sequence {
    char Bytes[160];
    std::size_t Length;
};
Sequence LeaveSequence, EnterSequence, BottomLeftSequence;
Sequence VisibilitySequences[3]; // curs_set 0, 1 and 2
int ShownVisibility = 1;
const char* ShownCursorStyle = nullptr; // DECSCUSR bytes the terminal shows

// Adds a terminal string to the sequence; one that does not fit is left out whole.
void AppendCapability(Sequence& sequence, const char* name)
{
    sequence.Length += TerminalString(name, sequence.Bytes + sequence.Length, sizeof sequence.Bytes - sequence.Length);
}

void PrepareSuspendSequences()
{
    LeaveSequence.Length = EnterSequence.Length = 0;
    for (const char* name : {"sgr0", "cnorm", "rmkx", "rmcup"})
        AppendCapability(LeaveSequence, name);
    for (const char* name : {"smcup", "smkx", "sgr0"})
        AppendCapability(EnterSequence, name);
    const char* visibility[3] = {"civis", "cnorm", "cvvis"};
    for (int v = 0; v < 3; ++v) {
        VisibilitySequences[v].Length = 0;
        AppendCapability(VisibilitySequences[v], visibility[v]);
    }
    if (VisibilitySequences[2].Length == 0)
        VisibilitySequences[2] = VisibilitySequences[1];
}

// Without a screen of its own to leave, the terminal gets the cursor on
// its bottom row, as at the end, so that the shell writes below the screen.
void PrepareBottomLeft()
{
    BottomLeftSequence.Length = 0;
    if (!TerminalHasString("rmcup") && LINES > 0)
        BottomLeftSequence.Length = TerminalCursorAt(LINES - 1, 0, BottomLeftSequence.Bytes, sizeof BottomLeftSequence.Bytes);
}

void Send(const Sequence& sequence) { WriteAll(STDOUT_FILENO, sequence.Bytes, sequence.Length); }

void Send(const char* text)
{
    if (text != nullptr)
        WriteAll(STDOUT_FILENO, text, std::strlen(text));
}

// Runs in the SIGTSTP handler, with the terminal to itself.
void StopTheProcess()
{
    const bool release = CursesActive;
    termios programModes {};
    const bool haveModes = release && tcgetattr(STDIN_FILENO, &programModes) == 0;
    if (release) {
        if (CursorStyleChanged)
            Send("\x1b[0 q");
        Send(LeaveSequence);
        Send(BottomLeftSequence);
        if (HaveShellModes)
            tcsetattr(STDIN_FILENO, TCSADRAIN, &ShellModes);
    }

    struct sigaction stop {}, handler {};
    sigemptyset(&stop.sa_mask);
    stop.sa_handler = SIG_DFL;
    sigaction(SIGTSTP, &stop, &handler);
    sigset_t tstp, before;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &tstp, &before);
    kill(getpid(), SIGTSTP);
    // Stopped here; the process goes on at SIGCONT (at once when its
    // process group is orphaned, since nobody could continue it).
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    sigaction(SIGTSTP, &handler, nullptr);

    if (release) {
        // Continued in the background, this stops at SIGTTOU until it is
        // brought to the foreground.
        if (haveModes)
            tcsetattr(STDIN_FILENO, TCSADRAIN, &programModes);
        Send(EnterSequence);
        Send(VisibilitySequences[ShownVisibility]);
        if (CursorStyleChanged)
            Send(ShownCursorStyle);
        RedrawPending.store(true);
        if (WakeWrite >= 0 && write(WakeWrite, "", 1) < 0) {
            // the pipe is full: a wake-up is waiting already
        }
    }
}

void StopOnTerminalStop(int)
{
    const int savedErrno = errno;
    int state = TerminalUse.load();
    for (;;) {
        if (state == TerminalFree) {
            if (TerminalUse.compare_exchange_weak(state, TerminalStopping)) {
                StopTheProcess();
                TerminalUse.store(TerminalFree);
                break;
            }
        } else if (state == TerminalBusy) {
            if (TerminalUse.compare_exchange_weak(state, TerminalBusyStopAsked))
                break;
        } else {
            break; // a stop is asked for or under way already
        }
    }
    errno = savedErrno;
}

// The main thread's use of ncurses and of the terminal, which a stop must
// not cut into; nested uses count as one.
void BeginTerminalUse()
{
    if (UseDepth++ > 0)
        return;
    for (;;) {
        int expected = TerminalFree;
        if (TerminalUse.compare_exchange_weak(expected, TerminalBusy))
            return;
        sched_yield(); // a stop on another thread is writing to the terminal
    }
}

void EndTerminalUse()
{
    if (--UseDepth > 0)
        return;
    if (TerminalUse.exchange(TerminalFree) == TerminalBusyStopAsked)
        kill(getpid(), SIGTSTP);
}

struct TerminalUseScope {
    TerminalUseScope() { BeginTerminalUse(); }
    ~TerminalUseScope() { EndTerminalUse(); }
    TerminalUseScope(const TerminalUseScope&) = delete;
    TerminalUseScope& operator=(const TerminalUseScope&) = delete;
};

// Before the terminal is taken, so that ncurses leaves SIGTSTP to us; a
// SIGTSTP the shell set to be ignored stays ignored.
void InstallStopHandler()
{
    struct sigaction current {};
    if (sigaction(SIGTSTP, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
        (current.sa_flags & SA_SIGINFO))
        return;
    if (WakeRead < 0) {
        int wake[2];
        if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
            WakeRead = wake[0];
            WakeWrite = wake[1];
        }
    }
    HaveShellModes = tcgetattr(STDIN_FILENO, &ShellModes) == 0;
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = StopOnTerminalStop;
    action.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &action, nullptr);
}

void DrainWakeUps()
{
    char bytes[16];
    while (WakeRead >= 0 && read(WakeRead, bytes, sizeof bytes) > 0) {
    }
}

// PC colour order (blue=1, green=2, red=4) to curses order (red=1, green=2, blue=4).
short CursesColour(int pc)
{
    static const short order[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
    return order[pc & 7];
}

void SetUpColours()
{
    HaveColours = has_colors() && EnvironmentValue("NO_COLOR").empty();
    if (!HaveColours)
        return;
    start_color();
    ManyColours = COLORS >= 16;
    short pair = 1;
    for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 16; ++fg) {
            ColourPairs[bg][fg] = 0;
            const int fgIndex = ManyColours ? fg : (fg & 7);
            if (!ManyColours && fg >= 8)
                continue; // shares the pair of fg & 7, made bold
            if (pair >= COLOR_PAIRS)
                continue;
            const short fgColour = static_cast<short>(ManyColours && fg >= 8 ? CursesColour(fg) + 8 : CursesColour(fgIndex));
            init_pair(pair, fgColour, CursesColour(bg));
            ColourPairs[bg][fg] = pair++;
        }
    if (!ManyColours)
        for (int bg = 0; bg < 8; ++bg)
            for (int fg = 8; fg < 16; ++fg)
                ColourPairs[bg][fg] = ColourPairs[bg][fg & 7];
}

attr_t CellAttributes(uint8_t attribute, short& pair)
{
    const int fg = attribute & 0x0F;
    const int bg = (attribute >> 4) & 0x07;
    attr_t flags = A_NORMAL;
    if (attribute & 0x80)
        flags |= A_BLINK;
    if (HaveColours) {
        pair = ColourPairs[bg][fg];
        if (!ManyColours && fg >= 8)
            flags |= A_BOLD;
    } else {
        // Monochrome: light backgrounds as reverse video, bright as bold.
        pair = 0;
        if (bg != 0)
            flags |= A_REVERSE;
        if (fg >= 8)
            flags |= A_BOLD;
    }
    return flags;
}

// The ACS character for a box-drawing byte when the locale cannot show Unicode.
chtype AcsFor(uint8_t c)
{
    switch (c) {
    case 0xB3: case 0xBA: return ACS_VLINE;
    case 0xC4: case 0xCD: return ACS_HLINE;
    case 0xDA: case 0xC9: case 0xD5: case 0xD6: return ACS_ULCORNER;
    case 0xBF: case 0xBB: case 0xB7: case 0xB8: return ACS_URCORNER;
    case 0xC0: case 0xC8: case 0xD3: case 0xD4: return ACS_LLCORNER;
    case 0xD9: case 0xBC: case 0xBD: case 0xBE: return ACS_LRCORNER;
    case 0xC3: case 0xCC: case 0xC6: case 0xC7: return ACS_LTEE;
    case 0xB4: case 0xB9: case 0xB5: case 0xB6: return ACS_RTEE;
    case 0xC2: case 0xCB: case 0xD1: case 0xD2: return ACS_TTEE;
    case 0xC1: case 0xCA: case 0xCF: case 0xD0: return ACS_BTEE;
    case 0xC5: case 0xCE: case 0xD7: case 0xD8: return ACS_PLUS;
    case 0xB0: case 0xB1: return ACS_CKBOARD;
    case 0xB2: case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF: return ACS_BLOCK;
    case 0xF8: return ACS_DEGREE;
    case 0xF1: return ACS_PLMINUS;
    case 0xF9: case 0xFA: case 0x07: return ACS_BULLET;
    case 0xF3: return ACS_LEQUAL;
    case 0xF2: return ACS_GEQUAL;
    case 0xE3: return ACS_PI;
    case 0x9C: return ACS_STERLING;
    case 0x18: return ACS_UARROW;
    case 0x19: return ACS_DARROW;
    case 0x1A: return ACS_RARROW;
    case 0x1B: return ACS_LARROW;
    case 0x04: return ACS_DIAMOND;
    }
    if (c >= 0x20 && c < 0x7F)
        return c;
    return c == 0 ? ' ' : '?';
}

int AppliedShape = -1; // the shape the terminal shows; -1 unknown

// Rows the terminal must show: 25, or all rows of the window the program
// chose at start (43 on a tall terminal), so that nothing is written out of sight.
int RowsNeeded()
{
    return std::max(RowsAtStart, WindowRows);
}

// The refusal of a terminal that is too small, with what to do about it.
std::size_t SizeMessage(char* out, std::size_t room, int rowsNeeded, int columns, int rows, const char* advice)
{
    const int length = std::snprintf(out, room,
                                     "riskfit needs a terminal of at least %d columns by %d rows; this one has %d x %d. %s",
                                     ScreenColumns, rowsNeeded, columns, rows, advice);
    return length < 0 ? 0 : std::min(static_cast<std::size_t>(length), room - 1);
}

void ShowTooSmall()
{
    erase();
    char message[200];
    const std::size_t length = SizeMessage(message, sizeof message, RowsNeeded(), COLS, LINES, "Enlarge the window to go on.");
    // Word-wrapped, since the terminal is narrow.
    int row = 0;
    std::size_t start = 0;
    const std::size_t width = COLS > 0 ? static_cast<std::size_t>(COLS) : 1;
    while (start < length && row < LINES) {
        std::size_t end = std::min(length, start + width);
        if (end < length) {
            std::size_t blank = end;
            while (blank > start && message[blank] != ' ')
                --blank;
            if (blank > start)
                end = blank;
        }
        mvaddnstr(row++, 0, message + start, static_cast<int>(end - start));
        start = end;
        while (start < length && message[start] == ' ')
            ++start;
    }
    curs_set(0);
    ShownVisibility = 0;
    AppliedShape = -1;
    refresh();
}

namespace {

std::chrono::steady_clock::time_point LastPush;

} // namespace

void PushModelToTerminal()
{
    if (!CursesActive)
        return;
    LastPush = std::chrono::steady_clock::now();
    if (TooSmall) {
        ShowTooSmall();
        return;
    }
    for (int r = 0; r < ScreenRows && r < LINES; ++r) {
        for (int c = 0; c < ScreenColumns; ++c) {
            const uint8_t ch = Chars[r][c];
            short pair = 0;
            const attr_t flags = CellAttributes(Attributes[r][c], pair);
            if (Utf8Locale) {
                wchar_t text[2] = {static_cast<wchar_t>(Cp437[ch]), 0};
                cchar_t cell;
                setcchar(&cell, text, flags, pair, nullptr);
                mvadd_wch(r, c, &cell);
            } else {
                mvaddch(r, c, AcsFor(ch) | flags | COLOR_PAIR(pair));
            }
        }
    }
    const int y = std::min(CursorY, ScreenRows) - 1;
    const int x = std::min(CursorX, ScreenColumns) - 1;
    move(y, x);
    refresh();
    ModelChanged = false;
}

void CheckSize()
{
    PrepareBottomLeft();
    const bool small = COLS < ScreenColumns || LINES < RowsNeeded();
    if (small != TooSmall) {
        TooSmall = small;
        clear();
        if (!small)
            ApplyCursorShape();
    }
    ModelChanged = true;
}

// The terminal's own screen is back: show what the program last wrote on
// it, so that a child starts below it as it would on the PC.
void ShowModelAsText()
{
    std::fflush(stdout);
    WriteAll(STDOUT_FILENO, "\x1b[H\x1b[2J", 7);
    WriteScreenRows(STDOUT_FILENO, std::min(CursorY, WindowRows), CursorX - 1, Utf8Locale);
}

// Unicode to code page 437; -1 when there is no such character.
int Cp437Code(wint_t c)
{
    if (c < 0x80)
        return static_cast<int>(c);
    for (int i = 0x80; i < 256; ++i)
        if (Cp437[i] == static_cast<char32_t>(c))
            return i;
    for (int i = 1; i < 0x20; ++i)
        if (Cp437[i] == static_cast<char32_t>(c))
            return i;
    return -1;
}

int CursesKeyScanCode(int key)
{
    switch (key) {
    case KEY_HOME: return 0x47;
    case KEY_UP: return 0x48;
    case KEY_PPAGE: return 0x49;
    case KEY_LEFT: return 0x4B;
    case KEY_RIGHT: return 0x4D;
    case KEY_END: return 0x4F;
    case KEY_DOWN: return 0x50;
    case KEY_NPAGE: return 0x51;
    case KEY_IC: return 0x52;
    case KEY_DC: return 0x53;
    case KEY_F(11): return 0x85;
    case KEY_F(12): return 0x86;
    }
    if (key >= KEY_F(1) && key <= KEY_F(10))
        return 0x3B + (key - KEY_F(1));
    return 0;
}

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

void ApplyCursorShape()
{
    if (!CursesActive || TooSmall || AppliedShape == CursorShape)
        return;
    TerminalUseScope use;
    AppliedShape = CursorShape;
    if (CursorShape & 0x2000) {
        curs_set(0);
        ShownVisibility = 0;
        return;
    }
    const int start = (CursorShape >> 8) & 0x1F;
    const int end = CursorShape & 0x1F;
    const bool tall = start < end - 1;
    ShownVisibility = tall ? 2 : 1;
    if (curs_set(ShownVisibility) == ERR) {
        curs_set(1);
        ShownVisibility = 1;
    }
    // DECSCUSR: 2 steady block, 4 steady underline; terminals that lack it ignore it.
    const char* term = std::getenv("TERM");
    if (term && std::strncmp(term, "linux", 5) != 0) {
        ShownCursorStyle = tall ? "\x1b[2 q" : "\x1b[4 q";
        WriteAll(STDOUT_FILENO, ShownCursorStyle, 5);
        CursorStyleChanged = true;
    }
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

namespace {

// The screen again after a stop, drawn whole from the model, since the
// terminal's own screen has been in between.
void RedrawAfterStop()
{
    RedrawPending.store(false);
    if (!CursesActive)
        return;
    clearok(curscr, TRUE);
    ModelChanged = true;
    PushModelToTerminal();
}

enum KeyOutcome { NoInput, KeyTaken, TerminalGone };

// Takes what the terminal has sent, without waiting for more.
KeyOutcome TakeTerminalKey()
{
    wint_t key = 0;
    const int kind = get_wch(&key);
    if (kind == ERR)
        return isatty(STDIN_FILENO) ? NoInput : TerminalGone;
    if (kind == KEY_CODE_YES) {
        if (key == KEY_RESIZE)
            CheckSize();
        else if (key == KEY_ENTER)
            PushKey(13);
        else if (key == KEY_BACKSPACE)
            PushKey(8);
        else if (const int scan = CursesKeyScanCode(static_cast<int>(key)); scan != 0)
            PushExtended(scan);
    } else if (key == '\n' || key == '\r') {
        PushKey(13);
    } else if (key == 127 || key == 8) {
        PushKey(8);
    } else if (key != 0) {
        if (const int code = Cp437Code(key); code > 0)
            PushKey(code);
    }
    return KeyTaken;
}

// Waits for a key, a redraw after a stop or a signal (a resize among them),
// outside the terminal use, so that Ctrl-Z stops the program at once.
bool WaitForTerminal()
{
    pollfd ready[2] = {{STDIN_FILENO, POLLIN, 0}, {WakeRead, POLLIN, 0}};
    if (poll(ready, WakeRead >= 0 ? 2 : 1, -1) < 0)
        return true; // a signal: look again
    if (ready[1].revents & POLLIN)
        DrainWakeUps();
    return !(ready[0].revents & (POLLHUP | POLLERR | POLLNVAL)) || (ready[0].revents & POLLIN);
}

} // namespace

bool TerminalDecodeKey()
{
    for (;;) {
        {
            TerminalUseScope use;
            if (RedrawPending.load())
                RedrawAfterStop();
            // Keys typed while the terminal was too small wait until it is
            // big enough again, so that the program reads none unseen.
            if (!TooSmall && HaveDecodedKey())
                return true;
            if (ModelChanged || TooSmall)
                PushModelToTerminal();
            const KeyOutcome outcome = TakeTerminalKey();
            if (outcome == TerminalGone)
                return false;
            if (outcome == KeyTaken)
                continue;
        }
        if (!WaitForTerminal())
            return false;
    }
}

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

bool SuspendTerminal()
{
    if (ActiveBackend != TerminalBackend || !CursesActive)
        return false;
    TerminalUseScope use;
    def_prog_mode();
    endwin();
    CursesActive = false;
    if (CursorStyleChanged)
        WriteAll(STDOUT_FILENO, "\x1b[0 q", 5);
    ShowModelAsText();
    return true;
}

void ResumeTerminal()
{
    TerminalUseScope use;
    RedrawPending.store(false); // the whole screen is drawn here anyway
    reset_prog_mode();
    CursesActive = true;
    AppliedShape = -1;
    clear();
    refresh();
    CheckSize();
    ApplyCursorShape();
    PushModelToTerminal();
}

void ConsoleRefresh()
{
    if (ActiveBackend != TerminalBackend)
        return;
    TerminalUseScope use;
    if (RedrawPending.load())
        RedrawAfterStop();
    else if (ModelChanged)
        PushModelToTerminal();
}

void ConsoleRefreshEvery(int milliseconds)
{
    if (ActiveBackend != TerminalBackend)
        return;
    if (RedrawPending.load()) {
        ConsoleRefresh();
        return;
    }
    if (!ModelChanged || std::chrono::steady_clock::now() - LastPush < std::chrono::milliseconds(milliseconds))
        return;
    TerminalUseScope use;
    PushModelToTerminal();
}

#if defined(RISKFIT_TEST_HOOKS)
namespace {
long TonesSounded = 0;
}
long ToneCount() { return TonesSounded; }
#endif

void SoundTone()
{
#if defined(RISKFIT_TEST_HOOKS)
    ++TonesSounded;
#endif
    if (ActiveBackend == TerminalBackend && CursesActive) {
        TerminalUseScope use;
        beep();
    }
}
