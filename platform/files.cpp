// Files: names matched to the files that exist whatever the case of their
// letters, the data and dictionary files read, reports and dictionaries
// written.
#include "platform/platform.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

struct OpenFile {
    int Descriptor = -1;
    std::FILE* Stream = nullptr; // buffers the writes of an output file
};

namespace {

constexpr const char* SaveSuffix = ".$$$";
// Links followed before a name counts as a loop.
constexpr int MaxLinkHops = 40;

bool Exists(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

bool SameIgnoringCase(const std::string& a, const char* b)
{
    const std::size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The one entry of `directory` whose name equals `component` but for case;
// false when there is none or more than one.
bool UniqueMatch(const std::string& directory, const std::string& component, std::string& found)
{
    DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
    if (!dir)
        return false;
    int matches = 0;
    while (const dirent* entry = readdir(dir)) {
        if (SameIgnoringCase(component, entry->d_name)) {
            if (++matches > 1)
                break;
            found = entry->d_name;
        }
    }
    closedir(dir);
    return matches == 1;
}

int ErrorOr(int fallback)
{
    return errno != 0 ? errno : fallback;
}

// The folder part of a path, with its last '/'; empty for a bare name.
std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file a chain of links ends at (the path itself when it is no link).
std::string LinkTarget(std::string path)
{
    for (int hop = 0; hop < MaxLinkHops; ++hop) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path;
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t length = readlink(path.c_str(), target.data(), target.size() - 1);
        if (length <= 0)
            return path;
        const std::string link(target.data(), static_cast<std::size_t>(length));
        path = link[0] == '/' ? link : FolderOf(path) + link;
    }
    return path;
}

int WriteAll(int descriptor, const uint8_t* bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = write(descriptor, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return ErrorOr(EIO);
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

// Saves cut short leave their temporary file; older saves numbered theirs
// (name.$0, name.$1...). Both are ours to remove.
void RemoveStaleTemporaries(const std::string& target)
{
    const std::string folder = FolderOf(target);
    const std::string base = target.substr(folder.size());
    unlink((target + SaveSuffix).c_str());
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> stale;
    while (const dirent* entry = readdir(dir)) {
        const std::string entryName = entry->d_name;
        if (entryName.size() <= base.size() + 2 || entryName.compare(0, base.size(), base) != 0 ||
            entryName.compare(base.size(), 2, ".$") != 0)
            continue;
        bool numbered = true;
        for (std::size_t i = base.size() + 2; i < entryName.size(); ++i)
            numbered = numbered && std::isdigit(static_cast<unsigned char>(entryName[i]));
        struct stat info {};
        if (numbered && lstat((folder + entryName).c_str(), &info) == 0 && S_ISREG(info.st_mode))
            stale.push_back(folder + entryName);
    }
    closedir(dir);
    for (const std::string& path : stale)
        std::remove(path.c_str());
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

// Opens `path` for reading; a FIFO, device or folder is refused without
// waiting for a writer.
int OpenRegularForReading(const std::string& path, int& descriptor)
{
    errno = 0;
    descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return ErrorOr(EIO);
    struct stat info {};
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(descriptor);
        descriptor = -1;
        return NotRegularFileError;
    }
    fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    return 0;
}

} // namespace

std::string ResolveFileName(const std::string& name)
{
    if (name.empty() || name == "CON" || name == "PRN" || Exists(name))
        return name;
    // Walk the path folder by folder, keeping each component that exists as
    // typed and replacing the others by their unique match.
    std::string resolved;
    std::size_t i = 0;
    if (name[0] == '/') {
        resolved = "/";
        while (i < name.size() && name[i] == '/')
            ++i;
    }
    while (i < name.size()) {
        std::size_t end = name.find('/', i);
        if (end == std::string::npos)
            end = name.size();
        const std::string component = name.substr(i, end - i);
        std::size_t next = end;
        while (next < name.size() && name[next] == '/')
            ++next;
        const bool last = next == name.size();
        if (!component.empty()) {
            const std::string folder = resolved;
            std::string candidate = folder + component;
            std::string match;
            if (!Exists(candidate) && component != "." && component != "..") {
                if (UniqueMatch(folder, component, match))
                    candidate = folder + match;
                else if (!last)
                    return name;
            }
            resolved = candidate;
            if (next > end)
                resolved += '/';
        }
        i = next;
    }
    return resolved;
}

FileKind KindOfFile(const std::string& name)
{
    struct stat info {};
    if (name.empty() || stat(ResolveFileName(name).c_str(), &info) != 0)
        return NoFile;
    return S_ISREG(info.st_mode) ? RegularFile : OtherFile;
}

bool PlatformFileExists(const std::string& name)
{
    return name.find_first_of("?*") == std::string::npos && KindOfFile(name) == RegularFile;
}

bool PlatformDeleteFile(const std::string& name)
{
    return unlink(ResolveFileName(name).c_str()) == 0; // never a folder
}

std::string FileErrorText(int error)
{
    if (error == 0)
        return "No error";
    if (error == NotRegularFileError)
        return "Not a regular file";
    return std::strerror(error);
}

int OpenInputFile(const std::string& name, OpenFile*& file)
{
    file = nullptr;
    int descriptor = -1;
    const int error = OpenRegularForReading(ResolveFileName(name), descriptor);
    if (error != 0)
        return error;
    file = new OpenFile;
    file->Descriptor = descriptor;
    return 0;
}

int ReadFileBlock(OpenFile* file, void* buffer, std::size_t size, std::size_t& count)
{
    count = 0;
    if (file == nullptr || file->Descriptor < 0)
        return EBADF;
    for (;;) {
        const ssize_t got = read(file->Descriptor, buffer, size);
        if (got >= 0) {
            count = static_cast<std::size_t>(got);
            return 0;
        }
        if (errno != EINTR)
            return ErrorOr(EIO);
    }
}

int OpenOutputFile(const std::string& name, OpenFile*& file)
{
    file = nullptr;
    errno = 0;
    const int descriptor = open(ResolveFileName(name).c_str(),
                                O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return ErrorOr(EIO);
    fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    std::FILE* stream = fdopen(descriptor, "ab");
    if (stream == nullptr) {
        const int error = ErrorOr(ENOMEM);
        close(descriptor);
        return error;
    }
    file = new OpenFile;
    file->Descriptor = descriptor;
    file->Stream = stream;
    return 0;
}

int WriteFileBlock(OpenFile* file, std::string_view bytes)
{
    if (file == nullptr || file->Stream == nullptr)
        return EBADF;
    if (bytes.empty())
        return 0;
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file->Stream) != bytes.size())
        return ErrorOr(EIO);
    return 0;
}

int FlushFile(OpenFile* file)
{
    if (file == nullptr || file->Stream == nullptr)
        return EBADF;
    errno = 0;
    return std::fflush(file->Stream) == 0 ? 0 : ErrorOr(EIO);
}

int CloseFile(OpenFile* file)
{
    if (file == nullptr)
        return 0;
    int error = 0;
    errno = 0;
    if (file->Stream != nullptr) {
        if (std::fflush(file->Stream) != 0)
            error = ErrorOr(EIO);
        errno = 0;
        if (std::fclose(file->Stream) != 0 && error == 0)
            error = ErrorOr(EIO);
    } else if (file->Descriptor >= 0 && close(file->Descriptor) != 0) {
        error = ErrorOr(EIO);
    }
    delete file;
    return error;
}

int ReadWholeFile(const std::string& name, std::size_t limit, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    int descriptor = -1;
    const int error = OpenRegularForReading(ResolveFileName(name), descriptor);
    if (error != 0)
        return error;
    bytes.resize(limit);
    std::size_t size = 0;
    while (size < limit) {
        const ssize_t got = read(descriptor, bytes.data() + size, limit - size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int readError = ErrorOr(EIO);
            close(descriptor);
            bytes.clear();
            return readError;
        }
        if (got == 0)
            break;
        size += static_cast<std::size_t>(got);
    }
    close(descriptor);
    bytes.resize(size);
    return 0;
}

int WriteWholeFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
    const std::string target = LinkTarget(ResolveFileName(name));
    struct stat old {};
    const bool replacing = stat(target.c_str(), &old) == 0;
    if (replacing && !S_ISREG(old.st_mode))
        return NotRegularFileError;

    RemoveStaleTemporaries(target);
    const std::string temporary = target + SaveSuffix;
    errno = 0;
    // A new file gets the usual permissions (the umask applies); an old
    // one's are copied once the temporary is ours alone.
    const int descriptor =
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, replacing ? 0600 : 0666);
    if (descriptor < 0)
        return ErrorOr(EIO);
    int error = 0;
    if (replacing) {
        // The owner and group stay where we may give them; the bits always.
        const int ownerKept = fchown(descriptor, old.st_uid, old.st_gid);
        (void)ownerKept;
        if (fchmod(descriptor, old.st_mode & 07777) != 0)
            error = ErrorOr(EPERM);
    }
    if (error == 0)
        error = WriteAll(descriptor, bytes.data(), bytes.size());
    if (error == 0 && fsync(descriptor) != 0)
        error = ErrorOr(EIO);
    if (close(descriptor) != 0 && error == 0)
        error = ErrorOr(EIO);
    if (error == 0 && rename(temporary.c_str(), target.c_str()) != 0)
        error = ErrorOr(EIO);
    if (error != 0) {
        std::remove(temporary.c_str());
        return error;
    }
    SyncFolder(FolderOf(target));
    return 0;
}
