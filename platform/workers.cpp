// The program's own worker threads, for the likelihood pass and for the
// side fits of forward addition.
//
// A thread is started only by PrepareWorkers, between passes, and a thread
// that cannot start (the memory, the process limit or a control group's
// task limit) is no error: the pass runs on the threads there are, down to
// the caller alone. Threads are kept for the life of the process.
//
// A job is a count of indices taken by the threads as they come: each
// thread first takes those it owns, then whatever is left, so a thread that
// loses its core simply does fewer while the others finish the job. Between
// jobs a worker spins a little (the next job of a pass follows at once),
// then sleeps on a futex. Nothing here allocates once the threads run.
#include "platform/platform.h"
#include "platform/proc_files.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

constexpr int MaxWorkers = 255;
// The sweeps keep about 100 KB on their stacks.
constexpr std::size_t WorkerStack = std::size_t{1} << 20;
// The part of its stack a new worker takes at once, the sweeps' 100 KB and
// the frames around them: otherwise the first pass stops at a page fault for
// each 4 KB of it on every thread, about a twentieth of a session's first
// fit on all cores.
constexpr std::size_t WorkerStackTaken = std::size_t{160} << 10;
// Spins before a wait sleeps: a few tens of microseconds, about the gap
// between the jobs of one pass, far less than a time slice.
constexpr int SpinRounds = 4000;

constexpr int MaxIndices = MaxWorkerIndices;

// The job's fields are written by the caller between jobs and read by any
// worker at any time, hence atomics. JobSequence is odd while the caller
// writes them and even once a job is out: a worker uses what it read only
// if the sequence was the same, and even, before and after.
std::atomic<uint64_t> JobSequence{0};
std::atomic<void (*)(int, void*)> JobWork{nullptr};
std::atomic<void*> JobContext{nullptr};
std::atomic<int> JobCount{0};
std::atomic<int> JobThreads{0}; // the caller and workers 1 .. JobThreads - 1
// The sequence of the last job that took each index: an index is free for
// a job while its mark is older, so a thread late for a finished job finds
// every index taken.
std::atomic<uint64_t> Taken[MaxIndices];
std::atomic<int> Finished{0};
// The low half of the sequence, for the futex of sleeping workers.
std::atomic<uint32_t> JobSignal{0};
std::atomic<int> Sleepers{0};
// Workers that may be running: all but those asleep on the futex. The wake
// counts the workers it woke as soon as it returns (FreeCores, on the same
// thread, reads the count after that), so that the machine's running count
// never takes one of ours for another program's.
std::atomic<int> Awake{0};
int WorkerCount = 0; // started, besides the caller
thread_local int ThisWorker = 0;

void Pause()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

long Futex(std::atomic<uint32_t>* word, int operation, uint32_t value)
{
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), operation, value, nullptr, nullptr, 0);
}

bool TakeIndex(int index, uint64_t sequence)
{
    uint64_t mark = Taken[index].load(std::memory_order_relaxed);
    while (mark < sequence)
        if (Taken[index].compare_exchange_weak(mark, sequence, std::memory_order_acq_rel))
            return true;
    return false;
}

// Thread `id` of the job: first the indices it owns (the same ones in every
// job of that size, so that a thread finds the rows of its chunks in its own
// cache from one sweep to the next), then any that no one has taken yet.
void DoJob(int id, uint64_t sequence, void (*work)(int, void*), void* context, int count, int threads)
{
    const int own = count * id / threads, ownEnd = count * (id + 1) / threads;
    for (int k = own; k < ownEnd; ++k)
        if (TakeIndex(k, sequence)) {
            work(k, context);
            Finished.fetch_add(1, std::memory_order_release);
        }
    for (int k = 0; k < count; ++k)
        if (TakeIndex(k, sequence)) {
            work(k, context);
            Finished.fetch_add(1, std::memory_order_release);
        }
}

// A write to each page of the stack below the caller's frame; the empty
// assembly reads them all, so that the compiler keeps the writes.
__attribute__((noinline)) void TakeStackPages()
{
    char room[WorkerStackTaken];
    for (std::size_t at = 0; at < WorkerStackTaken; at += 4096)
        room[at] = 0;
    asm volatile("" : : "r"(room) : "memory");
}

void* WorkerMain(void* argument)
{
    const int id = static_cast<int>(reinterpret_cast<intptr_t>(argument));
    ThisWorker = id;
    TakeStackPages();
    uint32_t seen = 0;
    for (;;) {
        uint32_t signal = JobSignal.load(std::memory_order_acquire);
        for (int round = 0; round < SpinRounds && signal == seen; ++round) {
            Pause();
            signal = JobSignal.load(std::memory_order_acquire);
        }
        while (signal == seen) {
            Sleepers.fetch_add(1, std::memory_order_seq_cst);
            Awake.fetch_sub(1, std::memory_order_relaxed);
            // Woken by a wake (0), the wake has counted it awake again.
            long woken = -1;
            if (JobSignal.load(std::memory_order_seq_cst) == seen)
                woken = Futex(&JobSignal, FUTEX_WAIT_PRIVATE, seen);
            if (woken != 0)
                Awake.fetch_add(1, std::memory_order_relaxed);
            Sleepers.fetch_sub(1, std::memory_order_seq_cst);
            signal = JobSignal.load(std::memory_order_acquire);
        }
        seen = signal;
        const uint64_t sequence = JobSequence.load(std::memory_order_acquire);
        if (sequence % 2 != 0)
            continue; // the next job is being written; its signal follows
        void (*const work)(int, void*) = JobWork.load(std::memory_order_relaxed);
        void* const context = JobContext.load(std::memory_order_relaxed);
        const int count = JobCount.load(std::memory_order_relaxed);
        const int threads = JobThreads.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (JobSequence.load(std::memory_order_relaxed) != sequence || id >= threads)
            continue;
        DoJob(id, sequence, work, context, count, threads);
    }
    return nullptr;
}

// Processors this process may run on.
int AllowedProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    const int count = CPU_COUNT(&set);
    return count > 0 ? count : 1;
}

// A whole number from 1 in the variable, else 0.
int ThreadsSetting(const char* name)
{
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0')
        return 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || value < 1)
        return 0;
    return static_cast<int>(value < MaxWorkers + 1 ? value : MaxWorkers + 1);
}

} // namespace

int FixedThreads()
{
    return ThreadsSetting("RISKFIT_THREADS");
}

int ThreadLimit()
{
    // The user's cap, as OpenMP programs read it: the first number of the list.
    if (const int cap = ThreadsSetting("OMP_NUM_THREADS"); cap > 0)
        return cap;
    const int processors = AllowedProcessors();
    return processors < MaxWorkers + 1 ? processors : MaxWorkers + 1;
}

int WorkerIndex()
{
    return ThisWorker;
}

int FreeCores()
{
    const int processors = AllowedProcessors();
    // The fourth field of /proc/loadavg: tasks runnable now / all tasks.
    char text[128];
    if (!ReadSmallFile("/proc/loadavg", text, sizeof text))
        return processors;
    const char* p = text;
    for (int field = 0; field < 3 && *p != '\0'; ++field) {
        while (*p != '\0' && *p != ' ')
            ++p;
        while (*p == ' ')
            ++p;
    }
    long running = 0;
    while (*p >= '0' && *p <= '9')
        running = running * 10 + (*p++ - '0');
    // Not counted against us: this thread and our own workers awake.
    // The count is the machine's: a process kept to some of its processors
    // takes the others' tasks as running on the rest first.
    long others = running - 1 - Awake.load(std::memory_order_relaxed);
    if (others < 0)
        others = 0;
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    const long free = std::min<long>(processors, (online > processors ? online : processors) - others);
    return static_cast<int>(free >= 1 ? free : 1);
}

int PrepareWorkers(int wanted)
{
    if (wanted > MaxWorkers + 1)
        wanted = MaxWorkers + 1;
    if (wanted - 1 <= WorkerCount)
        return wanted >= 1 ? wanted : 1;
    // Within the memory and the task limits; beyond what they say a start
    // may still fail, which only ends the growing.
    int room = wanted - 1 - WorkerCount;
    const int64_t memory = FreeMemoryBytes() - 2 * static_cast<int64_t>(WorkerStack);
    const int64_t byMemory = memory > 0 ? memory / (2 * static_cast<int64_t>(WorkerStack)) : 0;
    if (byMemory < room)
        room = static_cast<int>(byMemory);
    const int64_t tasks = ThreadRoom();
    if (tasks >= 0) {
        const int64_t spare = tasks - 4; // some left for the printer and the shell
        if (spare < room)
            room = static_cast<int>(spare > 0 ? spare : 0);
    }
    pthread_attr_t attributes;
    if (room <= 0 || pthread_attr_init(&attributes) != 0)
        return WorkerCount + 1;
    pthread_attr_setstacksize(&attributes, WorkerStack);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    // Signals are for the main thread: a worker starts with all of them blocked.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    for (int n = 0; n < room; ++n) {
        pthread_t thread;
        const intptr_t id = WorkerCount + 1;
        Awake.fetch_add(1, std::memory_order_relaxed); // running once it is made
        if (pthread_create(&thread, &attributes, WorkerMain, reinterpret_cast<void*>(id)) != 0) {
            Awake.fetch_sub(1, std::memory_order_relaxed);
            break;
        }
        ++WorkerCount;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    pthread_attr_destroy(&attributes);
    return WorkerCount + 1;
}

void RunOnWorkers(int count, int threads, void (*work)(int index, void* context), void* context,
                  void (*whileWaiting)(void* context))
{
    if (threads > WorkerCount + 1)
        threads = WorkerCount + 1;
    if (threads <= 1 || count <= 1 || count > MaxIndices) {
        for (int i = 0; i < count; ++i)
            work(i, context);
        return;
    }
    const uint64_t writing = JobSequence.load(std::memory_order_relaxed) + 1;
    JobSequence.store(writing, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    JobWork.store(work, std::memory_order_relaxed);
    JobContext.store(context, std::memory_order_relaxed);
    JobCount.store(count, std::memory_order_relaxed);
    JobThreads.store(threads, std::memory_order_relaxed);
    Finished.store(0, std::memory_order_relaxed);
    const uint64_t sequence = writing + 1;
    JobSequence.store(sequence, std::memory_order_release);
    JobSignal.store(static_cast<uint32_t>(sequence), std::memory_order_seq_cst);
    if (Sleepers.load(std::memory_order_seq_cst) > 0) {
        const long woken = Futex(&JobSignal, FUTEX_WAKE_PRIVATE, INT_MAX);
        if (woken > 0)
            Awake.fetch_add(static_cast<int>(woken), std::memory_order_relaxed);
    }
    DoJob(0, sequence, work, context, count, threads);
    // The indices others took: spin, then give the core away while waiting.
    int seen = Finished.load(std::memory_order_acquire);
    for (int round = 0; seen < count; ++round) {
        if (round < SpinRounds)
            Pause();
        else
            sched_yield();
        const int finished = Finished.load(std::memory_order_acquire);
        if (finished != seen && whileWaiting != nullptr) {
            whileWaiting(context);
            round = 0;
        }
        seen = finished;
    }
}

#if defined(RISKFIT_TEST_HOOKS)
int AwakeWorkers()
{
    return Awake.load(std::memory_order_relaxed);
}
#endif
