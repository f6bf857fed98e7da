// Ctrl-Z suspends the program as it suspends any terminal program: the
// terminal back in its normal mode while the program is stopped, the screen
// drawn again when it goes on. A child is handed the terminal the same way
// (SuspendTerminal, ResumeTerminal).
#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/terminal_state.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <termios.h>
#include <unistd.h>

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>

// SIGTSTP (Ctrl-Z, or kill -TSTP) may come on any thread, a worker's among
// them, and in the middle of anything, so its handler does only what is
// safe in a signal handler: it gives the terminal back with
// bytes worked out at the start, stops the process, takes the terminal
// again when the process is continued, and leaves the redraw to the main
// thread, which wakes from its wait for a key through a pipe or draws at
// the next refresh of the work it is doing. A stop that comes while the
// main thread is inside ncurses waits until it is out (TerminalUse).

std::atomic<bool> RedrawPending{false};
int WakeRead = -1;

namespace {

enum TerminalUseState { TerminalFree, TerminalBusy, TerminalBusyStopAsked, TerminalStopping };
std::atomic<int> TerminalUse{TerminalFree};
static_assert(std::atomic<int>::is_always_lock_free, "the stop handler needs a lock-free state");
int UseDepth = 0; // of the main thread's nested uses
int WakeWrite = -1;

termios ShellModes;
bool HaveShellModes = false;

// Terminal strings, their padding worked out, for the handler to write.
struct Sequence {
    char Bytes[160];
    std::size_t Length;
};
Sequence LeaveSequence, EnterSequence, BottomLeftSequence;
Sequence VisibilitySequences[3]; // curs_set 0, 1 and 2

// Adds a terminal string to the sequence; one that does not fit is left out whole.
void AppendCapability(Sequence& sequence, const char* name)
{
    sequence.Length += TerminalString(name, sequence.Bytes + sequence.Length, sizeof sequence.Bytes - sequence.Length);
}

} // namespace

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

namespace {

void Send(const Sequence& sequence) { WriteAll(STDOUT_FILENO, sequence.Bytes, sequence.Length); }

void Send(const char* text)
{
    if (text != nullptr)
        WriteAll(STDOUT_FILENO, text, std::strlen(text));
}

// The terminal as the shell had it, from a signal handler.
void GiveTerminalBack()
{
    if (CursorStyleChanged)
        Send("\x1b[0 q");
    Send(LeaveSequence);
    Send(BottomLeftSequence);
    if (HaveShellModes)
        tcsetattr(STDIN_FILENO, TCSADRAIN, &ShellModes);
}

// Runs in the SIGTSTP handler, with the terminal to itself.
void StopTheProcess()
{
    const bool release = CursesActive;
    termios programModes {};
    const bool haveModes = release && tcgetattr(STDIN_FILENO, &programModes) == 0;
    if (release)
        GiveTerminalBack();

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

} // namespace

void BeginTerminalUse()
{
    if (UseDepth++ > 0)
        return;
    HoldSignalEnding();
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
    const bool stopAsked = TerminalUse.exchange(TerminalFree) == TerminalBusyStopAsked;
    ReleaseSignalEnding();
    if (stopAsked)
        kill(getpid(), SIGTSTP);
}

void LeaveTerminalOnSignal(bool fault)
{
    // The terminal is claimed for good, after a stop that is giving it back
    // or taking it again on another thread; a fault takes it as it is.
    for (int state = TerminalUse.load();;) {
        if (state == TerminalFree) {
            if (TerminalUse.compare_exchange_weak(state, TerminalStopping))
                break;
        } else if (state == TerminalStopping && !fault) {
            poll(nullptr, 0, 1);
            state = TerminalUse.load();
        } else {
            break;
        }
    }
    if (CursesActive)
        GiveTerminalBack();
}

// Before the terminal is taken, so that ncurses leaves SIGTSTP to us; a
// SIGTSTP the shell set to be ignored stays ignored.
void InstallStopHandler()
{
    // The modes the terminal goes back to on every way out.
    HaveShellModes = tcgetattr(STDIN_FILENO, &ShellModes) == 0;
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
    // The signal ending never cuts into a stop.
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&action.sa_mask, s);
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

namespace {

// The terminal's own screen is back: show what the program last wrote on
// it, so that a child starts below it as it would on the PC.
void ShowModelAsText()
{
    std::fflush(stdout);
    WriteAll(STDOUT_FILENO, "\x1b[H\x1b[2J", 7);
    WriteScreenRows(STDOUT_FILENO, std::min(CursorY, WindowRows), CursorX - 1, Utf8Locale);
}

} // namespace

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

