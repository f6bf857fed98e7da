// Memory: what the system and the process limits leave free, the task
// room for threads, and the program's blocks.
#include "platform/platform.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {
#if defined(RISKFIT_TEST_HOOKS)
int64_t AllocationRoom = -1;   // bytes still allowed before failures; negative: no limit
int64_t FreeMemoryOverride = -1;
#endif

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
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        const std::string status = std::string("/proc/") + entry->d_name + "/status";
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
        if ((maxFile >> most) && (currentFile >> current)) {
            const int64_t here = std::max<int64_t>(most - current, 0);
            room = room < 0 ? here : std::min(room, here);
        }
        const std::string::size_type slash = path.find_last_of('/');
        if (path == "/" || slash == std::string::npos)
            break;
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

int64_t FreeMemoryBytes()
{
#if defined(RISKFIT_TEST_HOOKS)
    if (FreeMemoryOverride >= 0)
        return FreeMemoryOverride;
#endif
    int64_t free = MemAvailable();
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

void* AllocateBlock(std::size_t bytes)
{
#if defined(RISKFIT_TEST_HOOKS)
    if (AllocationRoom >= 0) {
        if (static_cast<uint64_t>(bytes) > static_cast<uint64_t>(AllocationRoom))
            return nullptr;
        AllocationRoom -= static_cast<int64_t>(bytes);
    }
#endif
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
