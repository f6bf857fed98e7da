// Console input routines used by every dialogue, and the display state set
// at start-up. Typed letters are stored in upper case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Display state, set once at start-up.
extern uint8_t ScreenLines;        // 25 or 43
extern uint8_t ColourMap[256];     // logical attribute -> attribute set
extern bool ColourScreen;          // false only for video mode 7
extern uint16_t NormalCursor, InsertCursor, StartupCursor;
extern std::string ProgramBanner;

// Key codes of ReadKeyCode.
constexpr int KeyBackspace = 8;
constexpr int KeyEnter = 13;
constexpr int KeyEsc = 27;
constexpr int KeyHome = 199;
constexpr int KeyLeft = 203;
constexpr int KeyRight = 205;
constexpr int KeyEnd = 207;
constexpr int KeyIns = 210;
constexpr int KeyDel = 211;

// Logical text attributes.
constexpr uint8_t TitleBoxColour = 2;
constexpr uint8_t TypingColour = 14;
constexpr uint8_t NormalColour = 15;
constexpr uint8_t MoreColour = 39;
constexpr uint8_t WaitColour = 167;

int ReadKeyCode();
void Beep();
void WaitKey();
void EditLine(std::string& text, std::string_view allowed, int maxLength);
int16_t ReadInteger(int16_t initial, int16_t low, int16_t high);
float ReadReal(float initial, int decimals);
char ReadChoice(std::string_view answers);
// The model line and the variable lists: raw keys (an extended key's 0 and
// scan code are stored like any other), echoed and kept in upper case until
// Enter; Backspace erases. The last place of the buffer stays free for a
// blank the caller appends. Returns the length; the rest of line is zero.
int ReadTypedLine(char* line, int size);
// First i in 1..count with names[i] equal to the name (cut to 8 characters),
// 0 when none; names[0] is not looked at.
int FindVariable(std::string_view name, const std::string* names, int count);
bool FileExists(const std::string& name);
void WriteAt(std::string_view text, int column, int row);
void SetColour(uint8_t logicalAttribute);
void SetCursorShape(uint16_t shape);
void SetEditCursor(bool insert);

// Console text output at the cursor; "\n" ends a line.
void Write(std::string_view text);
void WriteLine(std::string_view text = {});
