// The text screen model, the keyboard, the exit actions and the child
// process, with the two backends: ncurses on a terminal, scripted otherwise.
#include "platform/platform.h"
#include "platform/child_process.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef NCURSES_WIDECHAR
// Must be set before curses.h is included: it makes the header declare the wide-character calls
// used below, such as get_wch and mvadd_wch.
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>

namespace {

// ------------------------------------------------------------- screen model

uint8_t Chars[MaxScreenRows][ScreenColumns];
uint8_t Attributes[MaxScreenRows][ScreenColumns];
int ScreenRows = 25;  // rows of the model (the terminal's, at most 50)
int WindowRows = 25;  // output window: rows 1..WindowRows
// Cursor positions count from 1, while the cell arrays count from 0; hence the "- 1" wherever a
// cell is reached.
int CursorX = 1, CursorY = 1;
// The low four bits are the foreground, bits 4 to 6 the background and bit 7 blinking;
// CellAttributes takes them apart.
uint8_t CurrentAttribute = 0x07;
// High byte: first line of the cursor; low byte: last line. Bit 0x2000 hides it. ApplyCursorShape
// turns this into what the terminal can show.
uint16_t CursorShape = 0x0607;
bool ModelReady = false;
// Starts as true so that the first refresh paints the screen even when nothing has been written.
bool ModelChanged = true;

enum Backend { NoBackend, ScriptedBackend, PipeBackend, TerminalBackend };
Backend ActiveBackend = NoBackend;

void ClearCells(int firstRow, int lastRow, uint8_t attribute)
{
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = 0; c < ScreenColumns; ++c) {
            Chars[r - 1][c] = ' ';
            Attributes[r - 1][c] = attribute;
        }
}

void EnsureModel()
{
    if (ModelReady)
        return;
    // The arrays start as zero bytes, which ModelHoldsText would take for text, so they are filled
    // with blanks once. All MaxScreenRows rows are filled, because StartTerminal may raise
    // ScreenRows after this has run.
    ModelReady = true;
    ClearCells(1, MaxScreenRows, 0x07);
}

bool ModelHoldsText()
{
    for (int r = 1; r <= WindowRows; ++r)
        for (int c = 0; c < ScreenColumns; ++c)
            if (Chars[r - 1][c] != ' ')
                return true;
    return false;
}

void ScrollWindow()
{
    // Copies from the top down, so each row is read before it is overwritten. Rows below the
    // window stay as they are, and the freed bottom row takes the current attribute.
    for (int r = 1; r < WindowRows; ++r) {
        std::memcpy(Chars[r - 1], Chars[r], ScreenColumns);
        std::memcpy(Attributes[r - 1], Attributes[r], ScreenColumns);
    }
    ClearCells(WindowRows, WindowRows, CurrentAttribute);
}

void LineEnd()
{
    CursorX = 1;
    // On the last row of the window the cursor stays there and the text moves up instead.
    if (CursorY >= WindowRows) {
        CursorY = WindowRows;
        ScrollWindow();
    } else {
        ++CursorY;
    }
}

// Code page 437 as Unicode; cell 0 shows as a blank.
const char32_t Cp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

void AppendUtf8(std::string& out, char32_t c)
{
    // Three bytes are enough, since the characters of Cp437 all lie below 0x10000. Example: 0x2502
    // becomes E2 94 82.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// -------------------------------------------------------------- keystrokes

std::string ScriptKeys;        // scripted keys not yet decoded
std::size_t ScriptPosition = 0;
// An extended key takes two entries, so its reader gets 0 from one call of KeyboardReadByte and
// the scan code from the next.
std::vector<int> DecodedKeys;  // codes waiting to be handed out (0 + scan)
std::size_t DecodedPosition = 0;

[[noreturn]] void EndOfInput();
void DumpScreen();
void RestoreTerminal();
void RunExitActions();
bool PipeReadByte(unsigned char& byte);

void PushKey(int code) { DecodedKeys.push_back(code); }
void PushExtended(int scan)
{
    DecodedKeys.push_back(0);
    DecodedKeys.push_back(scan);
}

// Scan code of a terminal escape sequence ("ESC [" or "ESC O" already taken),
// given its parameter and final byte; 0 when unknown.
int SequenceScanCode(char introducer, int parameter, char final)
{
    switch (final) {
    case 'A': return 0x48;
    case 'B': return 0x50;
    case 'C': return 0x4D;
    case 'D': return 0x4B;
    case 'H': return 0x47;
    case 'F': return 0x4F;
    case 'P': return 0x3B;
    case 'Q': return 0x3C;
    case 'R': return 0x3D;
    case 'S': return 0x3E;
    // 13 is a character code and not a scan code; DecodeNextKey tests for it before it treats the
    // result as an extended key.
    case 'M': return introducer == 'O' ? 13 : 0; // keypad Enter
    case '~':
        // Here the number tells the key: "ESC [ 5 ~" gives 0x49. Home and End each have two
        // numbers, as terminals differ. A number not listed falls through to 0.
        switch (parameter) {
        case 1: case 7: return 0x47;
        case 2: return 0x52;
        case 3: return 0x53;
        case 4: case 8: return 0x4F;
        case 5: return 0x49;
        case 6: return 0x51;
        case 11: return 0x3B;
        case 12: return 0x3C;
        case 13: return 0x3D;
        case 14: return 0x3E;
        case 15: return 0x3F;
        case 17: return 0x40;
        case 18: return 0x41;
        case 19: return 0x42;
        case 20: return 0x43;
        case 21: return 0x44;
        case 23: return 0x85;
        case 24: return 0x86;
        }
    }
    return 0;
}

// A byte source for the decoder: the scripted string or standard input.
bool NextRawByte(unsigned char& byte)
{
    // In pipe mode the bytes come straight from standard input and ScriptKeys is not consulted.
    if (ActiveBackend == PipeBackend)
        return PipeReadByte(byte);
    if (ScriptPosition >= ScriptKeys.size())
        return false;
    byte = static_cast<unsigned char>(ScriptKeys[ScriptPosition++]);
    return true;
}

// A byte put back after a lone Esc.
int PendingByte = -1;

bool TakeByte(unsigned char& byte)
{
    // The byte put back goes first, which keeps the keys in their order. As -1 means none, a byte
    // of 0 can be put back too.
    if (PendingByte >= 0) {
        byte = static_cast<unsigned char>(PendingByte);
        PendingByte = -1;
        return true;
    }
    return NextRawByte(byte);
}

// Decodes the next keystroke from the byte source into DecodedKeys.
// False at the end of the bytes.
bool DecodeNextKey()
{
    unsigned char byte;
    if (!TakeByte(byte))
        return false;
    if (byte == 0) {
        // Already in keyboard form: 0 and a scan code.
        unsigned char scan = 0;
        PushKey(0);
        // Two codes are pushed even when the bytes end after the 0, so that a reader waiting for
        // the scan code gets one.
        PushKey(TakeByte(scan) ? scan : 0);
        return true;
    }
    if (byte == '\n') {
        PushKey(13);
        return true;
    }
    if (byte == 127) {
        PushKey(8);
        return true;
    }
    if (byte != 27) {
        PushKey(byte);
        return true;
    }
    unsigned char introducer;
    if (!TakeByte(introducer)) {
        PushKey(27);
        return true;
    }
    if (introducer != '[' && introducer != 'O') {
        // The byte belongs to the next key: Esc followed by "q" gives 27 now, and "q" at the next
        // call. A second Esc put back this way can still begin a sequence of its own.
        PendingByte = introducer;
        PushKey(27);
        return true;
    }
    // Parameters (digits and ';'), then a final byte. The Linux console's
    // F1..F5 are "ESC [ [ A".."ESC [ [ E".
    int parameter = 0;
    bool firstParameter = true;
    bool linuxFunction = false;
    unsigned char c = 0;
    for (;;) {
        // The result is still true though no code was queued; KeyboardReadByte then calls again
        // and learns of the end from the first TakeByte.
        if (!TakeByte(c))
            return true; // a cut-off sequence gives nothing
        if (c >= '0' && c <= '9') {
            // Only the first number counts, so "ESC [ 5 ; 2 ~" is read as 5. Digits are dropped
            // once the value has reached 1000, which keeps it at 9999 or less and free of
            // overflow.
            if (firstParameter && parameter < 1000)
                parameter = parameter * 10 + (c - '0');
        } else if (c == ';') {
            firstParameter = false;
        } else if (c == '[' && introducer == '[' && parameter == 0 && !linuxFunction) {
            // This case has to come before the test for a final byte, because '[' (0x5B) lies in
            // the range 0x40..0x7E and would end the sequence there.
            linuxFunction = true;
        } else if (c >= 0x40 && c <= 0x7E) {
            break;
        } else if (c < 0x20 || c > 0x7E) {
            return true; // not a sequence after all: drop it
        }
    }
    if (linuxFunction) {
        // 'A' to 'E' give 0x3B to 0x3F; another letter is swallowed without a key.
        if (c >= 'A' && c <= 'E')
            PushExtended(0x3B + (c - 'A'));
        return true;
    }
    const int scan = SequenceScanCode(static_cast<char>(introducer), parameter, static_cast<char>(c));
    if (scan == 13)
        PushKey(13);
    else if (scan != 0)
        PushExtended(scan);
    return true;
}

bool HaveDecodedKey() { return DecodedPosition < DecodedKeys.size(); }

int TakeDecodedKey()
{
    // Call only when HaveDecodedKey is true; the queue is not checked here. Taking the last code
    // empties the vector, so that it does not grow with the keys of a whole run.
    const int code = DecodedKeys[DecodedPosition++];
    if (DecodedPosition >= DecodedKeys.size()) {
        DecodedKeys.clear();
        DecodedPosition = 0;
    }
    return code;
}

// --------------------------------------------------------------- pipe mode

bool PipeReadByte(unsigned char& byte)
{
    for (;;) {
        // Reads byte by byte without a buffer, so that input not yet needed stays in the
        // descriptor. An interrupted read is repeated; the end of input and any other error both
        // count as the end.
        const ssize_t got = read(STDIN_FILENO, &byte, 1);
        if (got == 1)
            return true;
        if (got < 0 && errno == EINTR)
            continue;
        return false;
    }
}

void DumpScreen()
{
    const std::string text = ScreenText();
    std::fwrite(text.data(), 1, text.size(), stdout);
    // ScreenText has no line end after its last row, so the first one here closes that row and the
    // form feed stands on a line of its own.
    std::fputs("\n\f\n", stdout);
    std::fflush(stdout);
}

// ----------------------------------------------------------- exit actions

std::vector<void (*)()> ExitActions;

// Each action is taken off the list before it runs, so that every action
// runs once even when one of them ends the program itself (the inner call
// then runs the rest).
void RunExitActions()
{
    // The action installed last runs first. When this is called again later, the list is empty and
    // nothing runs twice.
    while (!ExitActions.empty()) {
        void (*action)() = ExitActions.back();
        ExitActions.pop_back();
        action();
    }
}

void AtProcessExit()
{
    // Runs from std::exit. After EndProgram or EndOfInput both calls find nothing left to do; they
    // matter when the process exits by another way.
    RunExitActions();
    RestoreTerminal();
}

// Writes the final screen where this backend shows it.
void FinalScreen()
{
    // Pipe mode adds the last screen to those already on standard output, unless it is blank.
    // Scripted runs, and stops before a backend was chosen, write it to standard error. With the
    // terminal backend nothing is written.
    if (ActiveBackend == PipeBackend) {
        if (ModelHoldsText())
            DumpScreen();
    } else if (ActiveBackend == ScriptedBackend || ActiveBackend == NoBackend) {
        const std::string text = ScreenText() + "\n";
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }
}

#if defined(RISKFIT_TEST_HOOKS)
void (*StopHook)(int) = nullptr;
#endif

void CallStopHook(int exitCode)
{
#if defined(RISKFIT_TEST_HOOKS)
    if (StopHook != nullptr)
        StopHook(exitCode);
#else
    (void)exitCode;
#endif
}

[[noreturn]] void EndOfInput()
{
    // The exit actions run before the terminal is given back, and the message comes last, so that
    // it lands on the normal screen and not on the one curses is about to leave.
    CallStopHook(3);
    RunExitActions();
    RestoreTerminal();
    FinalScreen();
    std::fputs("riskfit: end of input\n", stderr);
    std::fflush(stderr);
    std::exit(3);
}

void InstallProcessHooks();

// --------------------------------------------------------- terminal backend

bool CursesActive = false;  // between initscr and endwin
bool Utf8Locale = false;
bool ManyColours = false;
bool HaveColours = false;
// Set once an escape sequence has changed the cursor's style; curses does not undo that, so the
// style has to be reset by hand when the terminal is handed back.
bool CursorStyleChanged = false;
// While this is set, the notice of ShowTooSmall takes the place of the model on the terminal, and
// keystrokes are dropped.
bool TooSmall = false;
// 3 stands for a screen with colours, 7 for one without.
int VideoMode = 3;
uint16_t TextMode = 3;
// Curses pair numbers by background, then foreground. An entry of 0 is the terminal's default
// pair.
short ColourPairs[8][16];

// PC colour order (blue=1, green=2, red=4) to curses order (red=1, green=2, blue=4).
short CursesColour(int pc)
{
    static const short order[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
    // The mask drops the brightness bit: 12 (bright red) and 4 both give COLOR_RED. SetUpColours
    // adds 8 again where the terminal has 16 colours.
    return order[pc & 7];
}

void SetUpColours()
{
    HaveColours = has_colors() && EnvironmentValue("NO_COLOR").empty();
    if (!HaveColours)
        return;
    // COLORS and COLOR_PAIRS have no usable value until start_color has run, so it must come
    // before the lines below.
    start_color();
    ManyColours = COLORS >= 16;
    // Pair 0 is reserved by curses for the default colours.
    short pair = 1;
    for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 16; ++fg) {
            ColourPairs[bg][fg] = 0;
            const int fgIndex = ManyColours ? fg : (fg & 7);
            if (!ManyColours && fg >= 8)
                continue; // shares the pair of fg & 7, made bold
            // With 64 pairs only 1 to 63 can be set, so of the 8 x 8 combinations the last, white
            // on white, keeps the default pair.
            if (pair >= COLOR_PAIRS)
                continue;
            const short fgColour = static_cast<short>(ManyColours && fg >= 8 ? CursesColour(fg) + 8 : CursesColour(fgIndex));
            init_pair(pair, fgColour, CursesColour(bg));
            ColourPairs[bg][fg] = pair++;
        }
    // With 8 colours the bright foregrounds borrow the pair of their dark partner, and
    // CellAttributes makes the difference by adding bold.
    if (!ManyColours)
        for (int bg = 0; bg < 8; ++bg)
            for (int fg = 8; fg < 16; ++fg)
                ColourPairs[bg][fg] = ColourPairs[bg][fg & 7];
}

attr_t CellAttributes(uint8_t attribute, short& pair)
{
    // Example: 0x1F is foreground 15 on background 1. With 16 colours it has its own pair; with 8
    // it takes the pair of foreground 7 plus bold; without colours it is reverse and bold.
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
    // Double and mixed lines fall back to single ones, as ACS has no others. The ACS names read a
    // table that curses fills when it starts, so this works only after newterm.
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
    // Plain ASCII stands for itself; what has neither a case above nor an ASCII form shows as '?'.
    if (c >= 0x20 && c < 0x7F)
        return c;
    return c == 0 ? ' ' : '?';
}

int AppliedShape = -1; // the shape the terminal shows; -1 unknown

void ApplyCursorShape()
{
    // Nothing is sent when the shape is already shown. While the terminal is too small the notice
    // keeps the cursor hidden; CheckSize calls this again afterwards.
    if (!CursesActive || TooSmall || AppliedShape == CursorShape)
        return;
    AppliedShape = CursorShape;
    if (CursorShape & 0x2000) {
        curs_set(0);
        return;
    }
    const int start = (CursorShape >> 8) & 0x1F;
    const int end = CursorShape & 0x1F;
    // 0x0607 gives 6 < 6, false, so a line; 0x0007 gives 0 < 6, true, so a block.
    const bool tall = start < end - 1;
    // Some terminals have no "very visible" cursor and answer ERR; the normal one is used then.
    if (curs_set(tall ? 2 : 1) == ERR)
        curs_set(1);
    // DECSCUSR: 2 steady block, 4 steady underline; terminals that lack it ignore it.
    const char* term = std::getenv("TERM");
    // The Linux console is left out and keeps what curs_set has chosen.
    if (term && std::strncmp(term, "linux", 5) != 0) {
        std::fputs(tall ? "\x1b[2 q" : "\x1b[4 q", stdout);
        std::fflush(stdout);
        CursorStyleChanged = true;
    }
}

// Rows the terminal must show: 25, or all rows of the window the program
// chose at start (43 on a tall terminal), so that nothing is written out of sight.
int RowsNeeded()
{
    return std::max(25, WindowRows);
}

void ShowTooSmall()
{
    erase();
    const std::string message = "riskfit needs a terminal of at least 80 columns and " + std::to_string(RowsNeeded()) +
                                " rows; this one has " + std::to_string(COLS) + " x " + std::to_string(LINES) + ".";
    // Word-wrapped, since the terminal is narrow.
    int row = 0;
    std::size_t start = 0;
    // Never 0, since each pass below must move start forward.
    const std::size_t width = COLS > 0 ? static_cast<std::size_t>(COLS) : 1;
    while (start < message.size() && row < LINES) {
        std::size_t end = std::min(message.size(), start + width);
        if (end < message.size()) {
            // The search includes the position just past the row, so a word that fills the row
            // exactly is kept: at width 13 the first row is "riskfit needs".
            const std::size_t blank = message.rfind(' ', end);
            if (blank != std::string::npos && blank > start)
                end = blank;
        }
        mvaddnstr(row++, 0, message.c_str() + start, static_cast<int>(end - start));
        start = end;
        while (start < message.size() && message[start] == ' ')
            ++start;
    }
    curs_set(0);
    // The cursor was hidden behind the back of ApplyCursorShape, so the known shape is no longer
    // valid.
    AppliedShape = -1;
    refresh();
}

void PushModelToTerminal()
{
    if (!CursesActive)
        return;
    // Returns with ModelChanged still set, so the model is painted as soon as there is room for it
    // again.
    if (TooSmall) {
        ShowTooSmall();
        return;
    }
    // LINES may be smaller than ScreenRows after a resize, and the model does not shrink with it.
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
    const bool small = COLS < ScreenColumns || LINES < RowsNeeded();
    // TooSmall is updated before ApplyCursorShape, which does nothing while it is set. The clear
    // removes the notice or the old screen in full, rather than leaving parts of it between the
    // new cells.
    if (small != TooSmall) {
        TooSmall = small;
        clear();
        if (!small)
            ApplyCursorShape();
    }
    ModelChanged = true;
}

void RestoreTerminal()
{
    // This check makes repeated calls harmless: the exit paths call this both directly and again
    // through AtProcessExit.
    if (!CursesActive)
        return;
    curs_set(1);
    refresh();
    endwin();
    CursesActive = false;
    AppliedShape = -1;
    if (CursorStyleChanged) {
        std::fputs("\x1b[0 q", stdout);
        std::fflush(stdout);
    }
}

void ShowModelAsText()
{
    std::string text;
    const int lastRow = std::min(CursorY, WindowRows);
    for (int r = 1; r <= lastRow; ++r) {
        // The last row is taken only up to the cursor and gets no line end, so that output which
        // follows carries on in that row.
        int last = r == lastRow ? CursorX - 1 : ScreenColumns;
        while (last > 0 && Chars[r - 1][last - 1] == ' ')
            --last;
        for (int c = 0; c < last; ++c) {
            if (Utf8Locale)
                AppendUtf8(text, Cp437[Chars[r - 1][c]]);
            else
                text += Chars[r - 1][c] >= 0x20 && Chars[r - 1][c] < 0x7F ? static_cast<char>(Chars[r - 1][c]) : ' ';
        }
        if (r < lastRow)
            text += '\n';
    }
    // Sent directly, as curses has already been left at this point: cursor home, then clear the
    // screen.
    std::fputs("\x1b[H\x1b[2J", stdout);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Unicode to code page 437; -1 when there is no such character.
int Cp437Code(wint_t c)
{
    if (c < 0x80)
        return static_cast<int>(c);
    // The upper half is searched first, then the symbols of the control codes. Example: 0x00E9
    // gives 0x82. Cell 0 is passed over, since its entry is only a stand-by blank.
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
    // F11 and F12 do not continue the run of F1 to F10, which ends at 0x44.
    case KEY_F(11): return 0x85;
    case KEY_F(12): return 0x86;
    }
    if (key >= KEY_F(1) && key <= KEY_F(10))
        return 0x3B + (key - KEY_F(1));
    return 0;
}

// Blocks for one key from the terminal and leaves its codes in DecodedKeys.
// False at the end of input (the terminal went away).
bool TerminalDecodeKey()
{
    for (;;) {
        // Painting happens just before the wait, so all that was written since the last key,
        // prompts included, is visible when the user has to answer.
        if (ModelChanged || TooSmall)
            PushModelToTerminal();
        wint_t key = 0;
        const int kind = get_wch(&key);
        if (kind == ERR) {
            if (errno == EINTR)
                continue;
            // An error while standard input is still a terminal is not the end of input; the wait
            // is simply taken up again.
            if (!isatty(STDIN_FILENO))
                return false;
            continue;
        }
        if (kind == KEY_CODE_YES) {
            // Curses reports a resize as a key. It is handled here and the reader of keys never
            // sees it.
            if (key == KEY_RESIZE) {
                CheckSize();
                continue;
            }
            // A key typed while the notice hides the screen would answer a question the user
            // cannot see, so it is dropped.
            if (TooSmall)
                continue;
            if (key == KEY_ENTER) {
                PushKey(13);
                return true;
            }
            if (key == KEY_BACKSPACE) {
                PushKey(8);
                return true;
            }
            const int scan = CursesKeyScanCode(static_cast<int>(key));
            if (scan != 0) {
                PushExtended(scan);
                return true;
            }
            continue;
        }
        if (TooSmall)
            continue;
        if (key == '\n' || key == '\r') {
            PushKey(13);
            return true;
        }
        if (key == 127 || key == 8) {
            PushKey(8);
            return true;
        }
        if (key == 0)
            continue;
        const int code = Cp437Code(key);
        // Characters without a place in code page 437 are passed over and the wait goes on.
        if (code > 0) {
            PushKey(code);
            return true;
        }
    }
}

bool StartTerminal()
{
    // The locale must be set before curses starts and before the codeset is asked for; otherwise
    // both would work with the plain "C" locale.
    std::setlocale(LC_ALL, "");
    const char* codeset = nl_langinfo(CODESET);
    Utf8Locale = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);

    // Refuse a small terminal before taking it over.
    struct winsize size {};
    // A size of 0 means that the terminal does not know it; the check after newterm decides then.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0 &&
        (size.ws_col < ScreenColumns || size.ws_row < 25)) {
        std::fprintf(stderr, "riskfit needs a terminal of at least 80 columns and 25 rows; this one has %d x %d.\n",
                     size.ws_col, size.ws_row);
        return false;
    }

    // newterm rather than initscr: an unknown terminal type is a message
    // and a false result, not an exit from inside the library.
    if (!newterm(nullptr, stdout, stdin)) {
        std::fprintf(stderr, "riskfit: the terminal type \"%s\" is not known to the terminal database.\n",
                     EnvironmentValue("TERM").c_str());
        return false;
    }
    CursesActive = true;
    // Checked again because curses may find its size elsewhere, such as in the environment. The
    // numbers are saved before endwin, and the message is written after it, on the normal screen.
    if (COLS < ScreenColumns || LINES < 25) {
        const int columns = COLS, rows = LINES;
        endwin();
        CursesActive = false;
        std::fprintf(stderr, "riskfit needs a terminal of at least 80 columns and 25 rows; this one has %d x %d.\n",
                     columns, rows);
        return false;
    }
    // Keys arrive without waiting for Enter, but Ctrl-C still raises its signal, which SignalExit
    // handles.
    cbreak();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    // How long, in milliseconds, curses waits after Esc for the rest of a sequence before it
    // reports the Esc key itself.
    set_escdelay(25);
    SetUpColours();
    VideoMode = HaveColours ? 3 : 7;
    ScreenRows = std::min(LINES, MaxScreenRows);
    WindowRows = ScreenRows;
    // 0x100 marks a screen of 43 rows or more: with colours the value is then 0x103.
    TextMode = static_cast<uint16_t>(VideoMode | (LINES >= 43 ? 0x100 : 0));
    ModelChanged = true;
    return true;
}

// ----------------------------------------------------------------- signals

void SignalExit(int signal)
{
    RestoreTerminal();
    RunExitActions();
    // Ends without the atexit handlers, so the two calls above do their work here. The status
    // follows the shell's custom: SIGTERM (15) gives 143.
    std::_Exit(128 + signal);
}

void FaultExit(int signal)
{
    // The default action comes back first (SA_RESETHAND), so a second fault
    // while restoring ends the process at once.
    RestoreTerminal();
    RunExitActions();
    std::_Exit(128 + signal);
}

bool HooksInstalled = false;

void InstallProcessHooks()
{
    // Reached from PlatformStart and from every InstallExitAction; the handlers are registered the
    // first time only.
    if (HooksInstalled)
        return;
    HooksInstalled = true;
    std::atexit(AtProcessExit);
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = SignalExit;
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaction(s, &action, nullptr);
    // Faults only where nobody else (a sanitizer, a debugger's helper) has
    // claimed them already.
    action.sa_handler = FaultExit;
    action.sa_flags = SA_RESETHAND;
    for (int s : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE}) {
        struct sigaction current {};
        if (sigaction(s, nullptr, &current) == 0 && current.sa_handler == SIG_DFL && !(current.sa_flags & SA_SIGINFO))
            sigaction(s, &action, nullptr);
    }
    struct sigaction ignore {};
    sigemptyset(&ignore.sa_mask);
    ignore.sa_handler = SIG_IGN;
    // Writing to a pipe whose reader has gone then returns an error instead of killing the
    // process. StartChildAndWait restores the default for children, which would otherwise inherit
    // this.
    sigaction(SIGPIPE, &ignore, nullptr);
}

} // namespace

// =================================================================== start

bool PlatformStart()
{
    EnsureModel();
    InstallProcessHooks();
    // Both ends must be a terminal; redirecting either of them selects pipe mode.
    if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
        if (!StartTerminal())
            return false;
        ActiveBackend = TerminalBackend;
        return true;
    }
    ActiveBackend = PipeBackend;
    VideoMode = EnvironmentValue("NO_COLOR").empty() ? 3 : 7;
    TextMode = static_cast<uint16_t>(VideoMode);
    return true;
}

void PlatformStartScripted(std::string_view keys)
{
    EnsureModel();
    ActiveBackend = ScriptedBackend;
    ScriptKeys.assign(keys.data(), keys.size());
    ScriptPosition = 0;
    DecodedKeys.clear();
    DecodedPosition = 0;
    PendingByte = -1;
    VideoMode = 3;
    TextMode = 3;
}

void PlatformQueueKeys(std::string_view keys)
{
    // Drops the bytes already read and adds the new ones after the unread rest, so queued keys
    // follow those still waiting.
    ScriptKeys.erase(0, ScriptPosition);
    ScriptPosition = 0;
    ScriptKeys.append(keys.data(), keys.size());
}

std::size_t PlatformPendingKeys()
{
    // Counts raw bytes and decoded codes together, not keystrokes: an arrow key sent as "ESC [ A"
    // counts 3 before decoding and 2 after it.
    return (ScriptKeys.size() - ScriptPosition) + (DecodedKeys.size() - DecodedPosition) + (PendingByte >= 0 ? 1 : 0);
}

void InstallExitAction(void (*action)())
{
    if (!action)
        return;
    // An action installed twice is kept once, at its first place in the order.
    if (std::find(ExitActions.begin(), ExitActions.end(), action) == ExitActions.end())
        ExitActions.push_back(action);
    InstallProcessHooks();
}

#if defined(RISKFIT_TEST_HOOKS)
void SetStopHook(void (*hook)(int exitCode))
{
    StopHook = hook;
}
#endif

void EndProgram(int exitCode)
{
    CallStopHook(exitCode);
    RunExitActions();
    RestoreTerminal();
    // FinalScreen comes after the exit actions, so it includes whatever they wrote to the model.
    FinalScreen();
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(exitCode);
}

// ================================================================= console

int ConsoleVideoMode() { return VideoMode; }
bool ConsoleUses8x8Font() { return ScreenRows >= 43; }
uint16_t ConsoleTextMode() { return TextMode; }

void ConsoleRestoreTextMode()
{
    EnsureModel();
    // Widens the window to the whole screen; text and cursor stay where they are.
    WindowRows = ScreenRows;
}

void ConsoleSetWindow(int lastRow)
{
    EnsureModel();
    // A value out of range is brought to the nearest row: 0 gives a window of one row. The text is
    // kept, but the cursor goes home so that it cannot lie outside the new window.
    WindowRows = std::clamp(lastRow, 1, ScreenRows);
    CursorX = 1;
    CursorY = 1;
    ModelChanged = true;
}

int ConsoleWindowRows() { return WindowRows; }

void ConsoleClearScreen()
{
    EnsureModel();
    // In pipe mode a clear is what ends a screen, so its text goes out before it is erased. A
    // screen without text is not written.
    if (ActiveBackend == PipeBackend && ModelHoldsText())
        DumpScreen();
    ClearCells(1, WindowRows, CurrentAttribute);
    CursorX = 1;
    CursorY = 1;
    ModelChanged = true;
}

void ConsoleGotoXY(int column, int row)
{
    // A position outside the window is ignored as a whole. ConsoleWrite depends on this, as it
    // uses the cursor as an index without checking it.
    if (column < 1 || column > ScreenColumns || row < 1 || row > WindowRows)
        return;
    CursorX = column;
    CursorY = row;
    ModelChanged = true;
}

int ConsoleWhereX() { return CursorX; }
int ConsoleWhereY() { return CursorY; }

void ConsoleWrite(std::string_view text)
{
    EnsureModel();
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '\n':
            LineEnd();
            break;
        case '\r':
            CursorX = 1;
            break;
        case 7:
            SoundTone();
            break;
        case 8:
            // Moves back without erasing, and does not go up to the row above.
            if (CursorX > 1)
                --CursorX;
            break;
        default:
            // Other control codes are stored like letters and show as their code page 437 symbols.
            Chars[CursorY - 1][CursorX - 1] = c;
            Attributes[CursorY - 1][CursorX - 1] = CurrentAttribute;
            // The wrap comes at once after column 80, so a line of exactly 80 characters followed
            // by a line end leaves an empty row. In the bottom right corner it scrolls the window.
            if (++CursorX > ScreenColumns)
                LineEnd();
        }
    }
    ModelChanged = true;
}

void ConsoleSetAttribute(uint8_t attribute) { CurrentAttribute = attribute; }
uint8_t ConsoleAttribute() { return CurrentAttribute; }

uint16_t ConsoleCursorShape() { return CursorShape; }

void ConsoleSetCursorShape(uint16_t shape)
{
    CursorShape = shape;
    // Takes effect at once on a terminal, without waiting for a refresh; the other backends only
    // remember the value.
    ApplyCursorShape();
}

uint8_t ScreenCharAt(int column, int row)
{
    EnsureModel();
    // Rows are checked against the whole model and not the window, so text below the window can be
    // read too.
    if (column < 1 || column > ScreenColumns || row < 1 || row > MaxScreenRows)
        return ' ';
    return Chars[row - 1][column - 1];
}

uint8_t ScreenAttributeAt(int column, int row)
{
    EnsureModel();
    if (column < 1 || column > ScreenColumns || row < 1 || row > MaxScreenRows)
        return 0;
    return Attributes[row - 1][column - 1];
}

std::string ScreenRowText(int row)
{
    EnsureModel();
    if (row < 1 || row > MaxScreenRows)
        return std::string(ScreenColumns, ' ');
    // The raw code page 437 bytes, 80 of them with the trailing blanks; ScreenText is the one that
    // converts to UTF-8.
    return std::string(reinterpret_cast<const char*>(Chars[row - 1]), ScreenColumns);
}

std::string ScreenText()
{
    EnsureModel();
    std::string out;
    for (int r = 1; r <= WindowRows; ++r) {
        int last = ScreenColumns;
        while (last > 0 && Chars[r - 1][last - 1] == ' ')
            --last;
        for (int c = 0; c < last; ++c)
            AppendUtf8(out, Cp437[Chars[r - 1][c]]);
        // Line ends stand only between rows: a window of 25 rows gives 24 of them, even when the
        // lower rows are blank.
        if (r < WindowRows)
            out += '\n';
    }
    return out;
}

void ConsoleRefresh()
{
    if (ActiveBackend != TerminalBackend || !ModelChanged)
        return;
    PushModelToTerminal();
}

// ================================================================ keyboard

int KeyboardReadByte()
{
    // A loop, because a decoder can succeed without leaving a code, as with an unknown escape
    // sequence.
    while (!HaveDecodedKey()) {
        bool got;
        if (ActiveBackend == TerminalBackend)
            got = TerminalDecodeKey();
        else
            got = DecodeNextKey();
        if (!got)
            EndOfInput();
    }
    return TakeDecodedKey();
}

// ==================================================================== tone

void SoundTone()
{
    if (ActiveBackend == TerminalBackend && CursesActive)
        beep();
}

// ================================================================= process

int RunChildProgram(const std::string& program, const std::string& arguments)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < arguments.size()) {
        while (i < arguments.size() && (arguments[i] == ' ' || arguments[i] == '\t'))
            ++i;
        const std::size_t start = i;
        while (i < arguments.size() && arguments[i] != ' ' && arguments[i] != '\t')
            ++i;
        // Words are split at blanks and tabs only; quotes have no meaning here. Callers with a
        // blank inside an argument need RunChildArguments.
        if (i > start)
            words.push_back(arguments.substr(start, i - start));
    }
    return RunChildArguments(program, words);
}

int RunChildArguments(const std::string& program, const std::vector<std::string>& arguments)
{
    if (program.empty())
        return ENOENT;
    std::vector<std::string> words;
    words.push_back(program);
    words.insert(words.end(), arguments.begin(), arguments.end());
    const bool terminal = ActiveBackend == TerminalBackend && CursesActive;
    if (terminal) {
        // Saves the terminal modes of the program for reset_prog_mode below, so it must come
        // before endwin changes them.
        def_prog_mode();
        endwin();
        // While the child runs, a signal that ends the program must not make RestoreTerminal leave
        // curses a second time.
        CursesActive = false;
        if (CursorStyleChanged)
            std::fputs("\x1b[0 q", stdout);
        // The terminal's own screen comes back: show what the program last
        // wrote there, so the child starts below it as it would on the PC.
        ShowModelAsText();
    }

    // The child gets the terminal's own keys: Ctrl-C reaches it, not us.
    struct sigaction ignore {}, oldInt {}, oldQuit {};
    sigemptyset(&ignore.sa_mask);
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGQUIT, &ignore, &oldQuit);

    int status = 0;
    // The child's wait status is not passed on: 0 means only that the program was started, and any
    // other result is the error of the start.
    const int result = StartChildAndWait(words, false, status);

    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);

    if (terminal) {
        reset_prog_mode();
        CursesActive = true;
        // The child may have changed the cursor, so its shape is sent again whatever it was
        // before.
        AppliedShape = -1;
        // Makes curses repaint every cell, since it cannot know what the child left on the screen.
        clear();
        refresh();
        CheckSize();
        ApplyCursorShape();
        PushModelToTerminal();
    }
    return result;
}

std::string EnvironmentValue(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    // An unset variable and an empty one look the same to the caller, so an empty NO_COLOR leaves
    // colours on.
    return value ? value : "";
}
