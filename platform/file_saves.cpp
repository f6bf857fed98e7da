// Whole-file saves: a dictionary, a picture or an import's files written
// beside their targets under temporary names of their own and renamed over
// them, so that a file is always whole; the temporaries that saves cut short
// left behind are removed.
#include "platform/backend.h"
#include "platform/file_paths.h"
#include "platform/platform.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The temporary of the saves before this one ("NAME.$$$"), which no save
// uses any more.
constexpr const char* OldSaveSuffix = ".$$$";

// The process id in the name of a save's temporary file, "NAME.$PID-N"
// (N counts the saves of that process); 0 when the name is none.
pid_t TemporaryOwner(const std::string& name)
{
    const std::size_t mark = name.rfind(".$");
    if (mark == std::string::npos || mark == 0)
        return 0;
    const std::size_t dash = name.find('-', mark + 2);
    if (dash == std::string::npos || dash == mark + 2 || dash + 1 == name.size())
        return 0;
    long long pid = 0;
    for (std::size_t i = mark + 2; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (i == dash)
            continue;
        if (!std::isdigit(c))
            return 0;
        if (i < dash && (pid = pid * 10 + (c - '0')) > INT_MAX)
            return 0;
    }
    return static_cast<pid_t>(pid);
}

// A temporary is stale when the save that made it cannot be going on: no
// process with its id runs, or it is this process's own (its saves come one
// after another; the id was an ended process's before).
bool OwnerIsGone(pid_t pid)
{
    if (pid <= 0)
        return false; // never kill(0) or kill(-1)
    if (pid == getpid())
        return true;
    return kill(pid, 0) != 0 && errno == ESRCH;
}

// A numbered temporary of the saves before those of "NAME.$$$": "NAME.$0", "NAME.$17".
bool IsNumberedTemporary(const std::string& name, const std::string& base)
{
    if (name.size() <= base.size() + 2 || name.compare(0, base.size(), base) != 0 ||
        name.compare(base.size(), 2, ".$") != 0)
        return false;
    for (std::size_t i = base.size() + 2; i < name.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

// Removes, from the target's folder, what saves cut short left there: the
// temporary file of every save whose process no longer runs, whatever file
// it was saving, and the target's temporaries of the earlier versions,
// "NAME.$$$" and "NAME.$0", "NAME.$1"... Only regular files are removed.
void RemoveStaleTemporaries(const std::string& target)
{
    const std::string folder = FolderOf(target);
    const std::string base = target.substr(folder.size());
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> stale;
    while (const dirent* entry = readdir(dir)) {
        const std::string entryName = entry->d_name;
        const bool old = entryName == base + OldSaveSuffix || IsNumberedTemporary(entryName, base);
        if (entryName == base || (!old && !OwnerIsGone(TemporaryOwner(entryName))))
            continue;
        struct stat info {};
        if (lstat((folder + entryName).c_str(), &info) == 0 && S_ISREG(info.st_mode))
            stale.push_back(folder + entryName);
    }
    closedir(dir);
    for (const std::string& path : stale)
        unlink(path.c_str());
}

// Whether the user may replace the file: the system's own test of the
// right to write it (its permissions, access lists, a read-only mount); and
// a file whose permissions let no one write it is write-protected even for
// the superuser, whom that test lets write anything.
bool MayReplace(const std::string& path, const struct stat& info, int& error)
{
    errno = 0;
    if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        error = ErrorOr(EACCES);
        return false;
    }
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        error = EACCES;
        return false;
    }
    return true;
}

// The permissions of a new file: those of open's 0666 less the umask.
mode_t NewFileMode()
{
    const mode_t mask = umask(077);
    umask(mask);
    return 0666 & ~mask;
}

// Makes the temporary file the image of the file it replaces, as that file
// is just before the rename: its owner and group where we may give them,
// its permission bits always; with no file to replace (any more), those of
// a new file. A file that has meanwhile become one the user may not write,
// or no regular file, is not replaced.
int TakeOverAttributes(int descriptor, const std::string& target)
{
    struct stat old {};
    if (stat(target.c_str(), &old) != 0)
        return fchmod(descriptor, NewFileMode()) == 0 ? 0 : ErrorOr(EPERM);
    if (!S_ISREG(old.st_mode))
        return NotRegularFileError;
    int error = 0;
    if (!MayReplace(target, old, error))
        return error;
    if (fchown(descriptor, old.st_uid, old.st_gid) != 0) {
        const int groupKept = fchown(descriptor, static_cast<uid_t>(-1), old.st_gid);
        (void)groupKept;
    }
    return fchmod(descriptor, old.st_mode & 07777) == 0 ? 0 : ErrorOr(EPERM);
}

// Makes a rename in `folder` survive a crash.
void SyncFolder(const std::string& folder)
{
    const int descriptor = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    fsync(descriptor);
    close(descriptor);
}

// The file a save of `name` writes, and whether it replaces one; 0 when
// the save may go ahead: nothing that is not a regular file, nothing the
// user may not write.
int SaveTarget(const std::string& name, std::string& target, bool& replacing)
{
    target = LinkTarget(ResolveFileName(name));
    struct stat old {};
    replacing = stat(target.c_str(), &old) == 0;
    if (replacing && !S_ISREG(old.st_mode))
        return NotRegularFileError;
    int error = 0;
    if (replacing && !MayReplace(target, old, error))
        return error;
    return 0;
}

// A new name of this save's own beside the target, "NAME.$PID-N": another
// save of the same file, in this process or another, never writes or
// removes it. `make` creates the file under the name and gives 0, or its
// errno; EEXIST tries the next count. The name is prepared for the signal
// ending before the file is made; RemoveTemporary or ForgetTemporary
// releases it.
template <typename Make>
int MakeOwnTemporary(const std::string& target, std::string& temporary, Make make)
{
    static unsigned long saves = 0;
    int error = 0;
    do {
        temporary = target + ".$" + std::to_string(getpid()) + "-" + std::to_string(++saves);
        PrepareTemporaryName(temporary);
        if ((error = make(temporary)) != 0)
            ReleaseTemporaryName(temporary);
    } while (error == EEXIST);
    if (error != 0)
        temporary.clear();
    return error;
}

// A temporary renamed over its target: only its preparation is left.
void ForgetTemporary(std::string& temporary)
{
    ReleaseTemporaryName(temporary);
    temporary.clear();
}

void RemoveTemporary(std::string& temporary)
{
    unlink(temporary.c_str());
    ForgetTemporary(temporary);
}

std::string_view ViewOf(const std::vector<uint8_t>& bytes)
{
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::vector<std::vector<std::string_view>> OnePieceEach(const std::vector<std::string_view>& contents)
{
    std::vector<std::vector<std::string_view>> pieces;
    for (const std::string_view bytes : contents)
        pieces.push_back({bytes});
    return pieces;
}

std::vector<std::string_view> ViewsOf(const std::vector<std::vector<uint8_t>>& contents)
{
    std::vector<std::string_view> views;
    for (const std::vector<uint8_t>& bytes : contents)
        views.push_back(ViewOf(bytes));
    return views;
}

// The pieces of a file written in their order as they are made: the
// threads take the pieces in their order, and the caller's thread writes
// them, taking one itself only when the next to write is not yet taken.
// What is written is started on its way to the disk, so that the fsync
// waits for less: by the threads that make pieces while they do, then by
// the writing thread.
struct PieceWriting {
    const PiecesMade* Making; // none: all are made
    const std::vector<std::string_view>* Pieces;
    std::unique_ptr<std::atomic<int>[]> Made;
    std::size_t Count;
    std::atomic<std::size_t> Taken{0}, MadeCount{0}; // the pieces taken to be made, and made
    std::size_t Next = 0;                            // the next to write
    bool Writing = false;                            // the caller's thread writes
    int Descriptor;
    off_t Written = 0;
    std::atomic<off_t> Shown{0}, Started{0}; // written and seen by others; on its way to the disk
    int Error = 0;
};

// Starts the bytes written since the last start on their way to the disk.
void StartWriteback(PieceWriting& writing)
{
    off_t started = writing.Started.load(std::memory_order_relaxed);
    const off_t written = writing.Shown.load(std::memory_order_acquire);
    if (written > started && writing.Started.compare_exchange_strong(started, written, std::memory_order_relaxed))
        // Only a start: the fsync at the end tells any error of the writing.
        (void)sync_file_range(writing.Descriptor, started, written - started, SYNC_FILE_RANGE_WRITE);
}

// Makes the next piece not yet taken; false when all are.
bool MakeNextPiece(PieceWriting& writing)
{
    const std::size_t piece = writing.Taken.fetch_add(1, std::memory_order_relaxed);
    if (piece >= writing.Count)
        return false;
    writing.Making->Make(static_cast<int>(piece), writing.Making->Context);
    writing.Made[piece].store(1, std::memory_order_release);
    writing.MadeCount.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void WritePieces(PieceWriting& writing)
{
    const std::vector<std::string_view>& pieces = *writing.Pieces;
    while (writing.Next < writing.Count) {
        if (writing.Made[writing.Next].load(std::memory_order_acquire) == 0) {
            if (writing.Taken.load(std::memory_order_relaxed) > writing.Next || !MakeNextPiece(writing))
                sched_yield(); // another thread makes it
            continue;
        }
        const std::string_view piece = pieces[writing.Next];
        writing.Error = WriteAll(writing.Descriptor, piece.data(), piece.size());
        if (writing.Error != 0) {
            // The save has failed: no piece more is begun.
            writing.Taken.store(writing.Count, std::memory_order_relaxed);
            return;
        }
        writing.Written += static_cast<off_t>(piece.size());
        writing.Shown.store(writing.Written, std::memory_order_release);
        ++writing.Next;
        if (writing.Next < writing.Count && writing.MadeCount.load(std::memory_order_relaxed) == writing.Count)
            StartWriteback(writing);
    }
}

void MakePiecesJob(int, void* context)
{
    PieceWriting& writing = *static_cast<PieceWriting*>(context);
    if (WorkerIndex() == 0 && !writing.Writing) {
        writing.Writing = true;
        WritePieces(writing);
        return;
    }
    while (MakeNextPiece(writing))
        StartWriteback(writing);
}

// Writes the pieces to a temporary of their own beside the target, with
// the target's attributes, forced to the disk; the temporary is removed
// again when anything fails. With `making`, the pieces are made as they
// are written.
int StageSave(const std::string& target, bool replacing, const std::vector<std::string_view>& pieces,
              std::string& temporary, const PiecesMade* making = nullptr)
{
    int descriptor = -1;
    int error = MakeOwnTemporary(target, temporary, [&](const std::string& path) {
        errno = 0;
        // Only we may read it until it has the permissions of the file it
        // replaces; a new file's are those of any new file (the umask applies).
        descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, replacing ? 0600 : 0666);
        return descriptor < 0 ? ErrorOr(EIO) : 0;
    });
    if (error != 0)
        return error;
    PieceWriting writing;
    writing.Making = making;
    writing.Pieces = making != nullptr ? making->Pieces : &pieces;
    writing.Count = writing.Pieces->size();
    writing.Descriptor = descriptor;
    writing.Made.reset(new std::atomic<int>[writing.Count]);
    for (std::size_t p = 0; p < writing.Count; ++p)
        writing.Made[p].store(making == nullptr ? 1 : 0, std::memory_order_relaxed);
    if (making == nullptr) {
        writing.Taken.store(writing.Count, std::memory_order_relaxed);
        writing.MadeCount.store(writing.Count, std::memory_order_relaxed);
    }
    // An index for each thread: the caller's writes, the others make pieces.
    if (making != nullptr && writing.Count > 0)
        RunOnWorkers(std::min(making->Threads, MaxWorkerIndices), making->Threads, MakePiecesJob, &writing);
    WritePieces(writing);
    error = writing.Error;
    // A new file that another save made meanwhile is replaced as any other.
    if (error == 0 && (replacing || Exists(target)))
        error = TakeOverAttributes(descriptor, target);
    if (error == 0 && fsync(descriptor) != 0)
        error = ErrorOr(EIO);
    if (close(descriptor) != 0 && error == 0 && errno != EINTR)
        error = ErrorOr(EIO);
    if (error != 0)
        RemoveTemporary(temporary);
    return error;
}

int RenameOver(const std::string& from, const std::string& to)
{
    errno = 0;
    return rename(from.c_str(), to.c_str()) == 0 ? 0 : ErrorOr(EIO);
}

} // namespace

int WriteWholeFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
    std::string target;
    bool replacing = false;
    int error = SaveTarget(name, target, replacing);
    if (error != 0)
        return error; // nothing changed, not even the stale temporaries
    RemoveStaleTemporaries(target);
    std::string temporary;
    error = StageSave(target, replacing, {ViewOf(bytes)}, temporary);
    if (error == 0 && (error = RenameOver(temporary, target)) != 0)
        RemoveTemporary(temporary);
    if (error == 0) {
        ForgetTemporary(temporary);
        SyncFolder(FolderOf(target));
    }
    return error;
}

namespace {

int WriteWholeFilesMade(const std::vector<std::string>& names,
                        const std::vector<std::vector<std::string_view>>& contents, std::size_t& failed,
                        const PiecesMade* first)
{
    const std::size_t n = names.size();
    std::vector<std::string> targets(n), temporaries(n), keeps(n);
    std::vector<char> replacing(n, 0);
    // Every file is checked before anything changes.
    for (failed = 0; failed < n; ++failed) {
        bool replaces = false;
        const int error = SaveTarget(names[failed], targets[failed], replaces);
        if (error != 0)
            return error;
        replacing[failed] = replaces;
    }
    // The stale temporaries go first: this process's own count as stale,
    // and the temporaries of the files before would go with them.
    for (const std::string& target : targets)
        RemoveStaleTemporaries(target);
    const auto undo = [&](std::size_t renamed) {
        for (std::size_t i = 0; i < n; ++i) {
            if (i < renamed && !keeps[i].empty())
                rename(keeps[i].c_str(), targets[i].c_str());
            else if (i < renamed && !replacing[i])
                unlink(targets[i].c_str());
            else if (!keeps[i].empty())
                unlink(keeps[i].c_str());
            ForgetTemporary(keeps[i]);
            if (i >= renamed && !temporaries[i].empty())
                RemoveTemporary(temporaries[i]);
            else
                ForgetTemporary(temporaries[i]);
        }
    };
    for (failed = 0; failed < n; ++failed) {
        const int error = StageSave(targets[failed], replacing[failed], contents[failed], temporaries[failed],
                                    failed == 0 ? first : nullptr);
        if (error != 0) {
            undo(0);
            return error;
        }
    }
    // Each file replaced keeps its old contents under a second name (a hard
    // link) until all are in place, so that a rename that fails can put the
    // files before it back. Where the file system has no links the renames
    // go ahead without that net. A signal waits until all are renamed or
    // put back: the files take their new contents together or not at all.
    SignalEndingHold hold;
    for (std::size_t i = 0; i < n; ++i)
        if (replacing[i])
            MakeOwnTemporary(targets[i], keeps[i], [&](const std::string& path) {
                errno = 0;
                return link(targets[i].c_str(), path.c_str()) == 0 ? 0 : ErrorOr(EIO);
            });
    for (failed = 0; failed < n; ++failed) {
        const int error = RenameOver(temporaries[failed], targets[failed]);
        if (error != 0) {
            undo(failed);
            return error;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!keeps[i].empty())
            RemoveTemporary(keeps[i]);
        ForgetTemporary(temporaries[i]);
    }
    for (const std::string& target : targets)
        SyncFolder(FolderOf(target));
    return 0;
}

// Puts a staged file at its name only where no file of that name exists: a
// link, or where the file system has none a rename that replaces nothing.
int PlaceNew(const std::string& temporary, const std::string& target, bool& moved)
{
    errno = 0;
    moved = false;
    if (link(temporary.c_str(), target.c_str()) == 0)
        return 0;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EXDEV)
        return ErrorOr(EIO);
    errno = 0;
    if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
        return ErrorOr(EIO);
    moved = true;
    return 0;
}

bool SameInode(const std::string& path, const struct stat& staged)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && info.st_dev == staged.st_dev && info.st_ino == staged.st_ino;
}

int WriteNewFilesMade(const std::vector<std::string>& names,
                      const std::vector<std::vector<std::string_view>>& contents, std::size_t& failed,
                      const PiecesMade* first)
{
    const std::size_t n = names.size();
    std::vector<std::string> targets(n), temporaries(n);
    std::vector<struct stat> staged(n);
    for (std::size_t i = 0; i < n; ++i)
        targets[i] = ResolveFileName(names[i]);
    for (const std::string& target : targets)
        RemoveStaleTemporaries(target);
    // Only this save's own files go: a name is removed only while it is
    // still the file this save put there.
    const auto undo = [&](std::size_t placed) {
        for (std::size_t i = 0; i < n; ++i) {
            if (i < placed && SameInode(targets[i], staged[i]))
                unlink(targets[i].c_str());
            if (!temporaries[i].empty())
                RemoveTemporary(temporaries[i]);
        }
    };
    for (failed = 0; failed < n; ++failed) {
        int error =
            StageSave(targets[failed], false, contents[failed], temporaries[failed], failed == 0 ? first : nullptr);
        if (error == 0 && lstat(temporaries[failed].c_str(), &staged[failed]) != 0)
            error = ErrorOr(EIO);
        if (error != 0) {
            undo(0);
            return error;
        }
    }
    // A signal waits until all are in place or none is: until then the
    // files put in place are no temporaries it would remove.
    SignalEndingHold hold;
    for (failed = 0; failed < n; ++failed) {
        bool moved = false;
        const int error = PlaceNew(temporaries[failed], targets[failed], moved);
        if (error != 0) {
            undo(failed);
            return error;
        }
        if (moved)
            ForgetTemporary(temporaries[failed]);
    }
    for (std::string& temporary : temporaries)
        if (!temporary.empty())
            RemoveTemporary(temporary);
    for (const std::string& target : targets)
        SyncFolder(FolderOf(target));
    return 0;
}

} // namespace

int WriteWholeFiles(const std::vector<std::string>& names, const std::vector<std::vector<std::string_view>>& contents,
                    std::size_t& failed)
{
    return WriteWholeFilesMade(names, contents, failed, nullptr);
}

int WriteNewFiles(const std::vector<std::string>& names, const std::vector<std::vector<std::string_view>>& contents,
                  std::size_t& failed)
{
    return WriteNewFilesMade(names, contents, failed, nullptr);
}

int WriteWholeFiles(const std::vector<std::string>& names, const std::vector<std::vector<std::string_view>>& contents,
                    std::size_t& failed, const PiecesMade& first)
{
    return WriteWholeFilesMade(names, contents, failed, &first);
}

int WriteNewFiles(const std::vector<std::string>& names, const std::vector<std::vector<std::string_view>>& contents,
                  std::size_t& failed, const PiecesMade& first)
{
    return WriteNewFilesMade(names, contents, failed, &first);
}

bool SameFile(const std::string& first, const std::string& second)
{
    struct stat a {}, b {};
    return stat(ResolveFileName(first).c_str(), &a) == 0 && stat(ResolveFileName(second).c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int WriteWholeFiles(const std::vector<std::string>& names, const std::vector<std::string_view>& contents,
                    std::size_t& failed)
{
    return WriteWholeFiles(names, OnePieceEach(contents), failed);
}

int WriteNewFiles(const std::vector<std::string>& names, const std::vector<std::string_view>& contents,
                  std::size_t& failed)
{
    return WriteNewFiles(names, OnePieceEach(contents), failed);
}

int WriteWholeFiles(const std::vector<std::string>& names, const std::vector<std::vector<uint8_t>>& contents,
                    std::size_t& failed)
{
    return WriteWholeFiles(names, OnePieceEach(ViewsOf(contents)), failed);
}

int WriteNewFiles(const std::vector<std::string>& names, const std::vector<std::vector<uint8_t>>& contents,
                  std::size_t& failed)
{
    return WriteNewFiles(names, OnePieceEach(ViewsOf(contents)), failed);
}
