// Inside platform/ only: what the files of the terminal backend share (its
// start-up, drawing, keys and suspension). Each item is defined in the one
// file named beside it; the interface to the rest of platform/ is in
// backend.h.
#pragma once

#include <atomic>
#include <cstddef>

// ------------------------------------------------ start-up (terminal_start.cpp)

constexpr int RowsAtStart = 25; // the least the program starts on

extern bool CursesActive; // between initscr and endwin
extern bool Utf8Locale;

// The refusal of a terminal that is too small, with what to do about it.
std::size_t SizeMessage(char* out, std::size_t room, int rowsNeeded, int columns, int rows, const char* advice);

// ---------------------------------------------- drawing (terminal_drawing.cpp)

extern bool HaveColours;
extern bool TooSmall; // the terminal shows the refusal instead of the model
extern int AppliedShape; // the shape the terminal shows; -1 unknown
// What the terminal shows of the cursor, for a stop to set again: 0, 1 or 2
// as curs_set has it, and the DECSCUSR bytes when CursorStyleChanged.
extern int ShownVisibility;
extern const char* ShownCursorStyle;
extern bool CursorStyleChanged;

void SetUpColours();
// After a change of the terminal's size: the refusal or the model again.
void CheckSize();
void PushModelToTerminal();

// ------------------------------------------ suspension (terminal_suspension.cpp)

extern std::atomic<bool> RedrawPending; // a stop ended: the screen is to be drawn whole
extern int WakeRead; // readable when a stop has ended; -1 without the pipe

// Before the terminal is taken, so that ncurses leaves SIGTSTP to us; it
// also keeps the modes the terminal goes back to on every way out.
void InstallStopHandler();
// Works out the bytes a stop writes, once the terminal is set up.
void PrepareSuspendSequences();
void PrepareBottomLeft();
void DrainWakeUps();
void RedrawAfterStop();

// The main thread's use of ncurses and of the terminal, which a stop must
// not cut into; nested uses count as one.
void BeginTerminalUse();
void EndTerminalUse();

struct TerminalUseScope {
    TerminalUseScope() { BeginTerminalUse(); }
    ~TerminalUseScope() { EndTerminalUse(); }
    TerminalUseScope(const TerminalUseScope&) = delete;
    TerminalUseScope& operator=(const TerminalUseScope&) = delete;
};
