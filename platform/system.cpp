// Printer, clock, memory and floating-point kind.
#include "platform/platform.h"
#include "platform/child_process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(RISKFIT_COPROCESSOR) && (defined(__i386__) || defined(__x86_64__))
#include <cpuid.h>
#endif

// ================================================================= printer

std::string PrinterCommand()
{
    const std::string command = EnvironmentValue("RISKFIT_PRINT_COMMAND");
    // PrintSpoolFile passes the whole value as one argv word and no shell splits it, so it must
    // name a program alone, without options.
    return command.empty() ? "lp" : command;
}

// Tries TMPDIR, then /tmp, and in both cases the file already exists, empty, when its name is
// returned. The last resort is a fixed name in the current directory, which is not created here.
std::string NewSpoolFileName()
{
    std::string directory = EnvironmentValue("TMPDIR");
    if (directory.empty())
        directory = "/tmp";
    std::string pattern = directory + "/riskfit-print-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        // Built afresh because mkstemp writes into the string it is given.
        pattern = "/tmp/riskfit-print-XXXXXX";
        const int again = mkstemp(pattern.data());
        if (again < 0)
            return "riskfit-print.txt";
        close(again);
        return pattern;
    }
    close(fd);
    return pattern;
}

// Returns 0 once the program has been executed and has ended, with its raw wait status in
// waitStatus; otherwise an error number. The argument list needs at least one word, the program.
// When the pipe or the fork fails, waitStatus is left as it was.
int StartChildAndWait(const std::vector<std::string>& argv, bool quiet, int& waitStatus)
{
    // execvp wants writable, null-terminated words. The pointers lead into this copy, so it must
    // not change once they are taken.
    std::vector<std::string> words = argv;
    std::vector<char*> pointers;
    for (std::string& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);

    // The child reports a failed exec through this pipe; a successful exec
    // closes it unwritten.
    int report[2];
    if (pipe(report) != 0)
        return errno;
    fcntl(report[0], F_SETFD, FD_CLOEXEC);
    fcntl(report[1], F_SETFD, FD_CLOEXEC);
    // Text still buffered goes out before the child can write, which keeps the output in order.
    std::fflush(stdout);
    std::fflush(stderr);

    const pid_t child = fork();
    if (child == 0) {
        struct sigaction deflt {};
        sigemptyset(&deflt.sa_mask);
        deflt.sa_handler = SIG_DFL;
        // An ignored signal stays ignored across exec, so without this the command would inherit
        // the SIGPIPE setting of InstallProcessHooks. It also keeps SignalExit from restoring the
        // terminal and running exit actions in the child before the exec.
        for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGSEGV, SIGABRT, SIGBUS, SIGFPE})
            sigaction(s, &deflt, nullptr);
        if (quiet) {
            const int devnull = open("/dev/null", O_RDWR);
            if (devnull >= 0) {
                dup2(devnull, STDIN_FILENO);
                dup2(devnull, STDOUT_FILENO);
                dup2(devnull, STDERR_FILENO);
            }
        }
        close(report[0]);
        execvp(pointers[0], pointers.data());
        const int error = errno;
        ssize_t ignored = write(report[1], &error, sizeof error);
        (void)ignored;
        // Unlike exit, this skips the atexit handlers, which would restore the parent's terminal
        // from the child.
        _exit(127);
    }
    if (child < 0) {
        const int error = errno;
        close(report[0]);
        close(report[1]);
        return error;
    }
    // The parent's own write end has to go first, or the read below would never see the end of the
    // pipe after a successful exec.
    close(report[1]);
    int error = 0;
    ssize_t got;
    do
        got = read(report[0], &error, sizeof error);
    while (got < 0 && errno == EINTR);
    close(report[0]);
    waitStatus = 0;
    // The child is reaped even when its exec failed, so no zombie stays behind.
    while (waitpid(child, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    // A whole int arrives only from a failed exec; end of file gives 0 bytes and means the program
    // ran.
    if (got == static_cast<ssize_t>(sizeof error))
        return error > 0 ? error : 1;
    return 0;
}

// True only when the command exits with status 0, and then message is emptied. The spool file is
// not deleted here on either path, which is what lets the failure messages say that it is kept.
bool PrintSpoolFile(const std::string& spoolPath, std::string& message)
{
    const std::string command = PrinterCommand();
    int status = 0;
    // The print command must not scribble over the screen.
    const int error = StartChildAndWait({command, spoolPath}, true, status);
    if (error != 0) {
        message = "The print command " + command + " could not be started (" + std::strerror(error) +
                  "); the report is kept in " + spoolPath + ".";
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        const std::string how = WIFEXITED(status) ? "ended with status " + std::to_string(WEXITSTATUS(status))
                                                  : "was stopped by signal " + std::to_string(WTERMSIG(status));
        message = "The print command " + command + " " + how + "; the report is kept in " + spoolPath + ".";
        return false;
    }
    message.clear();
    return true;
}

// =================================================================== clock

#if defined(RISKFIT_TEST_HOOKS)
namespace {
// Year 0 means that no fixed time is set and the system clock is read.
ClockReading FixedClock{};
}
#endif

ClockReading ReadClock()
{
#if defined(RISKFIT_TEST_HOOKS)
    if (FixedClock.Year != 0)
        return FixedClock;
#endif
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto sinceEpoch = now.time_since_epoch();
    const long long milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000;
    std::tm local {};
    localtime_r(&seconds, &local);
    ClockReading r;
    r.Year = local.tm_year + 1900;
    r.Month = local.tm_mon + 1;
    r.Day = local.tm_mday;
    r.Hours = local.tm_hour;
    r.Minutes = local.tm_min;
    // tm_sec may be 60 in a leap second.
    r.Seconds = local.tm_sec > 59 ? 59 : local.tm_sec;
    // The remainder is negative for times before 1970: -30 ms becomes 970 and gives 97 hundredths,
    // while 250 ms gives 25.
    r.Hundredths = static_cast<int>((milliseconds < 0 ? milliseconds + 1000 : milliseconds) / 10);
    return r;
}

#if defined(RISKFIT_TEST_HOOKS)
void SetFixedClock(const ClockReading& reading)
{
    FixedClock = reading;
}
#endif

// ================================================================== memory

namespace {
#if defined(RISKFIT_TEST_HOOKS)
int64_t AllocationRoom = -1;   // bytes still allowed before failures; negative: no limit
int64_t FreeMemoryOverride = -1;
#endif

// The soft limit itself, not what is left of it; -1 stands for unlimited or unreadable, and
// callers then apply no limit.
int64_t LimitRoom(int resource)
{
    struct rlimit limit {};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return -1;
    return static_cast<int64_t>(limit.rlim_cur);
}

// Bytes the process already has mapped, for the address-space limit.
int64_t UsedAddressSpace()
{
    std::ifstream in("/proc/self/statm");
    long long pages = 0;
    if (!(in >> pages))
        return 0;
    return static_cast<int64_t>(pages) * sysconf(_SC_PAGESIZE);
}

// The number after `key` in a /proc file of "key value [unit]" lines, or -1.
int64_t ProcValue(const std::string& path, const std::string& key)
{
    // Only the first word of each line is compared, since the rest of a line that does not match
    // is skipped. The unit is never read, so callers scale the number themselves.
    std::ifstream in(path);
    std::string word;
    while (in >> word) {
        std::string rest;
        if (word == key) {
            long long value = -1;
            in >> value;
            return static_cast<int64_t>(value);
        }
        std::getline(in, rest);
    }
    return -1;
}

// Tasks (threads) of the real user across the system, which its process
// limit counts.
int64_t UserTasks(uid_t user)
{
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return 0;
    int64_t tasks = 0;
    while (const dirent* entry = readdir(proc)) {
        // Only the directories with numeric names are processes.
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        const std::string status = std::string("/proc/") + entry->d_name + "/status";
        // The first number after "Uid:" is the real user. A process that ended since the directory
        // was read gives -1 and matches nobody; a missing thread count counts as one task.
        if (ProcValue(status, "Uid:") == static_cast<int64_t>(user))
            tasks += std::max<int64_t>(ProcValue(status, "Threads:"), 1);
    }
    closedir(proc);
    return tasks;
}

// Room under the pids limits of the process's control group and the groups
// above it (cgroup v2), or -1 without one.
int64_t ControlGroupTaskRoom()
{
    std::ifstream in("/proc/self/cgroup");
    std::string line, path;
    // The version 2 entry reads "0::/some/path", and dropping three characters leaves the path.
    while (std::getline(in, line))
        if (line.rfind("0::", 0) == 0)
            path = line.substr(3);
    if (path.empty())
        return -1;
    int64_t room = -1;
    for (;;) {
        const std::string folder = "/sys/fs/cgroup" + (path == "/" ? std::string() : path);
        std::ifstream maxFile(folder + "/pids.max"), currentFile(folder + "/pids.current");
        long long most = 0, current = 0;
        // An unlimited group holds the word "max", which does not parse as a number, so that group
        // sets no bound.
        if ((maxFile >> most) && (currentFile >> current)) {
            const int64_t here = std::max<int64_t>(most - current, 0);
            // The tightest group decides: 20 tasks left in one and 5 in its parent give 5.
            room = room < 0 ? here : std::min(room, here);
        }
        const std::string::size_type slash = path.find_last_of('/');
        if (path == "/" || slash == std::string::npos)
            break;
        // Climbs one level at a time, "/a/b" to "/a" to "/", and stops after the root has been
        // looked at.
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
    return room;
}

int64_t MemAvailable()
{
    const int64_t kilobytes = ProcValue("/proc/meminfo", "MemAvailable:");
    return kilobytes < 0 ? -1 : kilobytes * 1024;
}

int64_t UsedData()
{
    return std::max<int64_t>(ProcValue("/proc/self/status", "VmData:"), 0) * 1024;
}
} // namespace

// The smallest of the system's available memory and the room under the address-space and data
// limits, never below 0.
int64_t FreeMemoryBytes()
{
#if defined(RISKFIT_TEST_HOOKS)
    if (FreeMemoryOverride >= 0)
        return FreeMemoryOverride;
#endif
    int64_t free = MemAvailable();
    // Without a MemAvailable line the count of free physical pages stands in, and 0 if that is
    // unknown too.
    if (free < 0) {
        const long pages = sysconf(_SC_AVPHYS_PAGES);
        free = pages > 0 ? static_cast<int64_t>(pages) * sysconf(_SC_PAGESIZE) : 0;
    }
    const int64_t addressLimit = LimitRoom(RLIMIT_AS);
    if (addressLimit >= 0) {
        const int64_t room = addressLimit - UsedAddressSpace();
        free = std::min(free, room > 0 ? room : int64_t{0});
    }
    const int64_t dataLimit = LimitRoom(RLIMIT_DATA);
    if (dataLimit >= 0) {
        const int64_t room = dataLimit - UsedData();
        free = std::min(free, room > 0 ? room : int64_t{0});
    }
    return free;
}

// Tasks that may still be started, or -1 when no bound was found; 0 means that a limit is already
// reached.
int64_t ThreadRoom()
{
    int64_t room = ControlGroupTaskRoom();
    const int64_t limit = LimitRoom(RLIMIT_NPROC);
    // The limit is not enforced for root.
    if (limit >= 0 && geteuid() != 0) {
        const int64_t here = std::max<int64_t>(limit - UserTasks(getuid()), 0);
        room = room < 0 ? here : std::min(room, here);
    }
    return room;
}

// The block comes zero-filled and goes back through ReleaseBlock; null means that there was no
// room.
void* AllocateBlock(std::size_t bytes)
{
#if defined(RISKFIT_TEST_HOOKS)
    if (AllocationRoom >= 0) {
        // Compared unsigned, so that a huge size cannot turn negative and pass.
        if (static_cast<uint64_t>(bytes) > static_cast<uint64_t>(AllocationRoom))
            return nullptr;
        // ReleaseBlock gives nothing back, so the limit covers the sum of all requests since it
        // was set.
        AllocationRoom -= static_cast<int64_t>(bytes);
    }
#endif
    // calloc may return null for a size of 0, which a caller would take for a failure.
    return std::calloc(bytes == 0 ? 1 : bytes, 1);
}

void ReleaseBlock(void* block)
{
    std::free(block);
}

#if defined(RISKFIT_TEST_HOOKS)
void SetAllocationLimit(int64_t bytes)
{
    AllocationRoom = bytes < 0 ? -1 : bytes;
}

void SetFreeMemoryOverride(int64_t bytes)
{
    FreeMemoryOverride = bytes < 0 ? -1 : bytes;
}
#endif

// ========================================================== floating point

#if defined(RISKFIT_TEST_HOOKS)
namespace {
int FloatingPointOverride = -1;
int VectorUnitOverride = -1;
}
#endif

#if defined(RISKFIT_TEST_HOOKS)
void SetFloatingPointOverride(int kind)
{
    // Any negative kind brings back the detection in FloatingPointHardware.
    FloatingPointOverride = kind;
}

void SetVectorUnitOverride(int hasFma)
{
    // Reduced to -1 for detection, 0 for absent and 1 for present.
    VectorUnitOverride = hasFma < 0 ? -1 : hasFma != 0;
}
#endif

// True only with both AVX2 and FMA. The processor is asked once and the answer kept, but an
// override is looked at on each call.
bool VectorUnitHasFma()
{
#if defined(RISKFIT_TEST_HOOKS)
    if (VectorUnitOverride >= 0)
        return VectorUnitOverride != 0;
#endif
#if defined(__x86_64__) || defined(__i386__)
    // cpu_init first: the answer is right even before the run-time's own
    // start-up has asked.
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"));
    return has;
#else
    return false;
#endif
}

FloatingPointKind FloatingPointHardware()
{
#if defined(RISKFIT_TEST_HOOKS)
    if (FloatingPointOverride >= 0)
        return static_cast<FloatingPointKind>(FloatingPointOverride);
#endif
#if defined(RISKFIT_COPROCESSOR)
#if defined(__i386__) || defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Bit 0 of EDX in CPUID leaf 1 reports an on-chip floating-point unit; a processor without
    // that leaf counts as having none.
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) && (edx & 1u))
        return Coprocessor80387;
    return NoCoprocessor;
#else
    return Coprocessor80387;
#endif
#else
    // A build without RISKFIT_COPROCESSOR gives this answer whatever the processor has.
    return NoCoprocessor;
#endif
}
