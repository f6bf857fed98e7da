// `riskfit --import FILE --time NAME --status NAME [--output BASE] [--force]
// [--max-records N]`:
// the command line of the import, its reading of the file and the writing
// of the data set's three files, all of them or none.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/data_set.h"
#include "data/import.h"
#include "platform/platform.h"
#include "startup/startup.h"

namespace {

// The records riskfit may hold (16000 without --max-records) of 200 columns
// at 80 bytes a cell, and never below 256 MB: larger is no data set riskfit
// can hold, and reading it whole would only take the memory.
constexpr std::size_t CellBytes = 80;
constexpr std::size_t LeastImportBytes = std::size_t(256) << 20;
std::size_t MaxImportBytes()
{
    const std::size_t most = static_cast<std::size_t>(RecordCap()) * MaxVariables * CellBytes;
    return most > LeastImportBytes ? most : LeastImportBytes;
}
constexpr int ImportFailed = 1;
constexpr int UsageFailed = 2;
// The base name when nothing of the file's name makes one.
constexpr const char* FallbackBase = "IMPORT";

// The files' names as the data-file and dictionary questions take them,
// typed in the folder riskfit starts in.
constexpr std::size_t DataNameLength = 45;
constexpr std::size_t DictionaryNameLength = 35;
constexpr std::size_t ExtensionLength = 4; // ".DAT", ".DIC"

struct ImportRequest {
    std::string File, Output;
    ImportOptions Options;
    bool Force = false;
};

std::string ProgramName;

void Complain(const std::string& text) { WriteStandardError(ProgramName + ": " + text + "\n"); }

int Refuse(const std::string& file, const std::string& cause)
{
    Complain("cannot import " + file + ": " + cause + ". Nothing was written.");
    return ImportFailed;
}

[[noreturn]] void ImportMemoryStop()
{
    WriteStandardError(ProgramName + ": not enough memory for the import. Nothing was written.\n");
    std::_Exit(ImportFailed);
}

// The names of a comma-separated list, none empty.
bool SplitList(const std::string& option, const std::string& list, std::vector<std::string>& items)
{
    std::size_t at = 0;
    for (;;) {
        const std::size_t comma = list.find(',', at);
        const std::string item = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        if (item.empty()) {
            Complain(option + " " + list + ": an empty name");
            return false;
        }
        items.push_back(item);
        if (comma == std::string::npos)
            return true;
        at = comma + 1;
    }
}

// The options in any order, each once; false after saying what is wrong.
bool ParseImport(int argc, char** argv, ImportRequest& request)
{
    constexpr int Valued = 8;
    const char* const options[Valued] = {"--import", "--time",    "--status", "--output",
                                         "--event",  "--columns", "--drop",   "--time-between"};
    bool seen[Valued] = {};
    std::string values[Valued];
    bool allowRounding = false;
    for (int a = 1; a < argc; ++a) {
        const bool force = std::strcmp(argv[a], "--force") == 0;
        if (force || std::strcmp(argv[a], "--allow-rounding") == 0) {
            bool& flag = force ? request.Force : allowRounding;
            if (flag) {
                Complain(std::string("repeated option ") + argv[a]);
                return false;
            }
            flag = true;
            continue;
        }
        if (std::strcmp(argv[a], "--max-records") == 0) {
            if (MaxRecordsOption != 0) {
                Complain("repeated option --max-records");
                return false;
            }
            if (a + 1 == argc || !ParseRecordLimit(argv[a + 1], MaxRecordsOption)) {
                Complain(RecordLimitComplaint);
                return false;
            }
            ++a;
            continue;
        }
        int o = 0;
        while (o < Valued && std::strcmp(argv[a], options[o]) != 0)
            ++o;
        if (o == Valued || seen[o]) {
            Complain(std::string(o == Valued ? "unknown option " : "repeated option ") + argv[a]);
            return false;
        }
        if (a + 1 == argc || argv[a + 1][0] == '\0') {
            Complain(std::string(argv[a]) + " needs a value");
            return false;
        }
        seen[o] = true;
        values[o] = argv[++a];
    }
    ImportOptions& chosen = request.Options;
    request.File = values[0];
    request.Output = values[3];
    chosen.Status = values[2];
    chosen.Event = values[4];
    chosen.AllowRounding = allowRounding;
    if (seen[1])
        chosen.Time = values[1];
    if (!seen[1] && !seen[7]) {
        Complain("--import needs --time NAME (or --time-between START,END)");
        return false;
    }
    if (!seen[2]) {
        Complain("--import needs --status NAME");
        return false;
    }
    if ((seen[5] && !SplitList("--columns", values[5], chosen.Columns)) ||
        (seen[6] && !SplitList("--drop", values[6], chosen.Drop)))
        return false;
    if (seen[7]) {
        std::vector<std::string> pair;
        if (!SplitList("--time-between", values[7], pair))
            return false;
        if (pair.size() != 2) {
            Complain("--time-between needs START,END: two columns");
            return false;
        }
        chosen.TimeStart = pair[0];
        chosen.TimeEnd = pair[1];
    }
    return true;
}

// The parts of a file read at once on the workers.
struct FileReading {
    OpenFile* File;
    char* Text;
    std::size_t Size;
    int Parts;
    std::vector<int> Errors;
    std::vector<char> Short; // the file ended before the part did
};

void ReadFilePartJob(int index, void* context)
{
    FileReading& reading = *static_cast<FileReading*>(context);
    std::size_t at = reading.Size * index / reading.Parts;
    const std::size_t end = reading.Size * (index + 1) / reading.Parts;
    while (at < end) {
        std::size_t count = 0;
        reading.Errors[index] = ReadFileBlockAt(reading.File, static_cast<int64_t>(at), reading.Text + at,
                                                std::min(end - at, std::size_t(16) << 20), count);
        if (reading.Errors[index] != 0 || count == 0) {
            reading.Short[index] = reading.Errors[index] == 0;
            return;
        }
        at += count;
    }
}

// The file whole, up to the limit; 0 or the error, -2 when it is larger.
// The text is not filled ahead, so that the workers reading its parts take
// its pages; what the file holds beyond its size when it was opened (it
// grew meanwhile) is read after them.
int ReadImportFile(const std::string& name, int threads, std::unique_ptr<char[]>& text, std::size_t& size)
{
    OpenFile* file = nullptr;
    int error = OpenInputFile(name, file);
    if (error != 0)
        return error;
    const int64_t expected = OpenFileSize(file);
    std::size_t capacity = std::size_t(1) << 20;
    if (expected > 0)
        capacity = std::max(capacity, std::min(static_cast<std::size_t>(expected), MaxImportBytes()) + 1);
    text.reset(new char[capacity]);
    size = 0;
    constexpr std::size_t ParallelBytes = std::size_t(4) << 20;
    if (expected > 0 && static_cast<std::size_t>(expected) < capacity && capacity > ParallelBytes && threads > 1) {
        FileReading reading{file, text.get(), static_cast<std::size_t>(expected), threads * 2, {}, {}};
        reading.Errors.assign(reading.Parts, 0);
        reading.Short.assign(reading.Parts, 0);
        RunOnWorkers(reading.Parts, threads, ReadFilePartJob, &reading);
        for (int p = 0; p < reading.Parts; ++p)
            if (reading.Errors[p] != 0) {
                CloseFile(file);
                return reading.Errors[p];
            }
        // A file that shrank meanwhile is read again from the start.
        if (std::find(reading.Short.begin(), reading.Short.end(), 1) == reading.Short.end())
            size = reading.Size;
    }
    for (;;) {
        if (size == capacity) {
            capacity *= 2;
            std::unique_ptr<char[]> larger(new char[capacity]);
            std::copy(text.get(), text.get() + size, larger.get());
            text = std::move(larger);
        }
        std::size_t count = 0;
        error = ReadFileBlockAt(file, static_cast<int64_t>(size), text.get() + size,
                                std::min(capacity - size, std::size_t(16) << 20), count);
        size += count;
        if (error != 0 || count == 0)
            break;
        if (size > MaxImportBytes()) {
            error = -2;
            break;
        }
    }
    CloseFile(file);
    return error;
}

// FILE's folder and its name without the extension, made a variable name.
std::string DefaultBase(const std::string& file)
{
    const std::size_t slash = file.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : file.substr(0, slash + 1);
    std::string stem = file.substr(folder.size());
    const std::size_t dot = stem.rfind('.');
    if (dot != std::string::npos && dot > 0)
        stem.erase(dot);
    const std::string name = NameOf(stem);
    return folder + (name.empty() ? FallbackBase : name);
}

} // namespace

bool IsImportCommand(int argc, char** argv)
{
    for (int a = 1; a < argc; ++a)
        if (std::strcmp(argv[a], "--import") == 0)
            return true;
    return false;
}

int ImportCommand(int argc, char** argv, const std::string& program)
{
    ProgramName = program;
    ImportRequest request;
    if (!ParseImport(argc, argv, request))
        return UsageFailed;
    InstallMemoryFailureStop(ImportMemoryStop);
    TakeBlocksFromTheHeap();
    // SIGINT, SIGTERM and SIGHUP end the import with 128 + n and remove
    // its temporaries.
    InstallSignalEnding();
    const std::string& file = request.File;

    const FileKind kind = KindOfFile(file);
    if (kind != RegularFile)
        return Refuse(file, kind == NoFile ? "no such file" : "not a regular file");
    request.Options.Threads = PrepareWorkers(FixedThreads() > 0 ? FixedThreads() : ThreadLimit());
    std::unique_ptr<char[]> text;
    std::size_t size = 0;
    const int readError = ReadImportFile(file, request.Options.Threads, text, size);
    if (readError == -2)
        return Refuse(file, "larger than " + std::to_string(MaxImportBytes() >> 20) + " MB");
    if (readError != 0)
        return Refuse(file, "it cannot be read (" + FileErrorText(readError) + ")");

    ImportedTable table;
    std::string message;
    DataPieces data;
    request.Options.DataText = &data;
    const ImportVerdict verdict = ImportTable(std::move(text), size, request.Options, table, message);
    if (verdict == ImportMisused) {
        Complain(message);
        return UsageFailed;
    }
    if (verdict == ImportRefused)
        return Refuse(file, message);

    const std::string base = request.Output.empty() ? DefaultBase(file) : request.Output;
    if (base.back() == '/')
        return Refuse(file, "--output " + base + " names a folder, not the files' name");
    // riskfit starts in the files' folder and takes their names from there.
    const std::size_t nameLength = base.size() - (base.rfind('/') == std::string::npos ? 0 : base.rfind('/') + 1);
    const std::size_t longest = std::min(DataNameLength, DictionaryNameLength) - ExtensionLength;
    if (nameLength > longest)
        return Refuse(file, "--output " + base + ": riskfit's dictionary question takes a name of at most " +
                                std::to_string(DictionaryNameLength) + " characters, so the files' name (after " +
                                "its folder) may have at most " + std::to_string(longest));
    const std::vector<std::string> names = {base + ".DAT", base + ".DIC", base + ".TXT"};
    for (const std::string& name : names) {
        if (SameFile(name, file))
            return Refuse(file, name + " would replace the file imported");
        if (KindOfFile(name) != NoFile && !request.Force)
            return Refuse(file, name + " exists (--force replaces it)");
    }
    std::vector<uint8_t> dictionary;
    if (!ImportedDictionary(table, ImportTitle(file), dictionary))
        return Refuse(file, "the dictionary cannot be built");
    const std::string codebook = ImportCodebook(table, file, base);
    const std::vector<std::vector<std::string_view>> contents = {
        {}, {std::string_view(reinterpret_cast<const char*>(dictionary.data()), dictionary.size())}, {codebook}};
    std::size_t failed = 0;
    // The data file's pieces are made on the workers while it is written.
    // Without --force, the data file is the claim on the names: an import
    // beside this one, or a file that appears meanwhile, is never replaced.
    const PiecesMade made{&data.Texts, request.Options.Threads, MakeDataPiece, &data};
    const int error = request.Force ? WriteWholeFiles(names, contents, failed, made)
                                    : WriteNewFiles(names, contents, failed, made);
    if (error == EEXIST && !request.Force)
        return Refuse(file, names[failed] + " exists (--force replaces it)");
    if (error != 0)
        return Refuse(file, names[failed] + " cannot be written (" + FileErrorText(error) + ")");
    WriteStandardOutput(ImportSummary(table, file, base));
    if (table.Events == 0)
        Complain("warning: no record of " + table.Columns[table.StatusColumn].Name +
                 " has an event; every record is censored");
    // Everything is written: the process ends here, and the system takes
    // its memory back at once, sooner than the blocks given back one by one.
    std::_Exit(0);
}
