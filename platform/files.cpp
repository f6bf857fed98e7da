// Files: names matched to the files that exist whatever the case of their
// letters, the data and dictionary files read, reports written. The saves
// of whole files are in file_saves.cpp.
#include "platform/backend.h"
#include "platform/file_paths.h"
#include "platform/platform.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

struct OpenFile {
    int Descriptor = -1;
    bool Output = false;
    // The bytes of an output file not yet handed to the system: they go out
    // at FlushFile and CloseFile, all in one write however many they are.
    std::string Pending;
    int Error = 0; // the first failed write; every later one is not tried
    OpenFile* NextOutput = nullptr; // the open output files, for the signal ending
};

namespace {

OpenFile* OpenOutputs = nullptr;

void ListOutput(OpenFile* file)
{
    file->NextOutput = OpenOutputs;
    OpenOutputs = file;
}

void UnlistOutput(OpenFile* file)
{
    for (OpenFile** link = &OpenOutputs; *link != nullptr; link = &(*link)->NextOutput)
        if (*link == file) {
            *link = file->NextOutput;
            return;
        }
}

// Links followed before a name counts as a loop.
constexpr int MaxLinkHops = 40;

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

bool Exists(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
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

int ReadFileBlockAt(OpenFile* file, int64_t offset, void* buffer, std::size_t size, std::size_t& count)
{
    count = 0;
    if (file == nullptr || file->Descriptor < 0)
        return EBADF;
    char* const bytes = static_cast<char*>(buffer);
    while (count < size) {
        const ssize_t got = pread(file->Descriptor, bytes + count, size - count, static_cast<off_t>(offset) + count);
        if (got == 0)
            break;
        if (got > 0)
            count += static_cast<std::size_t>(got);
        else if (errno != EINTR)
            return ErrorOr(EIO);
    }
    return 0;
}

int64_t OpenFileSize(OpenFile* file)
{
    struct stat info;
    if (file == nullptr || file->Descriptor < 0 || fstat(file->Descriptor, &info) != 0)
        return -1;
    return static_cast<int64_t>(info.st_size);
}

int OpenOutputFile(const std::string& name, OpenFile*& file)
{
    file = nullptr;
    errno = 0;
    // In append mode each write lands at the end of the file as it is then,
    // whatever other processes wrote there meanwhile.
    const int descriptor = open(ResolveFileName(name).c_str(),
                                O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return ErrorOr(EIO);
    fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    SignalEndingHold hold;
    file = new OpenFile;
    file->Descriptor = descriptor;
    file->Output = true;
    ListOutput(file);
    return 0;
}

namespace {

// Hands the first `size` pending bytes to the system in one write (more
// only when the system takes fewer at a time, as on a disk that fills).
int WritePending(OpenFile* file, std::size_t size)
{
    if (file->Error == 0 && size > 0)
        file->Error = WriteAll(file->Descriptor, file->Pending.data(), size);
    file->Pending.erase(0, file->Error == 0 ? size : file->Pending.size());
    return file->Error;
}

} // namespace

int WriteFileBlock(OpenFile* file, std::string_view bytes)
{
    if (file == nullptr || !file->Output)
        return EBADF;
    if (file->Error != 0)
        return file->Error;
    SignalEndingHold hold;
    // Nothing goes out before the flush: a part sent on its own could land
    // with another process's text after it, inside the page.
    file->Pending.append(bytes.data(), bytes.size());
    return 0;
}

int FlushFile(OpenFile* file)
{
    if (file == nullptr || !file->Output)
        return EBADF;
    SignalEndingHold hold;
    return WritePending(file, file->Pending.size());
}

int CloseFile(OpenFile* file)
{
    if (file == nullptr)
        return 0;
    SignalEndingHold hold;
    int error = file->Output ? WritePending(file, file->Pending.size()) : 0;
    errno = 0;
    if (file->Descriptor >= 0 && close(file->Descriptor) != 0 && error == 0 && errno != EINTR)
        error = ErrorOr(EIO);
    if (file->Output)
        UnlistOutput(file);
    delete file;
    return error;
}

void WriteOutFilesOnSignal()
{
    for (OpenFile* file = OpenOutputs; file != nullptr; file = file->NextOutput) {
        const std::size_t size = file->Pending.size();
        if (file->Error != 0 || size == 0)
            continue;
        if (WriteAll(file->Descriptor, file->Pending.data(), size) == 0 && file->Pending[size - 1] != '\n')
            WriteAll(file->Descriptor, "\n", 1);
    }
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
