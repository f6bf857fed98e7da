// Shows the screen model through ncurses, with colours, line drawing and the
// cursor shape as the terminal can show them, or the refusal of a terminal
// that has become too small for it.
#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/terminal_state.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#ifndef NCURSES_WIDECHAR
// Copies the screen model into curses cell by cell while the terminal is large enough, and shows a
// wrapped message instead while it is not. SetUpColours fills a table of colour pairs, which
// CellAttributes reads for each cell. CheckSize chooses between the two pictures and marks the
// model as changed, so that a later refresh draws the right one. PushModelToTerminal relies on its
// callers to hold a TerminalUseScope.
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>

bool HaveColours = false;
bool TooSmall = false;
int AppliedShape = -1;
int ShownVisibility = 1;
const char* ShownCursorStyle = nullptr;
bool CursorStyleChanged = false;

namespace {

bool ManyColours = false;
// Indexed by background, then foreground; 0 is the curses default pair, kept where the terminal
// has no pair left.
short ColourPairs[8][16];
std::chrono::steady_clock::time_point LastPush;

// PC colour order (blue=1, green=2, red=4) to curses order (red=1, green=2, blue=4).
short CursesColour(int pc)
{
    static const short order[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
    return order[pc & 7];
}

} // namespace

void SetUpColours()
{
    HaveColours = has_colors() && EnvironmentValue("NO_COLOR").empty();
    if (!HaveColours)
        return;
    start_color();
    ManyColours = COLORS >= 16;
    // Curses reserves pair 0, so numbering starts at 1.
    short pair = 1;
    for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 16; ++fg) {
            ColourPairs[bg][fg] = 0;
            const int fgIndex = ManyColours ? fg : (fg & 7);
            if (!ManyColours && fg >= 8)
                continue; // shares the pair of fg & 7, made bold
            // With COLOR_PAIRS at 64 the last usable pair is 63, so on eight colours the 64th
            // combination, white on white, stays at 0.
            if (pair >= COLOR_PAIRS)
                continue;
            // Bright colours sit 8 above the plain ones: PC 12 is masked to 4, which gives
            // COLOR_RED (1), and adding 8 makes 9.
            const short fgColour = static_cast<short>(ManyColours && fg >= 8 ? CursesColour(fg) + 8 : CursesColour(fgIndex));
            init_pair(pair, fgColour, CursesColour(bg));
            ColourPairs[bg][fg] = pair++;
        }
    if (!ManyColours)
        for (int bg = 0; bg < 8; ++bg)
            for (int fg = 8; fg < 16; ++fg)
                ColourPairs[bg][fg] = ColourPairs[bg][fg & 7];
}

namespace {

// Splits a PC attribute into foreground (low four bits), background (next three) and blink (top
// bit). With eight colours, 0x1E gives the pair of yellow on blue plus bold, since 14 & 7 is 6.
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
    // The ACS values come from a table that curses fills at start, so this works only once curses
    // is running. Double and mixed lines fall back to the single-line forms.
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

// Rows the terminal must show: 25, or all rows of the window the program
// chose at start (43 on a tall terminal), so that nothing is written out of sight.
int RowsNeeded()
{
    return std::max(RowsAtStart, WindowRows);
}

void ShowTooSmall()
{
    erase();
    char message[200];
    const std::size_t length = SizeMessage(message, sizeof message, RowsNeeded(), COLS, LINES, "Enlarge the window to go on.");
    // Word-wrapped, since the terminal is narrow.
    int row = 0;
    std::size_t start = 0;
    // At least 1, so that each pass of the loop moves forward.
    const std::size_t width = COLS > 0 ? static_cast<std::size_t>(COLS) : 1;
    while (start < length && row < LINES) {
        // Breaks at the last blank that fits, or cuts a word longer than the line. At width 10,
        // "Enlarge the window" steps back from index 10 to the blank at 7, prints "Enlarge" and
        // goes on at 8.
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
    // Forgets the shape, or ApplyCursorShape would find it unchanged later and leave the cursor
    // hidden.
    AppliedShape = -1;
    refresh();
}

} // namespace

#if defined(RISKFIT_TEST_HOOKS)
namespace {
void (*PushHook)() = nullptr;
}
void SetScreenPushHook(void (*hook)()) { PushHook = hook; }
#endif

void PushModelToTerminal()
{
    if (!CursesActive)
        return;
    LastPush = std::chrono::steady_clock::now();
    if (TooSmall) {
        // ModelChanged stays set on this path, so the model is still due once there is room.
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
    // The model counts the cursor from 1, curses from 0. The move comes after the cells because
    // writing each one moves the curses cursor.
    const int y = std::min(CursorY, ScreenRows) - 1;
    const int x = std::min(CursorX, ScreenColumns) - 1;
    move(y, x);
    refresh();
    ModelChanged = false;
#if defined(RISKFIT_TEST_HOOKS)
    if (PushHook != nullptr)
        PushHook();
#endif
}

void CheckSize()
{
    PrepareBottomLeft();
    const bool small = COLS < ScreenColumns || LINES < RowsNeeded();
    if (small != TooSmall) {
        // Must be set before ApplyCursorShape, which does nothing while TooSmall holds.
        TooSmall = small;
        clear();
        if (!small)
            ApplyCursorShape();
    }
    ModelChanged = true;
}

void ApplyCursorShape()
{
    if (!CursesActive || TooSmall || AppliedShape == CursorShape)
        return;
    // Can be entered while the caller already holds one, as when a resize key read by
    // TerminalDecodeKey leads here through CheckSize, so scopes must nest.
    TerminalUseScope use;
    AppliedShape = CursorShape;
    // Bit 0x2000 hides the cursor; otherwise bits 8 to 12 hold its first scan line and bits 0 to 4
    // its last. 0x0607 gives 6 and 7, an underline; 0x0007 gives 0 and 7, a block.
    if (CursorShape & 0x2000) {
        curs_set(0);
        ShownVisibility = 0;
        return;
    }
    const int start = (CursorShape >> 8) & 0x1F;
    const int end = CursorShape & 0x1F;
    const bool tall = start < end - 1;
    ShownVisibility = tall ? 2 : 1;
    // A terminal without the very visible cursor reports ERR, so the normal one is used.
    if (curs_set(ShownVisibility) == ERR) {
        curs_set(1);
        ShownVisibility = 1;
    }
    // DECSCUSR: 2 steady block, 4 steady underline; terminals that lack it ignore it.
    const char* term = std::getenv("TERM");
    if (term && std::strncmp(term, "linux", 5) != 0) {
        ShownCursorStyle = tall ? "\x1b[2 q" : "\x1b[4 q";
        // Goes straight to the descriptor, past the curses buffer; both sequences are five bytes
        // long.
        WriteAll(STDOUT_FILENO, ShownCursorStyle, 5);
        CursorStyleChanged = true;
    }
}

void ConsoleRefresh()
{
    if (ActiveBackend != TerminalBackend)
        return;
    TerminalUseScope use;
    // A redraw after a stop comes first, even when the model has not changed.
    if (RedrawPending.load())
        RedrawAfterStop();
    else if (ModelChanged)
        PushModelToTerminal();
}

// Limits how often the screen is pushed. With 50, a change 20 ms after the last push is skipped
// but stays marked in ModelChanged; no timer is set, so a later call has to show it.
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
    // Counts every call, even when no terminal is active to beep.
    ++TonesSounded;
#endif
    if (ActiveBackend == TerminalBackend && CursesActive) {
        TerminalUseScope use;
        beep();
    }
}
