// The ending on SIGINT, SIGTERM and SIGHUP (and on a fault): in the handler
// itself, with nothing but what is safe there. It gives the terminal back
// with bytes worked out at the start, writes out what the open output files
// hold (a report then ends at a line end), removes the temporary files whose
// names were prepared, and ends the process with 128 + the signal's number.
// What it reads is never caught halfway through a change: the program's
// thread holds the ending back while it changes the output files' buffers,
// the terminal or the prepared names (the workers never take these signals),
// and a signal that comes meanwhile ends the program as the hold is let go.
#include "platform/backend.h"
#include "platform/platform.h"

#include <atomic>
#include <csignal>
#include <cstring>

#include <climits>
#include <unistd.h>

namespace {

volatile sig_atomic_t HoldDepth = 0;
volatile sig_atomic_t HeldSignal = 0;

// The prepared names, in storage of their own, so that the handler only
// reads them and calls unlink.
constexpr int MaxPreparedNames = 32;
char PreparedNames[MaxPreparedNames][PATH_MAX];
volatile sig_atomic_t NameInUse[MaxPreparedNames];

void RemovePreparedTemporaries()
{
    for (int i = 0; i < MaxPreparedNames; ++i)
        if (NameInUse[i])
            unlink(PreparedNames[i]);
}

[[noreturn]] void EndOnSignal(int signal, bool fault)
{
    LeaveTerminalOnSignal(fault);
    WriteOutFilesOnSignal();
    RemovePreparedTemporaries();
    _exit(128 + signal);
}

bool IsFault(int signal)
{
    return signal == SIGSEGV || signal == SIGABRT || signal == SIGBUS || signal == SIGFPE;
}

} // namespace

// A fault cannot wait: what it interrupted would only fault again.
void SignalExit(int signal)
{
    const bool fault = IsFault(signal);
    if (HoldDepth > 0 && !fault) {
        if (HeldSignal == 0)
            HeldSignal = signal;
        return;
    }
    EndOnSignal(signal, fault);
}

void HoldSignalEnding()
{
    if (WorkerIndex() != 0)
        return;
    HoldDepth = HoldDepth + 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void ReleaseSignalEnding()
{
    if (WorkerIndex() != 0)
        return;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    HoldDepth = HoldDepth - 1;
    if (HoldDepth == 0 && HeldSignal != 0)
        EndOnSignal(HeldSignal, false);
}

void InstallSignalEnding() { InstallProcessHooks(); }

bool PrepareTemporaryName(const std::string& name)
{
    InstallProcessHooks();
    if (name.empty() || name.size() >= PATH_MAX)
        return false;
    SignalEndingHold hold;
    for (int i = 0; i < MaxPreparedNames; ++i)
        if (!NameInUse[i]) {
            std::memcpy(PreparedNames[i], name.c_str(), name.size() + 1);
            NameInUse[i] = 1;
            return true;
        }
    return false;
}

void ReleaseTemporaryName(const std::string& name)
{
    SignalEndingHold hold;
    for (int i = 0; i < MaxPreparedNames; ++i)
        if (NameInUse[i] && name == PreparedNames[i]) {
            NameInUse[i] = 0;
            return;
        }
}
