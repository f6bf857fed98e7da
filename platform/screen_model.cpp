// The text screen model: code-page-437 bytes and PC attributes of up to 50
// rows of 80 columns, the output window and the cursor. The backends show it;
// tests and screen dumps read it back.
#include "platform/backend.h"
#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <unistd.h>

// Keeps the text screen in memory as one byte and one attribute per cell, with rows and columns
// counted from 1 outside and from 0 in the arrays. The console calls change cells and cursor and
// set ModelChanged, which tells the terminal backend to draw again. Output wraps and scrolls
// inside the window, rows 1 to WindowRows; rows below it stay as they are. The same cells are read
// back as UTF-8 or plain ASCII for pipes, messages and tests. The cells must be filled with blanks
// before use, by EnsureModel or ResetScreenModel.
uint8_t Chars[MaxScreenRows][ScreenColumns];
uint8_t Attributes[MaxScreenRows][ScreenColumns];
int ScreenRows = 25;
int WindowRows = 25;
int CursorX = 1, CursorY = 1;
uint16_t CursorShape = 0x0607;
bool ModelChanged = true;
// True for a row whose text ran past column 80 into the next, so that WriteScreenAsMessages can
// join the two again.
bool RowContinues[MaxScreenRows];
int VideoMode = 3;
uint16_t TextMode = 3;

// Every entry lies below 0x10000, so EncodeCell needs at most three bytes a cell; a larger one
// would overrun its callers' room.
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

namespace {

uint8_t CurrentAttribute = 0x07;
// The arrays start as zero bytes, which UsedColumns would count as text; this flag makes
// EnsureModel put blanks there once.
bool ModelReady = false;

void ClearCells(int firstRow, int lastRow, uint8_t attribute)
{
    for (int r = firstRow; r <= lastRow; ++r) {
        for (int c = 0; c < ScreenColumns; ++c) {
            Chars[r - 1][c] = ' ';
            Attributes[r - 1][c] = attribute;
        }
        RowContinues[r - 1] = false;
    }
}

void ScrollWindow()
{
    for (int r = 1; r < WindowRows; ++r) {
        std::memcpy(Chars[r - 1], Chars[r], ScreenColumns);
        std::memcpy(Attributes[r - 1], Attributes[r], ScreenColumns);
        // The flag moves with its row's text, or the wrong rows would be joined later.
        RowContinues[r - 1] = RowContinues[r];
    }
    ClearCells(WindowRows, WindowRows, CurrentAttribute);
}

void LineEnd()
{
    CursorX = 1;
    // On the last row the text moves up instead of the cursor: with 25 rows, row 2 becomes row 1
    // and row 25 comes out blank.
    if (CursorY >= WindowRows) {
        CursorY = WindowRows;
        ScrollWindow();
    } else {
        ++CursorY;
    }
}

// The bytes that show one cell: UTF-8 of its Unicode character, or the
// byte itself when it is printable ASCII and a blank otherwise.
int EncodeCell(uint8_t cell, bool unicode, char out[3])
{
    if (!unicode) {
        // A byte that ASCII cannot show still takes one column, so what follows it stays aligned.
        out[0] = cell >= 0x20 && cell < 0x7F ? static_cast<char>(cell) : ' ';
        return 1;
    }
    const char32_t c = Cp437[cell];
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    // Two bytes: 0x80 maps to 0x00C7 and gives C3 87.
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    // Three bytes: 0xC4 maps to 0x2500 and gives E2 94 80.
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
}

// Columns of a row up to its last non-blank one, looking at most `columns` far.
int UsedColumns(int row, int columns)
{
    // The limit may be 0, as when the cursor stands in column 1 and SuspendTerminal asks for the
    // columns before it.
    int last = std::clamp(columns, 0, ScreenColumns);
    while (last > 0 && Chars[row - 1][last - 1] == ' ')
        --last;
    return last;
}

} // namespace

std::string Utf8FromCodePage437(std::string_view bytes)
{
    std::string text;
    char out[3];
    for (const char byte : bytes)
        text.append(out, static_cast<std::size_t>(EncodeCell(static_cast<uint8_t>(byte), true, out)));
    return text;
}

void EnsureModel()
{
    if (ModelReady)
        return;
    ModelReady = true;
    ClearCells(1, MaxScreenRows, 0x07);
}

// Blanks all rows even when the model is in use, and widens the window to ScreenRows, which itself
// stays. The cursor shape and the video modes are left alone.
void ResetScreenModel()
{
    ModelReady = true;
    ClearCells(1, MaxScreenRows, 0x07);
    WindowRows = ScreenRows;
    CursorX = CursorY = 1;
    CurrentAttribute = 0x07;
    ModelChanged = true;
}

bool ModelHoldsText() { return LastRowWithText(WindowRows) > 0; }

// Returns 0 when all the rows looked at are blank. The cells must have been filled first, since
// zero bytes count as text.
int LastRowWithText(int lastRow)
{
    int row = std::min(lastRow, MaxScreenRows);
    while (row > 0 && UsedColumns(row, ScreenColumns) == 0)
        --row;
    return row;
}

// Returns 0 or an errno value, and goes on after a partial write until all bytes are out. A count
// of 0 succeeds without a call to write.
int WriteAll(int fd, const char* bytes, std::size_t count)
{
    while (count > 0) {
        const ssize_t written = write(fd, bytes, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return errno != 0 ? errno : EIO;
        // A write that takes nothing would otherwise be repeated for ever.
        if (written == 0)
            return EIO;
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return 0;
}

// Writes rows with their trailing blanks cut and a line end between them, but none after the last.
// With lastRowColumns one less than the cursor's column, the terminal's cursor does not end up
// beyond the model's.
int WriteScreenRows(int fd, int lastRow, int lastRowColumns, bool unicode)
{
    EnsureModel();
    char buffer[1024];
    std::size_t used = 0;
    lastRow = std::min(lastRow, MaxScreenRows);
    for (int r = 1; r <= lastRow; ++r) {
        const int columns = UsedColumns(r, r == lastRow ? lastRowColumns : ScreenColumns);
        // The pass at c == columns adds the line end, so a blank row still gives its line.
        for (int c = 0; c <= columns; ++c) {
            // Room for the widest cell is kept: at 1021 bytes used three more still fit in 1024,
            // at 1022 the buffer is written out first.
            if (used + 3 > sizeof buffer) {
                if (const int error = WriteAll(fd, buffer, used); error != 0)
                    return error;
                used = 0;
            }
            if (c < columns)
                used += static_cast<std::size_t>(EncodeCell(Chars[r - 1][c], unicode, buffer + used));
            else if (r < lastRow)
                buffer[used++] = '\n';
        }
    }
    return WriteAll(fd, buffer, used);
}

// Writes the screen as running lines: rows that wrapped are put back together, and WriteWrapped
// gets one whole line at a time.
int WriteScreenAsMessages(int fd, int lastRow, bool unicode)
{
    EnsureModel();
    // The longest line: every row of the screen run together, 3 bytes a cell.
    char line[MaxScreenRows * ScreenColumns * 3];
    lastRow = std::min(lastRow, MaxScreenRows);
    for (int r = 1; r <= lastRow;) {
        std::size_t used = 0;
        // The inner loop moves r on for the outer one, by at least one row each time.
        for (bool continues = true; continues && r <= lastRow; ++r) {
            // The last row asked for ends its line even if its text went on below.
            continues = RowContinues[r - 1] && r < lastRow;
            // A continued row goes out in full, because blanks at its end may part two words; only
            // the line's last row is trimmed.
            const int columns = continues ? ScreenColumns : UsedColumns(r, ScreenColumns);
            for (int c = 0; c < columns; ++c)
                used += static_cast<std::size_t>(EncodeCell(Chars[r - 1][c], unicode, line + used));
        }
        line[used++] = '\n';
        if (const int error = WriteWrapped(fd, std::string_view(line, used)); error != 0)
            return error;
    }
    return 0;
}

// ================================================================= console

int ConsoleVideoMode() { return VideoMode; }
bool ConsoleUses8x8Font() { return ScreenRows >= 43; }
uint16_t ConsoleTextMode() { return TextMode; }

void ConsoleRestoreTextMode()
{
    EnsureModel();
    WindowRows = ScreenRows;
}

// Sets the window and sends the cursor home without clearing any cell. A height outside 1 to
// ScreenRows is brought to the nearer end, so 0 gives one row.
void ConsoleSetWindow(int lastRow)
{
    EnsureModel();
    WindowRows = std::clamp(lastRow, 1, ScreenRows);
    CursorX = 1;
    CursorY = 1;
    ModelChanged = true;
}

int ConsoleWindowRows() { return WindowRows; }

void ConsoleClearScreen()
{
    EnsureModel();
    // With a pipe, the page must go out before its cells are cleared, or the reader would never
    // see it. A blank page is skipped, so clearing twice writes one page.
    if (ActiveBackend == PipeBackend && ModelHoldsText())
        DumpScreen();
    ClearCells(1, WindowRows, CurrentAttribute);
    CursorX = 1;
    CursorY = 1;
    ModelChanged = true;
}

void ConsoleGotoXY(int column, int row)
{
    // A position outside the window is ignored whole, not moved to the edge; ConsoleWrite uses the
    // cursor as an index without a check of its own.
    if (column < 1 || column > ScreenColumns || row < 1 || row > WindowRows)
        return;
    CursorX = column;
    CursorY = row;
    ModelChanged = true;
}

int ConsoleWhereX() { return CursorX; }
int ConsoleWhereY() { return CursorY; }

// Puts text at the cursor in the current attribute. Line feed, carriage return, bell and backspace
// act; other control codes are stored as code-page-437 characters.
void ConsoleWrite(std::string_view text)
{
    EnsureModel();
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '\n':
            // Also returns to column 1, and leaves RowContinues alone, since this break belongs to
            // the text.
            LineEnd();
            break;
        case '\r':
            CursorX = 1;
            break;
        case 7:
            SoundTone();
            break;
        case 8:
            // Moves back without erasing, and stops at column 1 rather than going up a row.
            if (CursorX > 1)
                --CursorX;
            break;
        default:
            Chars[CursorY - 1][CursorX - 1] = c;
            Attributes[CursorY - 1][CursorX - 1] = CurrentAttribute;
            // The wrap comes with the 80th column itself, not with the next character: 80
            // characters from column 1 of row 3 leave the cursor at row 4, and a line feed after
            // them takes it to row 5.
            if (++CursorX > ScreenColumns) {
                // Must come before LineEnd, which changes CursorY or scrolls the flag up with its
                // row.
                RowContinues[CursorY - 1] = true;
                LineEnd();
            }
        }
    }
    ModelChanged = true;
}

// Affects only cells written, cleared or scrolled in later, so nothing needs drawing again.
void ConsoleSetAttribute(uint8_t attribute) { CurrentAttribute = attribute; }
uint8_t ConsoleAttribute() { return CurrentAttribute; }

uint16_t ConsoleCursorShape() { return CursorShape; }

void ConsoleSetCursorShape(uint16_t shape)
{
    // Stored first, because ApplyCursorShape reads it from here; while the terminal is suspended
    // or too small, the shape waits here until it can be shown.
    CursorShape = shape;
    ApplyCursorShape();
}

#if defined(RISKFIT_TEST_HOOKS)
uint8_t ScreenCharAt(int column, int row)
{
    EnsureModel();
    // Rows below the window can be read too, up to MaxScreenRows.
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

// Gives the raw code-page-437 bytes, all 80 columns with trailing blanks, unlike ScreenText, which
// trims and converts to UTF-8.
std::string ScreenRowText(int row)
{
    EnsureModel();
    if (row < 1 || row > MaxScreenRows)
        return std::string(ScreenColumns, ' ');
    return std::string(reinterpret_cast<const char*>(Chars[row - 1]), ScreenColumns);
}

std::string ScreenText()
{
    EnsureModel();
    std::string out;
    for (int r = 1; r <= WindowRows; ++r) {
        const int columns = UsedColumns(r, ScreenColumns);
        for (int c = 0; c < columns; ++c) {
            char bytes[3];
            out.append(bytes, static_cast<std::size_t>(EncodeCell(Chars[r - 1][c], true, bytes)));
        }
        // Line ends stand between rows only, so a blank window of 25 rows gives 24 of them.
        if (r < WindowRows)
            out += '\n';
    }
    return out;
}
#endif
