// Inside platform/ only: what the screen model, the key decoder, the
// backends and the process control share. Each item is defined in the one
// file named beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

// ------------------------------------------------ screen model (screen_model.cpp)

extern uint8_t Chars[MaxScreenRows][ScreenColumns];
extern uint8_t Attributes[MaxScreenRows][ScreenColumns];
extern int ScreenRows; // rows of the model (the terminal's, at most 50)
extern int WindowRows; // output window: rows 1..WindowRows
extern int CursorX, CursorY;
extern uint16_t CursorShape;
extern bool ModelChanged; // the terminal does not show the model yet
// Row r + 1 goes on with the text of row r: it ran past column 80 there.
extern bool RowContinues[MaxScreenRows];
extern int VideoMode;
extern uint16_t TextMode;
extern const char32_t Cp437[256]; // code page 437 as Unicode; cell 0 shows as a blank

void EnsureModel();
// The model as a process starts with it: every cell blank, the whole screen
// as the window, the cursor home, attribute 7. Each start of a backend
// begins with it.
void ResetScreenModel();
bool ModelHoldsText();
// The last of rows 1..lastRow that holds text; 0 when none does.
int LastRowWithText(int lastRow);
// Writes rows 1..lastRow of the model to a file descriptor, each without its
// trailing blanks, separated by line ends; the last row only up to column
// lastRowColumns. As UTF-8, or as ASCII with a blank for every other byte.
// Uses no heap, so that it also works when memory has run out. Returns 0,
// or the error of the write that failed.
int WriteScreenRows(int fd, int lastRow, int lastRowColumns, bool unicode);
// Rows 1..lastRow as messages for the terminal's own screen: rows that run
// on into the next are one line, and every line is wrapped as WriteWrapped
// wraps. No heap either.
int WriteScreenAsMessages(int fd, int lastRow, bool unicode);
// Writes bytes to a file descriptor, retrying after signals and short
// writes. Returns 0, or the error of the write that failed.
int WriteAll(int fd, const char* bytes, std::size_t count);

// ------------------------------------------- messages (message_text.cpp)

// The widest line of a message outside the program's screen: one column
// short of the terminal's 80, since a character in the last column makes
// some terminals start a new line of their own.
constexpr int MessageColumns = 79;
// Writes UTF-8 text with every line longer than MessageColumns characters
// broken at a blank (the blanks there left out); a word longer than a whole
// line is broken where the line ends. No heap.
int WriteWrapped(int fd, std::string_view text);
// A one-row message that is longer than `columns` cells: shortened to its
// words that fit with "..." after them (or cut, a word longer than the row).
// Else the text itself.
std::string ShortenedText(const std::string& text, std::size_t columns);

// ------------------------------------------------- backends and process control

enum Backend { NoBackend, ScriptedBackend, PipeBackend, TerminalBackend };
extern Backend ActiveBackend; // start_stop.cpp

void InstallProcessHooks();      // start_stop.cpp
// The memory message set by SetMemoryFailureMessage, to standard error.
void WriteMemoryFailureMessage(); // memory_stop.cpp
[[noreturn]] void EndOfInput();  // start_stop.cpp: the keys ran out
// start_stop.cpp: a screen could not be written to standard output (error
// is the write's); ends the program with status 4 after the exit actions.
[[noreturn]] void EndForUnwritableScreens(int error);

// ------------------------------------------ the signal ending (signal_ending.cpp)

// The handler of SIGINT, SIGTERM, SIGHUP and the faults: it gives the
// terminal back, writes out the output files, removes the prepared
// temporaries and ends with 128 + the signal's number, all with calls that
// are safe in a handler. The program's thread holds it back (nested holds
// count as one) while it changes what the handler reads: the output files'
// buffers and list, the terminal, the prepared names; a signal meanwhile
// ends the program as the last hold is let go. A fault is never held back.
// On a worker thread (which never takes these signals) a hold does nothing.
void SignalExit(int signal);
void HoldSignalEnding();
void ReleaseSignalEnding();
struct SignalEndingHold {
    SignalEndingHold() { HoldSignalEnding(); }
    ~SignalEndingHold() { ReleaseSignalEnding(); }
    SignalEndingHold(const SignalEndingHold&) = delete;
    SignalEndingHold& operator=(const SignalEndingHold&) = delete;
};
// terminal_backend.cpp: the terminal back in the modes it had at the start,
// with bytes prepared then; after a stop under way on another thread has
// finished, unless the ending is a fault's.
void LeaveTerminalOnSignal(bool fault);
// files.cpp: what every open output file has buffered, in one write, and a
// line end after it when it ends inside a line.
void WriteOutFilesOnSignal();

// -------------------------------------------------------- keys (key_decoder.cpp)

void PushKey(int code);
void PushExtended(int scan);
bool HaveDecodedKey();
void ResetKeyDecoder();
// Decodes the next keystroke of the scripted bytes or standard input into
// the queue of codes; false at the end of the bytes.
bool DecodeNextKey();
// The bytes that decode to Esc whatever follows them ("ESC [ 27 ~").
inline constexpr const char* EscapeKeySequence = "\x1b[27~";

// -------------------------------------------------- key record (key_record.cpp)

// Writes a key the program has just read to the record, if one is kept;
// `scan` is the scan code of an extended key (code 0).
void RecordKey(int code, int scan);
bool KeysRecorded(); // a record is being written

// ------------------------------------- scripted and pipe (scripted_backend.cpp)

void StartPipe();
bool NextInputByte(unsigned char& byte); // the scripted string or standard input
std::size_t ScriptBytesLeft();
void DumpScreen(); // one screen to standard output, ended by a form-feed line

// --------------------------------------------------------- ncurses (terminal_*.cpp)
//
// What they share among themselves is in terminal_state.h.

bool StartTerminal();   // terminal_start.cpp
void RestoreTerminal(); // terminal_start.cpp
// terminal_keys.cpp: shows the screen on the terminal, then, unless a key
// waits in the queue already, blocks for one key from the terminal and
// leaves its codes in the queue. False at the end of input (the terminal
// went away).
bool TerminalDecodeKey();
void ApplyCursorShape(); // terminal_drawing.cpp
// terminal_start.cpp: writes the last screen of a stop on the terminal's own
// screen, once RestoreTerminal has left the program's, so that the message
// stays readable. A cleared screen (the normal end) writes nothing.
void ShowFinalScreen();
// terminal_suspension.cpp: hands the terminal to a child in its normal mode
// and takes it back; false when there is no terminal to hand over.
bool SuspendTerminal();
void ResumeTerminal();

// ------------------------------- terminal database (terminal_strings.cpp)
//
// For the terminal set up by StartTerminal. The bytes of a string capability
// (its padding worked out) go to out; the result is their count, 0 when the
// terminal lacks it or it does not fit in `room` bytes.
bool TerminalHasString(const char* name);
std::size_t TerminalString(const char* name, char* out, std::size_t room);
std::size_t TerminalCursorAt(int row, int column, char* out, std::size_t room); // 0-based
