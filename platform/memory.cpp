// Memory: what the system and the process limits leave free, the task
// room for threads, and the program's blocks. The checks read /proc and
// /sys without the heap.
#include "platform/platform.h"

#include "platform/proc_files.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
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
    char text[256];
    if (!ReadSmallFile("/proc/self/statm", text, sizeof text))
        return 0;
    const int64_t pages = NumberIn(text);
    return pages > 0 ? pages * sysconf(_SC_PAGESIZE) : 0;
}

// Tasks (threads) of the real user across the system, which its process
// limit counts.
int64_t UserTasks(uid_t user)
{
    const int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0)
        return 0;
    int64_t tasks = 0;
    alignas(8) char entries[8192];
    for (;;) {
        const long got = syscall(SYS_getdents64, proc, entries, sizeof entries);
        if (got <= 0)
            break;
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            at += entry->d_reclen;
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
                continue;
            char status[300]; // d_name holds at most 255 bytes
            std::snprintf(status, sizeof status, "/proc/%s/status", entry->d_name);
            if (ProcValue(status, "Uid:") == static_cast<int64_t>(user))
                tasks += std::max<int64_t>(ProcValue(status, "Threads:"), 1);
        }
    }
    close(proc);
    return tasks;
}

// The control groups that hold the process and limit its tasks: the
// unified hierarchy's (cgroup v2) and the pids controller's (v1), each
// found as /proc/self/cgroup names the process's group and
// /proc/self/mountinfo the place the hierarchy is mounted.
struct ControlGroups {
    char UnifiedPath[512] = "";  // the process's group, "0::" line
    char PidsPath[512] = "";     // the pids controller's group, v1
    bool HasUnified = false, HasPids = false;
    char UnifiedMount[512] = "", UnifiedRoot[512] = "";
    char PidsMount[512] = "", PidsRoot[512] = "";
};

void CopyText(char* to, std::size_t size, const char* from, std::size_t length)
{
    if (length >= size)
        length = size - 1;
    std::memcpy(to, from, length);
    to[length] = '\0';
}

void TakeGroupLine(const char* line, void* context)
{
    auto& groups = *static_cast<ControlGroups*>(context);
    const char* first = std::strchr(line, ':');
    const char* second = first != nullptr ? std::strchr(first + 1, ':') : nullptr;
    if (second == nullptr)
        return;
    const char* path = second + 1;
    if (first == line + 1 && line[0] == '0' && second == first + 1) {
        CopyText(groups.UnifiedPath, sizeof groups.UnifiedPath, path, std::strlen(path));
        groups.HasUnified = true;
        return;
    }
    // The controllers, comma-separated, between the two colons.
    for (const char* c = first + 1; c < second;) {
        const char* end = c;
        while (end < second && *end != ',')
            ++end;
        if (end - c == 4 && std::strncmp(c, "pids", 4) == 0) {
            CopyText(groups.PidsPath, sizeof groups.PidsPath, path, std::strlen(path));
            groups.HasPids = true;
        }
        c = end + 1;
    }
}

// Field `n` (from 0) of a line of blank-separated fields.
bool FieldOf(const char* line, int n, const char*& field, std::size_t& length)
{
    const char* p = line;
    for (int i = 0;; ++i) {
        while (*p == ' ')
            ++p;
        if (*p == '\0')
            return false;
        const char* end = p;
        while (*end != '\0' && *end != ' ')
            ++end;
        if (i == n) {
            field = p;
            length = static_cast<std::size_t>(end - p);
            return true;
        }
        p = end;
    }
}

void TakeMountLine(const char* line, void* context)
{
    auto& groups = *static_cast<ControlGroups*>(context);
    // "id parent major:minor root mount options [optional...] - type source super-options"
    const char* dash = std::strstr(line, " - ");
    if (dash == nullptr)
        return;
    const char *root = nullptr, *mount = nullptr, *type = nullptr, *super = nullptr;
    std::size_t rootLength = 0, mountLength = 0, typeLength = 0, superLength = 0;
    if (!FieldOf(line, 3, root, rootLength) || !FieldOf(line, 4, mount, mountLength) ||
        !FieldOf(dash + 3, 0, type, typeLength) || !FieldOf(dash + 3, 2, super, superLength))
        return;
    if (typeLength == 7 && std::strncmp(type, "cgroup2", 7) == 0) {
        CopyText(groups.UnifiedMount, sizeof groups.UnifiedMount, mount, mountLength);
        CopyText(groups.UnifiedRoot, sizeof groups.UnifiedRoot, root, rootLength);
        return;
    }
    if (typeLength != 6 || std::strncmp(type, "cgroup", 6) != 0)
        return;
    for (const char* o = super; o < super + superLength;) {
        const char* end = o;
        while (end < super + superLength && *end != ',')
            ++end;
        if (end - o == 4 && std::strncmp(o, "pids", 4) == 0) {
            CopyText(groups.PidsMount, sizeof groups.PidsMount, mount, mountLength);
            CopyText(groups.PidsRoot, sizeof groups.PidsRoot, root, rootLength);
        }
        o = end + 1;
    }
}

// Room under pids.max less pids.current of the group and every group above
// it within the mount, or -1 where none limits.
int64_t HierarchyRoom(const char* mount, const char* root, const char* path)
{
    if (mount[0] == '\0')
        return -1;
    // The group's folder: the mount, then the path below the mounted root.
    const std::size_t rootLength = std::strcmp(root, "/") == 0 ? 0 : std::strlen(root);
    if (std::strncmp(path, root, rootLength) != 0)
        return -1;
    char folder[1100];
    std::snprintf(folder, sizeof folder, "%s%s", mount, path + rootLength);
    std::size_t length = std::strlen(folder);
    while (length > 1 && folder[length - 1] == '/')
        folder[--length] = '\0';
    const std::size_t mountLength = std::strlen(mount);
    int64_t room = -1;
    for (;;) {
        char file[1200];
        char text[64];
        std::snprintf(file, sizeof file, "%s/pids.max", folder);
        const int64_t most = ReadSmallFile(file, text, sizeof text) ? NumberIn(text) : -1;
        std::snprintf(file, sizeof file, "%s/pids.current", folder);
        const int64_t current = ReadSmallFile(file, text, sizeof text) ? NumberIn(text) : -1;
        if (most >= 0 && current >= 0) {
            const int64_t here = std::max<int64_t>(most - current, 0);
            room = room < 0 ? here : std::min(room, here);
        }
        char* slash = std::strrchr(folder, '/');
        if (slash == nullptr || static_cast<std::size_t>(slash - folder) < mountLength)
            break;
        *slash = '\0';
    }
    return room;
}

int64_t ControlGroupTaskRoom()
{
    static ControlGroups groups; // read each time; static only to keep it off the stack
    groups = ControlGroups{};
    if (!ForEachLine("/proc/self/cgroup", TakeGroupLine, &groups))
        return -1;
    ForEachLine("/proc/self/mountinfo", TakeMountLine, &groups);
    int64_t room = -1;
    const int64_t unified =
        groups.HasUnified ? HierarchyRoom(groups.UnifiedMount, groups.UnifiedRoot, groups.UnifiedPath) : -1;
    const int64_t pids = groups.HasPids ? HierarchyRoom(groups.PidsMount, groups.PidsRoot, groups.PidsPath) : -1;
    for (const int64_t here : {unified, pids})
        if (here >= 0)
            room = room < 0 ? here : std::min(room, here);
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

namespace {

// Whether the test limit leaves room for this many more bytes (and takes them).
bool TakeRoom(std::size_t bytes)
{
#if defined(RISKFIT_TEST_HOOKS)
    if (AllocationRoom >= 0) {
        if (static_cast<uint64_t>(bytes) > static_cast<uint64_t>(AllocationRoom))
            return false;
        AllocationRoom -= static_cast<int64_t>(bytes);
    }
#else
    (void)bytes;
#endif
    return true;
}

constexpr std::size_t HugePage = std::size_t{1} << 21;

struct TouchedBlock {
    char* Start;
    std::size_t HugePages;
    std::size_t PagesAPiece;
};

void TouchPiece(int index, void* context)
{
    const auto& block = *static_cast<const TouchedBlock*>(context);
    const std::size_t first = static_cast<std::size_t>(index) * block.PagesAPiece;
    const std::size_t end = std::min(first + block.PagesAPiece, block.HugePages) * HugePage;
    for (std::size_t at = first * HugePage; at < end; at += 4096)
        static_cast<volatile char*>(block.Start)[at] = 0;
}

} // namespace

void* AllocateBlock(std::size_t bytes)
{
    if (!TakeRoom(bytes))
        return nullptr;
    return std::calloc(bytes == 0 ? 1 : bytes, 1);
}

void* AllocateTouchedBlock(std::size_t bytes, int threads)
{
    if (bytes < HugePage) {
        void* block = AllocateBlock(bytes);
        if (block != nullptr)
            std::memset(block, 0, bytes); // a block of fresh pages is not touched yet
        return block;
    }
    // Whole huge pages from a boundary of one: a fault each 2 MB instead of
    // one each 4 KB where the system gives them on request.
    const std::size_t size = (bytes + HugePage - 1) / HugePage * HugePage;
    if (!TakeRoom(size))
        return nullptr;
    void* start = nullptr;
    if (posix_memalign(&start, HugePage, size) != 0)
        return nullptr;
    madvise(start, size, MADV_HUGEPAGE);
    // One write a page takes the pages now; a fresh block stays zero, one
    // that comes back from an earlier use keeps what it held. A huge page
    // the system has to clear, or to fetch from the host of a virtual
    // machine, can take milliseconds: the threads take them side by side.
    TouchedBlock block{static_cast<char*>(start), size / HugePage, 1};
    const std::size_t pieces =
        std::min<std::size_t>({block.HugePages, 4 * static_cast<std::size_t>(std::max(threads, 1)),
                                  static_cast<std::size_t>(MaxWorkerIndices)});
    block.PagesAPiece = (block.HugePages + pieces - 1) / pieces;
    const int count = static_cast<int>((block.HugePages + block.PagesAPiece - 1) / block.PagesAPiece);
    RunOnWorkers(count, threads, TouchPiece, &block);
    return start;
}

void ReleaseBlockPages(void* start, std::size_t bytes)
{
    const std::uintptr_t page = 4096;
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(start) + page - 1) / page * page;
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(start) + bytes) / page * page;
    if (first < end)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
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
