// Console input routines: the key reader, the line editor, number entry,
// single-key choices, and the small screen operations every dialogue uses.
#include "console/console.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/text.h"
#include "platform/platform.h"

namespace {

// Turns raw keyboard bytes into edited text, checked numbers and single-key answers, and draws
// them on the console. Number entry runs from the key reader through the line editor to a parser;
// a refused text goes back to the editor, after a notice or a beep, until it parses. The cursor
// position is shared state: the editor starts its field wherever the cursor stands, so it must be
// placed first. The editor, the notice and the single-key choice switch to the typing colour and
// leave the normal one behind.
constexpr const char* InvalidNumberNotice = "Invalid Number. Press any key...";
// One cell more than the notice's 32 characters; the same width tests the fit and blanks the
// notice afterwards.
constexpr int NoticeWidth = 33;
constexpr int MaxEditedLength = 80;

int UpperCase(int key)
{
    return (key >= 'a' && key <= 'z') ? key - 'a' + 'A' : key;
}

bool Holds(std::string_view set, int key)
{
    // The cast keeps characters above 127 positive, so they can equal the key codes 128 to 255.
    for (char c : set)
        if (static_cast<unsigned char>(c) == key)
            return true;
    return false;
}

// The uniform answer to a bad number: the notice when it fits on the row,
// a beep alone when the field sits too far right.
void InvalidNumber(int column, int row)
{
    // With 80 columns, a field at column 47 still gets the notice (47 + 33 = 80), and one at
    // column 48 only the beep.
    if (column + NoticeWidth > ScreenColumns) {
        Beep();
        return;
    }
    SetColour(TypingColour);
    ConsoleGotoXY(column, row);
    Write(InvalidNumberNotice);
    Beep();
    WaitKey();
    SetColour(NormalColour);
    ConsoleGotoXY(column, row);
    Write(std::string(NoticeWidth, ' '));
}

// Optional sign, then digits only; false for anything else (an empty text too).
bool ParseInteger(const std::string& text, long long& value)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    // A lone sign ends here too, since no digit follows it.
    if (i == text.size())
        return false;
    long long v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        v = v * 10 + (text[i] - '0');
        // Tested after every digit, so a long run of digits cannot overflow v. The limit is one
        // above the largest positive value because the sign is applied later: 2147483648 passes
        // here, and the range test below accepts it only when negative.
        if (v > 2147483648LL)
            return false;
    }
    v = negative ? -v : v;
    if (v < -2147483648LL || v > 2147483647LL)
        return false;
    value = v;
    return true;
}

} // namespace

// ------------------------------------------------------------ screen output

void Write(std::string_view text)
{
    ConsoleWrite(text);
}

void WriteLine(std::string_view text)
{
    ConsoleWrite(text);
    ConsoleWrite("\n");
}

void WriteAt(std::string_view text, int column, int row)
{
    ConsoleGotoXY(column, row);
    ConsoleWrite(text);
}

// Takes an index into ColourMap, not a screen attribute.
void SetColour(uint8_t logicalAttribute)
{
    ConsoleSetAttribute(ColourMap[logicalAttribute]);
}

void SetCursorShape(uint16_t shape)
{
    ConsoleSetCursorShape(shape);
}

void SetEditCursor(bool insert)
{
    SetCursorShape(insert ? InsertCursor : NormalCursor);
}

void Beep()
{
    SoundTone();
}

// ------------------------------------------------------------------ keyboard

int ReadKeyCode()
{
    for (;;) {
        const int key = KeyboardReadByte();
        // A zero byte announces an extended key whose scan code follows. The scan code is moved
        // above the plain characters: 71 becomes 199.
        if (key != 0)
            return key;
        const int scan = KeyboardReadByte();
        if (scan <= 127)
            return 128 + scan;
        // Scan codes above 127 have no one-byte code: wait for another key.
    }
}

// Goes through ReadKeyCode so that both bytes of an extended key are taken; a scan code left
// behind would be read as the next key.
void WaitKey()
{
    ReadKeyCode();
}

// Edits text in place until Enter; Esc empties it but does not leave. Letters are stored in upper
// case, so allowed must hold capitals to admit them, and an empty allowed admits every printable
// ASCII character.
void EditLine(std::string& text, std::string_view allowed, int maxLength)
{
    int max = maxLength;
    if (max < 0)
        max = 0;
    if (max > MaxEditedLength)
        max = MaxEditedLength;

    SetColour(TypingColour);
    const int x0 = ConsoleWhereX();
    const int y0 = ConsoleWhereY();
    bool insert = false;
    SetEditCursor(false);
    // The edit position counts from 1 and stays within 1 to length + 1, the last being the cell
    // after the text, where typing appends.
    int p = static_cast<int>(text.size()) + 1;
    // Cells written last time: a text longer than the field that gets
    // shorter must not leave its old tail on the screen.
    int shown = 0;

    int key = 0;
    do {
        // Taken before the key is read, so the cases below compare p with the text as it was
        // displayed.
        const int length = static_cast<int>(text.size());
        std::string line = text;
        if (length < max)
            line.append(static_cast<std::size_t>(max - length), '_');
        // For example, with a field of 5 and a text of 8, a deletion leaves 7 characters, and one
        // space wipes the eighth cell.
        if (static_cast<int>(line.size()) < shown)
            line.append(static_cast<std::size_t>(shown - static_cast<int>(line.size())), ' ');
        shown = static_cast<int>(line.size());
        ConsoleGotoXY(x0, y0);
        ConsoleWrite(line);
        ConsoleGotoXY(x0 + p - 1, y0);

        key = UpperCase(ReadKeyCode());
        switch (key) {
        case KeyHome:
            p = 1;
            break;
        case KeyEnd:
            p = length + 1;
            break;
        case KeyLeft:
            if (p > 1)
                --p;
            break;
        case KeyRight:
            if (p <= length)
                ++p;
            break;
        case KeyBackspace:
            if (p > 1) {
                text.erase(static_cast<std::size_t>(p - 2), 1);
                --p;
            }
            break;
        case KeyDel:
            if (p <= length)
                text.erase(static_cast<std::size_t>(p - 1), 1);
            break;
        case KeyIns:
            insert = !insert;
            SetEditCursor(insert);
            break;
        case KeyEsc:
            text.clear();
            p = 1;
            break;
        case KeyEnter:
            break;
        default:
            // The length test holds in both modes: a full field takes no character, not even over
            // an old one, until something is deleted.
            if ((allowed.empty() || Holds(allowed, key)) && key >= 32 && key <= 126 && length < max) {
                const char c = static_cast<char>(key);
                if (insert)
                    text.insert(static_cast<std::size_t>(p - 1), 1, c);
                else if (p == length + 1)
                    text.push_back(c);
                else
                    text[static_cast<std::size_t>(p - 1)] = c;
                ++p;
            }
            break;
        }
    } while (key != KeyEnter);

    SetEditCursor(false);
    ConsoleGotoXY(x0, y0);
    // Blanks the widest extent drawn, which removes the underscores, before the final text is
    // written.
    ConsoleWrite(std::string(static_cast<std::size_t>(max > shown ? max : shown), ' '));
    ConsoleGotoXY(x0, y0);
    ConsoleWrite(text);
    SetColour(NormalColour);
}

// Returns only a value within low to high; both zero means the whole 16-bit range. An initial 0
// shows as an empty field, and Enter on an empty field is refused like any bad number.
int16_t ReadInteger(int16_t initial, int16_t low, int16_t high)
{
    long long lowest = low, highest = high;
    if (low == 0 && high == 0) {
        lowest = -32768;
        highest = 32767;
    }
    std::string text = initial == 0 ? std::string() : std::to_string(initial);
    const int x = ConsoleWhereX();
    const int y = ConsoleWhereY();
    for (;;) {
        // EditLine leaves the cursor after the text, so each new attempt must return to the
        // field's start. The refused text is kept for correction.
        ConsoleGotoXY(x, y);
        EditLine(text, "-1234567890", 7);
        long long value = 0;
        if (ParseInteger(text, value) && value >= lowest && value <= highest)
            return static_cast<int16_t>(value);
        InvalidNumber(x, y);
    }
}

float ReadReal(float initial, int decimals)
{
    // Zero and non-finite starting values give an empty field.
    std::string text = (initial == 0.0f || !std::isfinite(initial)) ? std::string() : RealText(initial, 0, decimals);
    const int x = ConsoleWhereX();
    const int y = ConsoleWhereY();
    for (;;) {
        ConsoleGotoXY(x, y);
        EditLine(text, ".-+1234567890eE", 15);
        float value = 0.0f;
        if (SingleFromText(text, value))
            return value;
        InvalidNumber(x, y);
    }
}

// Ignores keys outside answers without a sound. Because the key is compared in upper case, answers
// must list capitals; the echo shows the key as typed, while the result is the capital.
char ReadChoice(std::string_view answers)
{
    for (;;) {
        const int key = ReadKeyCode();
        const int upper = UpperCase(key);
        if (!Holds(answers, upper))
            continue;
        SetColour(TypingColour);
        ConsoleWrite(std::string(1, static_cast<char>(key)));
        SetColour(NormalColour);
        return static_cast<char>(upper);
    }
}

int ReadTypedLine(char* line, int size)
{
    // Clearing the whole buffer keeps the line zero-terminated at every length, since at most size
    // - 1 characters are stored; size must be at least 1.
    std::memset(line, 0, static_cast<std::size_t>(size));
    int length = 0;
    for (;;) {
        const int key = KeyboardReadByte();
        if (key == KeyEnter)
            break;
        if (key == KeyBackspace) {
            Write("\b \b");
            if (length > 0)
                line[--length] = 0;
            continue;
        }
        if (length >= size - 1)
            continue;
        const char typed = static_cast<char>(key);
        Write(std::string_view(&typed, 1));
        line[length++] = typed >= 'a' && typed <= 'z' ? static_cast<char>(typed - 'a' + 'A') : typed;
    }
    return length;
}

// ------------------------------------------------------------------ lookups

int FindVariable(std::string_view name, const std::string* names, int count)
{
    // Only the first 8 characters of the name count, and case matters. The names are numbered from
    // 1, which leaves 0 free to mean not found.
    const std::string_view wanted = name.substr(0, 8);
    for (int i = 1; i <= count; ++i)
        if (names[i] == wanted)
            return i;
    return 0;
}

bool FileExists(const std::string& name)
{
    // A name with wildcards denotes no single file, so it is refused before it is resolved.
    if (name.find_first_of("?*") != std::string::npos)
        return false;
    return PlatformFileExists(ResolveFileName(name));
}
