// Start and stop of the process: the choice of backend, the exit actions,
// the fatal signals and the last screen of a stop.
#include "platform/backend.h"
#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

Backend ActiveBackend = NoBackend;

namespace {

constexpr int MaxExitActions = 16;
void (*ExitActions[MaxExitActions])();
int ExitActionCount = 0;

// Each action is taken off the list before it runs, so that every action
// runs once even when one of them ends the program itself (the inner call
// then runs the rest).
void RunExitActions()
{
    while (ExitActionCount > 0) {
        void (*action)() = ExitActions[--ExitActionCount];
        action();
    }
}

void AtProcessExit()
{
    RunExitActions();
    RestoreTerminal();
}

// Writes the final screen where this backend shows it.
void FinalScreen()
{
    if (ActiveBackend == TerminalBackend) {
        ShowFinalScreen();
    } else if (ActiveBackend == PipeBackend) {
        if (ModelHoldsText())
            DumpScreen();
    } else if (ActiveBackend == ScriptedBackend || ActiveBackend == NoBackend) {
        WriteScreenRows(STDERR_FILENO, WindowRows, ScreenColumns, true);
        WriteAll(STDERR_FILENO, "\n", 1);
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

bool HooksInstalled = false;

} // namespace

void InstallProcessHooks()
{
    if (HooksInstalled)
        return;
    HooksInstalled = true;
    std::atexit(AtProcessExit);
    // One ending at a time: none of these signals, nor a terminal stop,
    // cuts into the handler of another.
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGTSTP})
        sigaddset(&action.sa_mask, s);
    action.sa_handler = SignalExit;
    // An ending held back returns to what it interrupted.
    action.sa_flags = SA_RESTART;
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaction(s, &action, nullptr);
    // Faults only where nobody else (a sanitizer, a debugger's helper) has
    // claimed them already; the default action comes back first, so that a
    // second fault while ending ends the process at once.
    action.sa_flags = SA_RESETHAND;
    for (int s : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE}) {
        struct sigaction current {};
        if (sigaction(s, nullptr, &current) == 0 && current.sa_handler == SIG_DFL && !(current.sa_flags & SA_SIGINFO))
            sigaction(s, &action, nullptr);
    }
    struct sigaction ignore {};
    sigemptyset(&ignore.sa_mask);
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, nullptr);
    // A file grown past the size limit is a failed write with its message,
    // as a full disk is, rather than an end without a word.
    sigaction(SIGXFSZ, &ignore, nullptr);
}

[[noreturn]] void EndOfInput()
{
    CallStopHook(3);
    RunExitActions();
    RestoreTerminal();
    FinalScreen();
    WriteStandardError("riskfit: end of input\n");
    std::exit(3);
}

[[noreturn]] void EndForUnwritableScreens(int error)
{
    CallStopHook(4);
    RunExitActions();
    // A reader that went away knows why; a pipeline says nothing either.
    if (error != EPIPE) {
        char message[200];
        std::snprintf(message, sizeof message, "riskfit: cannot write the screens to standard output: %s\n",
                      std::strerror(error));
        WriteStandardError(message);
    }
    std::exit(4);
}

bool PlatformStart()
{
    ResetScreenModel();
    InstallProcessHooks();
    if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
        if (!StartTerminal())
            return false;
        ActiveBackend = TerminalBackend;
        return true;
    }
    StartPipe();
    return true;
}

void InstallExitAction(void (*action)())
{
    if (!action)
        return;
    for (int i = 0; i < ExitActionCount; ++i)
        if (ExitActions[i] == action)
            return;
    if (ExitActionCount < MaxExitActions)
        ExitActions[ExitActionCount++] = action;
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
    FinalScreen();
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(exitCode);
}

void WriteStandardOutput(std::string_view text)
{
    WriteAll(STDOUT_FILENO, text.data(), text.size());
}

void WriteStandardError(std::string_view text)
{
    WriteWrapped(STDERR_FILENO, text);
}
