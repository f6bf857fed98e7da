#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <pwd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/platform.h"
#include "tests/common/processes.h"

namespace fs = std::filesystem;

namespace {

void Touch(const fs::path& path, const std::string& text = "x") { std::ofstream(path, std::ios::binary) << text; }

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

mode_t ModeOf(const fs::path& path)
{
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

uid_t OwnerOf(const fs::path& path)
{
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_uid;
}

// The result of a write under a file-size limit of 100 bytes, as when the
// disk fills: a longer write fails with EFBIG.
template <typename Write>
int WithSmallFileSizeLimit(Write write)
{
    struct rlimit previous {};
    if (getrlimit(RLIMIT_FSIZE, &previous) != 0)
        return -100;
    struct rlimit small = previous;
    small.rlim_cur = 100;
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    if (setrlimit(RLIMIT_FSIZE, &small) != 0)
        return -100;
    const int error = write();
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, handler);
    return error;
}

// Writes the text in pieces of `piece` bytes, as a report's fields come.
int WriteInPieces(OpenFile* file, const std::string& text, std::size_t piece)
{
    for (std::size_t at = 0; at < text.size(); at += piece)
        if (const int error = WriteFileBlock(file, std::string_view(text).substr(at, piece)); error != 0)
            return error;
    return 0;
}

// The lines of a text, each without its line end; the last one ends the text.
std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(start, text.size()) << "the text does not end with a line end";
    return lines;
}

// Each test in a fresh folder, which is also the current one.
class Files : public ::testing::Test {
protected:
    void SetUp() override
    {
        Previous = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "riskfit-files-XXXXXX").string();
        Dir = mkdtemp(pattern.data());
        fs::current_path(Dir);
    }
    void TearDown() override
    {
        fs::current_path(Previous);
        std::error_code ignored;
        fs::remove_all(Dir, ignored);
    }
    // Every entry of the folder, for "nothing else was left behind".
    static std::vector<std::string> Entries(const fs::path& folder = ".")
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path Dir, Previous;
};

TEST_F(Files, ResolveFindsTheUniqueCaseInsensitiveMatchOfEachComponent)
{
    Touch("Data.TXT");
    fs::create_directories("Sub/deeper");
    Touch("Sub/File.dat");
    Touch("a.dat");
    Touch("A.DAT");
    fs::create_directory("dup");
    fs::create_directory("DUP");
    const std::string d = Dir.string() + "/";
    struct Case {
        std::string typed, resolved;
    };
    const std::vector<Case> cases = {
        {d + "Data.TXT", d + "Data.TXT"},
        {d + "DATA.TXT", d + "Data.TXT"},
        {d + "sub/FILE.DAT", d + "Sub/File.dat"},
        {d + "SUB//file.DAT", d + "Sub/File.dat"},
        {d + "a.dat", d + "a.dat"}, // exact match wins over the other case
        {d + "a.Dat", d + "a.Dat"}, // ambiguous: as typed
        {d + "NOTHING.DAT", d + "NOTHING.DAT"},
        {d + "nope/file.dat", d + "nope/file.dat"},
        // A file still to be made goes into the folder that exists.
        {d + "SUB/NEW.TXT", d + "Sub/NEW.TXT"},
        {d + "SUB/DEEPER/NEW.TXT", d + "Sub/deeper/NEW.TXT"},
        {d + "SUB/DEEPER/", d + "Sub/deeper/"},
        {d + "SUB/NOPE/NEW.TXT", d + "SUB/NOPE/NEW.TXT"},
        {d + "Dup/NEW.TXT", d + "Dup/NEW.TXT"}, // ambiguous folder: as typed
        {d + "DUP/NEW.TXT", d + "DUP/NEW.TXT"},
        {"data.txt", "Data.TXT"},
        {"SUB/file.dat", "Sub/File.dat"},
        {"./SUB/../SUB/NEW.TXT", "./Sub/../Sub/NEW.TXT"},
        {"CON", "CON"},
        {"PRN", "PRN"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolveFileName(c.typed), c.resolved) << c.typed;
}

TEST_F(Files, KindsOfNames)
{
    Touch("Data.TXT");
    fs::create_directory("Folder.DAT");
    ASSERT_EQ(mkfifo("pipe", 0644), 0);
    ASSERT_EQ(symlink("Data.TXT", "link"), 0);
    ASSERT_EQ(symlink("pipe", "pipelink"), 0);
    ASSERT_EQ(symlink("gone", "dangling"), 0);
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "socket");
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    struct Case {
        const char* name;
        FileKind kind;
        bool exists; // PlatformFileExists
    };
    const Case cases[] = {
        {"DATA.TXT", RegularFile, true}, {"LINK", RegularFile, true},    {"FOLDER.DAT", OtherFile, false},
        {"PIPE", OtherFile, false},      {"PIPELINK", OtherFile, false}, {"SOCKET", OtherFile, false},
        {"/dev/null", OtherFile, false}, {"DANGLING", NoFile, false},    {"MISSING", NoFile, false},
        {"", NoFile, false},             {"DATA.TX?", NoFile, false},    {"*", NoFile, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KindOfFile(c.name), c.kind) << c.name;
        EXPECT_EQ(PlatformFileExists(c.name), c.exists) << c.name;
    }
    close(listener);

    EXPECT_TRUE(PlatformDeleteFile("DATA.TXT"));
    EXPECT_FALSE(fs::exists("Data.TXT"));
    EXPECT_FALSE(PlatformDeleteFile("DATA.TXT"));
    EXPECT_FALSE(PlatformDeleteFile("FOLDER.DAT"));
    EXPECT_TRUE(fs::is_directory("Folder.DAT"));
}

TEST_F(Files, TextInputInBlocks)
{
    std::string content;
    for (int i = 0; i < 3000; ++i)
        content += std::to_string(i) + "\n";
    Touch("Data.TXT", content);
    OpenFile* file = nullptr;
    ASSERT_EQ(OpenInputFile("DATA.TXT", file), 0);
    std::string read;
    char buffer[8192];
    std::size_t count = 0;
    do {
        ASSERT_EQ(ReadFileBlock(file, buffer, sizeof buffer, count), 0);
        read.append(buffer, count);
    } while (count > 0);
    EXPECT_EQ(read, content);
    EXPECT_EQ(CloseFile(file), 0);

    // Nothing that is not a regular file is opened, and none makes us wait.
    fs::create_directory("Folder");
    ASSERT_EQ(mkfifo("pipe", 0644), 0);
    for (const char* name : {"FOLDER", "PIPE", "/dev/zero"}) {
        EXPECT_EQ(OpenInputFile(name, file), NotRegularFileError) << name;
        EXPECT_EQ(file, nullptr);
    }
    EXPECT_EQ(OpenInputFile("MISSING", file), ENOENT);
}

TEST_F(Files, OutputAppendsOrCreatesAndTellsFailures)
{
    fs::create_directory("reports");
    for (const char* line : {"one\n", "two\n"}) {
        OpenFile* file = nullptr;
        ASSERT_EQ(OpenOutputFile("REPORTS/OUT.TXT", file), 0);
        EXPECT_EQ(WriteFileBlock(file, line), 0);
        EXPECT_EQ(WriteFileBlock(file, ""), 0);
        EXPECT_EQ(CloseFile(file), 0);
    }
    EXPECT_EQ(ReadText("reports/OUT.TXT"), "one\ntwo\n");

    OpenFile* file = nullptr;
    EXPECT_EQ(OpenOutputFile("NODIR/OUT.TXT", file), ENOENT);
    EXPECT_EQ(file, nullptr);
    // A FIFO nobody reads fails at once instead of holding the program.
    ASSERT_EQ(mkfifo("pipe", 0644), 0);
    EXPECT_EQ(OpenOutputFile("PIPE", file), ENXIO);
    // A full disk shows when the buffered bytes go out at the latest.
    ASSERT_EQ(OpenOutputFile("/dev/full", file), 0);
    const int written = WriteFileBlock(file, "lost\n");
    const int closed = CloseFile(file);
    EXPECT_EQ(written == 0 ? closed : written, ENOSPC);
    EXPECT_EQ(CloseFile(nullptr), 0);

    EXPECT_EQ(FileErrorText(ENOSPC), "No space left on device");
    EXPECT_EQ(FileErrorText(NotRegularFileError), "Not a regular file");
}

TEST_F(Files, WholeFileReadUpToALimit)
{
    Touch("Dict.DIC", "0123456789");
    std::vector<uint8_t> bytes;
    EXPECT_EQ(ReadWholeFile("DICT.DIC", 100, bytes), 0);
    EXPECT_EQ(bytes, Bytes("0123456789"));
    EXPECT_EQ(ReadWholeFile("DICT.DIC", 4, bytes), 0);
    EXPECT_EQ(bytes, Bytes("0123"));
    Touch("Empty", "");
    EXPECT_EQ(ReadWholeFile("EMPTY", 4, bytes), 0);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(ReadWholeFile("MISSING", 4, bytes), ENOENT);
    ASSERT_EQ(mkfifo("pipe", 0644), 0);
    EXPECT_EQ(ReadWholeFile("PIPE", 4, bytes), NotRegularFileError);
    EXPECT_TRUE(bytes.empty());
}

TEST_F(Files, WholeFileWrittenSafely)
{
    const mode_t mask = umask(022);
    // New file: the usual permissions.
    EXPECT_EQ(WriteWholeFile("NEW.DIC", Bytes("new")), 0);
    EXPECT_EQ(ReadText("NEW.DIC"), "new");
    EXPECT_EQ(ModeOf("NEW.DIC"), 0644u);

    // An old file keeps its permissions; its name is found whatever the case.
    Touch("old.dic", "old contents");
    ASSERT_EQ(chmod("old.dic", 0640), 0);
    EXPECT_EQ(WriteWholeFile("OLD.DIC", Bytes("replaced")), 0);
    EXPECT_EQ(ReadText("old.dic"), "replaced");
    EXPECT_EQ(ModeOf("old.dic"), 0640u);

    // A link stays a link; its target, in another folder, gets the bytes.
    fs::create_directory("shared");
    Touch("shared/real.dic", "target");
    ASSERT_EQ(chmod("shared/real.dic", 0600), 0);
    ASSERT_EQ(symlink("shared/real.dic", "hop.dic"), 0);
    ASSERT_EQ(symlink("hop.dic", "LINK.DIC"), 0);
    EXPECT_EQ(WriteWholeFile("LINK.DIC", Bytes("through")), 0);
    EXPECT_TRUE(fs::is_symlink("LINK.DIC"));
    EXPECT_TRUE(fs::is_symlink("hop.dic"));
    EXPECT_EQ(ReadText("shared/real.dic"), "through");
    EXPECT_EQ(ModeOf("shared/real.dic"), 0600u);
    EXPECT_EQ(Entries("shared"), std::vector<std::string>{"real.dic"});

    EXPECT_EQ(Entries(), (std::vector<std::string>{"LINK.DIC", "NEW.DIC", "hop.dic", "old.dic", "shared"}));
    umask(mask);
}

TEST_F(Files, WholeFileSaveRemovesWhatEarlierSavesLeft)
{
    for (const char* stale : {"DICT.DIC.$$$", "DICT.DIC.$0", "DICT.DIC.$17"})
        Touch(stale, "stale");
    // Not ours: other names, other files' temporaries, a folder.
    for (const char* kept : {"DICT.DIC.$A", "DICT.DIC.$", "OTHER.DIC.$0", "DICT.DIC.$1X"})
        Touch(kept, "kept");
    fs::create_directory("DICT.DIC.$2");
    EXPECT_EQ(WriteWholeFile("DICT.DIC", Bytes("dictionary")), 0);
    EXPECT_EQ(ReadText("DICT.DIC"), "dictionary");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"DICT.DIC", "DICT.DIC.$", "DICT.DIC.$1X", "DICT.DIC.$2",
                                                   "DICT.DIC.$A", "OTHER.DIC.$0"}));
}

TEST_F(Files, WholeFileFailuresKeepTheOldFile)
{
    Touch("OLD.DIC", "old contents");
    // The disk fills half way: the old file stays whole, nothing is left.
    const int error = WithSmallFileSizeLimit([] { return WriteWholeFile("OLD.DIC", std::vector<uint8_t>(1000, 'n')); });
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(ReadText("OLD.DIC"), "old contents");

    EXPECT_EQ(WriteWholeFile("NODIR/NEW.DIC", Bytes("x")), ENOENT);
    // Something that is not a regular file is never replaced by one.
    ASSERT_EQ(mkfifo("pipe", 0644), 0);
    fs::create_directory("Folder");
    EXPECT_EQ(WriteWholeFile("PIPE", Bytes("x")), NotRegularFileError);
    EXPECT_EQ(WriteWholeFile("FOLDER", Bytes("x")), NotRegularFileError);
    EXPECT_EQ(fs::status("pipe").type(), fs::file_type::fifo);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Folder", "OLD.DIC", "pipe"}));
}

// Several files written together: all take their new contents, or none.
TEST_F(Files, FilesWrittenTogetherAllOrNone)
{
    const mode_t mask = umask(022);
    Touch("old.txt", "old text");
    ASSERT_EQ(chmod("old.txt", 0640), 0);
    Touch("A.DAT.$$$", "left by an older save");
    std::size_t failed = 9;
    EXPECT_EQ(WriteWholeFiles({"A.DAT", "A.DIC", "OLD.TXT"}, {Bytes("data"), Bytes("dictionary"), Bytes("text")},
                              failed),
              0);
    EXPECT_EQ(ReadText("A.DAT"), "data");
    EXPECT_EQ(ReadText("A.DIC"), "dictionary");
    EXPECT_EQ(ReadText("old.txt"), "text");
    EXPECT_EQ(ModeOf("old.txt"), 0640u);
    EXPECT_EQ(ModeOf("A.DIC"), 0644u);
    // No temporary and no second name of a replaced file is left.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"A.DAT", "A.DIC", "old.txt"}));

    // The last file may not be written: the first two stay as they were.
    Touch("ro.txt", "protected");
    ASSERT_EQ(chmod("ro.txt", 0444), 0);
    EXPECT_EQ(WriteWholeFiles({"A.DAT", "B.DIC", "RO.TXT"}, {Bytes("new"), Bytes("new"), Bytes("new")}, failed),
              EACCES);
    EXPECT_EQ(failed, 2u);
    fs::create_directory("C.TXT");
    EXPECT_EQ(WriteWholeFiles({"A.DAT", "C.TXT"}, {Bytes("new"), Bytes("new")}, failed), NotRegularFileError);
    EXPECT_EQ(failed, 1u);
    EXPECT_EQ(ReadText("A.DAT"), "data");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"A.DAT", "A.DIC", "C.TXT", "old.txt", "ro.txt"}));

    // The disk fills while the second is written: nothing changes.
    const int error = WithSmallFileSizeLimit([&] {
        return WriteWholeFiles({"A.DAT", "A.DIC", "D.TXT"}, {Bytes("new"), std::vector<uint8_t>(1000, 'n'), Bytes("new")},
                               failed);
    });
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(failed, 1u);
    EXPECT_EQ(ReadText("A.DAT"), "data");
    EXPECT_EQ(ReadText("A.DIC"), "dictionary");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"A.DAT", "A.DIC", "C.TXT", "old.txt", "ro.txt"}));
    umask(mask);
}

// Files given in pieces hold the pieces one after the other, with the
// same all-or-none as files given whole.
TEST_F(Files, FilesWrittenInPieces)
{
    const std::string many(60, 'm');
    const struct {
        bool New;
        std::vector<std::vector<std::string_view>> Contents;
        int Error;
        std::size_t Failed;
        std::vector<std::string> Texts; // of P.DAT, P.DIC; empty: neither exists
    } cases[] = {
        {true, {{"ab", "", "cd"}, {}}, 0, 0, {"abcd", ""}},
        {true, {{"x"}, {"y"}}, EEXIST, 0, {"abcd", ""}},
        {false, {{"", "ef"}, {"g", "h"}}, 0, 0, {"ef", "gh"}},
        // The size limit is passed in the second piece of the second file.
        {false, {{"new"}, {many, many}}, EFBIG, 1, {"ef", "gh"}},
    };
    for (const auto& c : cases) {
        std::size_t failed = 9;
        const int error = WithSmallFileSizeLimit([&] {
            return c.New ? WriteNewFiles({"P.DAT", "P.DIC"}, c.Contents, failed)
                         : WriteWholeFiles({"P.DAT", "P.DIC"}, c.Contents, failed);
        });
        EXPECT_EQ(error, c.Error) << c.Texts[0];
        if (c.Error != 0) {
            EXPECT_EQ(failed, c.Failed);
        }
        EXPECT_EQ(ReadText("P.DAT"), c.Texts[0]);
        EXPECT_EQ(ReadText("P.DIC"), c.Texts[1]);
        EXPECT_EQ(Entries(), (std::vector<std::string>{"P.DAT", "P.DIC"}));
    }
}

// Pieces made on the workers while the file is written are written in
// their order, each made once; where the file cannot be staged, none is.
TEST_F(Files, PiecesMadeWhileTheFileIsWritten)
{
    struct Making {
        std::vector<std::string> Texts = std::vector<std::string>(40);
        std::vector<std::string_view> Pieces = std::vector<std::string_view>(40);
        std::vector<std::atomic<int>> Made = std::vector<std::atomic<int>>(40);
    };
    const auto make = [](int index, void* context) {
        Making& making = *static_cast<Making*>(context);
        making.Texts[index] = "piece " + std::to_string(index) + (index % 7 == 0 ? "" : "\n");
        making.Pieces[index] = making.Texts[index];
        making.Made[index].fetch_add(1);
    };
    std::string whole;
    for (int index = 0; index < 40; ++index)
        whole += "piece " + std::to_string(index) + (index % 7 == 0 ? "" : "\n");
    const struct {
        bool Fresh;
        std::vector<std::string> Names;
        int Error, Made; // the times each piece is made
    } cases[] = {
        {true, {"M.DAT", "M.DIC"}, 0, 1},
        {false, {"M.DAT", "M.DIC"}, 0, 1},
        {true, {"NODIR/M.DAT", "M.DIC"}, ENOENT, 0},
        {false, {"NODIR/M.DAT", "M.DIC"}, ENOENT, 0},
    };
    const int threads = PrepareWorkers(4);
    for (const auto& c : cases) {
        Making making;
        const PiecesMade made{&making.Pieces, threads, make, &making};
        std::size_t failed = 9;
        EXPECT_EQ(c.Fresh ? WriteNewFiles(c.Names, {{}, {"dictionary"}}, failed, made)
                          : WriteWholeFiles(c.Names, {{}, {"dictionary"}}, failed, made),
                  c.Error)
            << c.Names[0];
        for (const std::atomic<int>& count : making.Made)
            EXPECT_EQ(count.load(), c.Made) << c.Names[0];
        EXPECT_EQ(ReadText("M.DAT"), whole);
        EXPECT_EQ(ReadText("M.DIC"), "dictionary");
    }
    EXPECT_EQ(Entries(), (std::vector<std::string>{"M.DAT", "M.DIC"}));
}

// A write that fails part of the way through ends the save with its error:
// no piece is made twice, and neither file is changed.
TEST_F(Files, PiecesMadeStopAtAFailedWrite)
{
    constexpr int Count = 400;
    struct Making {
        std::vector<std::string> Texts = std::vector<std::string>(Count);
        std::vector<std::string_view> Pieces = std::vector<std::string_view>(Count);
        std::vector<std::atomic<int>> Made = std::vector<std::atomic<int>>(Count);
    };
    const auto make = [](int index, void* context) {
        Making& making = *static_cast<Making*>(context);
        making.Texts[index] = "piece " + std::to_string(index) + "\n";
        making.Pieces[index] = making.Texts[index];
        making.Made[index].fetch_add(1);
    };
    Touch("M.DAT", "old data");
    Touch("M.DIC", "old dictionary");
    const int threads = PrepareWorkers(4);
    for (const bool fresh : {false, true}) {
        Making making;
        const PiecesMade made{&making.Pieces, threads, make, &making};
        std::size_t failed = 9;
        const std::vector<std::string> names = {fresh ? "N.DAT" : "M.DAT", fresh ? "N.DIC" : "M.DIC"};
        EXPECT_EQ(WithSmallFileSizeLimit([&] {
                      return fresh ? WriteNewFiles(names, {{}, {"dictionary"}}, failed, made)
                                   : WriteWholeFiles(names, {{}, {"dictionary"}}, failed, made);
                  }),
                  EFBIG)
            << fresh;
        EXPECT_EQ(failed, 0u) << fresh;
        for (const std::atomic<int>& count : making.Made)
            EXPECT_LE(count.load(), 1) << fresh;
    }
    EXPECT_EQ(ReadText("M.DAT"), "old data");
    EXPECT_EQ(ReadText("M.DIC"), "old dictionary");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"M.DAT", "M.DIC"}));
}

TEST_F(Files, SameFileFollowsLinksAndCase)
{
    Touch("data.csv", "x");
    Touch("other.csv", "x");
    ASSERT_EQ(symlink("data.csv", "link.csv"), 0);
    EXPECT_TRUE(SameFile("DATA.CSV", "link.csv"));
    EXPECT_FALSE(SameFile("data.csv", "other.csv"));
    EXPECT_FALSE(SameFile("data.csv", "missing.csv"));
}

// A file the user may not write is never replaced, although the rename
// of a temporary file over it would succeed; nothing at all changes.
TEST_F(Files, WholeFileRefusesAFileTheUserMayNotWrite)
{
    Touch("ro.dic", "protected");
    ASSERT_EQ(chmod("ro.dic", 0444), 0);
    ASSERT_EQ(symlink("ro.dic", "LINK.DIC"), 0);
    Touch("RO.DIC.$$$", "left by an older save");
    for (const char* name : {"RO.DIC", "LINK.DIC"})
        EXPECT_EQ(WriteWholeFile(name, Bytes("new")), EACCES) << name; // for the superuser too
    EXPECT_EQ(ReadText("ro.dic"), "protected");
    EXPECT_EQ(ModeOf("ro.dic"), 0444u);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"LINK.DIC", "RO.DIC.$$$", "ro.dic"}));

    if (geteuid() != 0)
        GTEST_SKIP() << "another user's file takes the superuser to make";
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const uid_t otherUser = nobody->pw_uid;
    const gid_t otherGroup = nobody->pw_gid;
    // Another user's file in a folder that every user may write: its owner
    // may write it, and so may the user of a file whose permissions say so.
    ASSERT_EQ(chmod(".", 0777), 0);
    Touch("theirs.dic", "theirs");
    ASSERT_EQ(chmod("theirs.dic", 0644), 0);
    Touch("open.dic", "open to all");
    ASSERT_EQ(chmod("open.dic", 0666), 0);
    const std::vector<int> results = RunTogether(1, [&](int) {
        if (setgid(otherGroup) != 0 || setuid(otherUser) != 0)
            return 9;
        const int theirs = WriteWholeFile("THEIRS.DIC", Bytes("taken over"));
        const int open = WriteWholeFile("OPEN.DIC", Bytes("written"));
        return (theirs == EACCES ? 0 : 1) | (open == 0 ? 0 : 2);
    });
    EXPECT_EQ(results, std::vector<int>{0});
    EXPECT_EQ(ReadText("theirs.dic"), "theirs");
    EXPECT_EQ(OwnerOf("theirs.dic"), 0u);
    EXPECT_EQ(ReadText("open.dic"), "written");
    EXPECT_EQ(ModeOf("open.dic"), 0666u);

    // The superuser replaces another user's file; it stays that user's.
    Touch("given.dic", "given");
    ASSERT_EQ(chown("given.dic", otherUser, otherGroup), 0);
    ASSERT_EQ(chmod("given.dic", 0640), 0);
    EXPECT_EQ(WriteWholeFile("GIVEN.DIC", Bytes("replaced")), 0);
    EXPECT_EQ(ReadText("given.dic"), "replaced");
    EXPECT_EQ(OwnerOf("given.dic"), otherUser);
    EXPECT_EQ(ModeOf("given.dic"), 0640u);
}

// Sessions that save the same file at the same moment: each save's result
// is true (they all succeed, and the file is one of them whole), the file
// keeps its permissions whatever the umask of the sessions, a new one gets
// them from the umask, and no temporary file is left.
TEST_F(Files, SavesOfOneFileAtOnceByManyProcesses)
{
    constexpr int Sessions = 8;
    constexpr int Trials = 40;
    constexpr std::size_t Size = 64 * 1024;
    for (int trial = 0; trial < Trials; ++trial) {
        const bool replacing = trial % 2 == 0;
        std::error_code ignored;
        fs::remove("SHARED.DIC", ignored);
        if (replacing) {
            Touch("SHARED.DIC", "original");
            ASSERT_EQ(chmod("SHARED.DIC", 0644), 0);
        }
        const std::vector<int> results = RunTogether(Sessions, [&](int session) {
            umask(replacing ? 077 : 027);
            const std::vector<uint8_t> bytes(Size, static_cast<uint8_t>('a' + session));
            return WriteWholeFile("SHARED.DIC", bytes) == 0 ? 0 : 1;
        });
        EXPECT_EQ(results, std::vector<int>(Sessions, 0)) << "trial " << trial;
        const std::string text = ReadText("SHARED.DIC");
        ASSERT_EQ(text.size(), Size) << "trial " << trial;
        EXPECT_EQ(text, std::string(Size, text[0])) << "trial " << trial;
        EXPECT_EQ(ModeOf("SHARED.DIC"), replacing ? 0644u : 0640u) << "trial " << trial;
        EXPECT_EQ(Entries(), std::vector<std::string>{"SHARED.DIC"}) << "trial " << trial;
    }
}

// SIGTERM, SIGINT or SIGHUP at any moment of a save leaves no temporary,
// and the files of one save together hold one version, old or new.
TEST_F(Files, ASignalDuringASaveLeavesNoTemporary)
{
    const auto version = [](char mark) { return std::vector<uint8_t>(4 << 20, static_cast<uint8_t>(mark)); };
    const std::vector<std::vector<uint8_t>> versions[2] = {{version('a'), version('a')}, {version('b'), version('b')}};
    const auto temporaries = [&] {
        std::vector<std::string> found;
        for (const std::string& name : Entries())
            if (name.find(".$") != std::string::npos)
                found.push_back(name);
        return found;
    };
    const int signals[] = {SIGTERM, SIGINT, SIGHUP};
    int cutShort = 0;
    for (int attempt = 0; attempt < 30; ++attempt) {
        const int signal = signals[attempt % 3];
        const pid_t saving = fork();
        ASSERT_GE(saving, 0);
        if (saving == 0) {
            std::size_t failed = 0;
            for (int round = 0;; ++round) {
                WriteWholeFile("ONE.DIC", versions[round % 2][0]);
                WriteWholeFiles({"BASE.DAT", "BASE.DIC"}, versions[round % 2], failed);
            }
        }
        // Sent while a temporary is there, or a little later.
        for (int poll = 0; poll < 100000 && temporaries().empty(); ++poll) {
        }
        for (int wait = 0; wait < attempt * 50; ++wait)
            temporaries();
        cutShort += !temporaries().empty();
        kill(saving, signal);
        int status = 0;
        ASSERT_EQ(waitpid(saving, &status, 0), saving);
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << signal;
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        EXPECT_EQ(temporaries(), std::vector<std::string>()) << "signal " << signal;
        if (fs::exists("BASE.DAT") && fs::exists("BASE.DIC")) {
            EXPECT_EQ(ReadText("BASE.DAT")[0], ReadText("BASE.DIC")[0]) << "signal " << signal;
        }
    }
    EXPECT_GT(cutShort, 0) << "no save was cut short";
}

// kill -9 in the middle of a save leaves its temporary file, named with
// the process id, until the next save in that folder, of any file. The
// temporaries of processes that run stay.
TEST_F(Files, AKilledSaveLeavesItsTemporaryOnlyUntilTheNextSave)
{
    const std::vector<uint8_t> big(4 << 20, 'k');
    std::string left;
    pid_t killed = 0;
    for (int attempt = 0; attempt < 50 && left.empty(); ++attempt) {
        killed = fork();
        ASSERT_GE(killed, 0);
        if (killed == 0)
            for (;;)
                WriteWholeFile("BIG.DIC", big);
        const std::string prefix = "BIG.DIC.$" + std::to_string(killed) + "-";
        const auto temporary = [&] {
            for (const std::string& name : Entries())
                if (name.compare(0, prefix.size(), prefix) == 0)
                    return name;
            return std::string();
        };
        for (int poll = 0; poll < 100000 && temporary().empty(); ++poll) {
        }
        kill(killed, SIGKILL);
        ASSERT_EQ(waitpid(killed, nullptr, 0), killed);
        left = temporary();
    }
    ASSERT_FALSE(left.empty()) << "no save was killed half way";

    // Processes that run: a child that waits, and process 1.
    int hold[2];
    ASSERT_EQ(pipe(hold), 0);
    const pid_t waiting = fork();
    ASSERT_GE(waiting, 0);
    if (waiting == 0) {
        close(hold[1]);
        char byte = 0;
        while (read(hold[0], &byte, 1) > 0) {
        }
        _exit(0);
    }
    close(hold[0]);
    const std::string running = "OTHER.DIC.$" + std::to_string(waiting) + "-3";
    Touch(running, "being written");
    Touch("INIT.DIC.$1-1", "being written");
    // This process's own (an ended process had the id before): its saves
    // come one after another, so none of them is going on.
    Touch("OWN.DIC.$" + std::to_string(getpid()) + "-7", "left");
    // No temporaries: other names, and a folder.
    const std::vector<std::string> kept = {"NOTES.$12a-1", "NOTES.$-1", "NOTES.$12-", ".$5-5"};
    for (const std::string& name : kept)
        Touch(name, "kept");
    const std::string folder = "FOLDER.$" + std::to_string(killed) + "-1";
    fs::create_directory(folder);
    // The old fixed names: the saved file's only.
    Touch("SMALL.DIC.$$$", "old");
    Touch("BIG.DIC.$$$", "old");

    EXPECT_EQ(WriteWholeFile("SMALL.DIC", Bytes("small")), 0);
    std::vector<std::string> expected = kept;
    for (const std::string& name :
         {folder, running, std::string("BIG.DIC.$$$"), std::string("INIT.DIC.$1-1"), std::string("SMALL.DIC")})
        expected.push_back(name);
    if (fs::exists("BIG.DIC")) // when a save before the killed one ended
        expected.push_back("BIG.DIC");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Entries(), expected);

    // Once its process has ended, the next save removes that one too.
    close(hold[1]);
    ASSERT_EQ(waitpid(waiting, nullptr, 0), waiting);
    EXPECT_EQ(WriteWholeFile("SMALL.DIC", Bytes("again")), 0);
    expected.erase(std::find(expected.begin(), expected.end(), running));
    EXPECT_EQ(Entries(), expected);
}

// Several processes append to one file at once: what each hands over
// between two flushes (a page of a report) comes whole, whatever its size:
// a page with a line of 150 KB too, and 180 KB handed over without a flush.
TEST_F(Files, AppendsOfManyProcessesToOneFileNeverMix)
{
    constexpr int Writers = 6;
    constexpr int Pages = 20;
    constexpr int PageLines = 50;
    constexpr std::size_t LongLine = 150 * 1024;
    constexpr int BulkLines = 1500; // 1500 lines of 121 bytes, no flush
    const auto pageLine = [](int writer, int page, int line) {
        std::string text = "W" + std::to_string(writer) + " P" + std::to_string(page) + " L" + std::to_string(line) + " ";
        text.resize(120, static_cast<char>('a' + writer));
        return text;
    };
    const std::vector<int> results = RunTogether(Writers, [&](int writer) {
        OpenFile* pages = nullptr;
        OpenFile* bulk = nullptr;
        if (OpenOutputFile("PAGES.TXT", pages) != 0 || OpenOutputFile("BULK.TXT", bulk) != 0)
            return 1;
        int error = 0;
        for (int page = 0; page < Pages && error == 0; ++page) {
            error = WriteFileBlock(pages, "\f");
            for (int line = 0; line < PageLines && error == 0; ++line)
                error = WriteInPieces(pages, pageLine(writer, page, line) + "\n", 7);
            if (page == Pages / 2 && error == 0)
                error = WriteInPieces(pages, "W" + std::to_string(writer) + " LONG " +
                                                 std::string(LongLine, static_cast<char>('a' + writer)) + "\n",
                                      1000);
            if (error == 0)
                error = FlushFile(pages);
        }
        for (int line = 0; line < BulkLines && error == 0; ++line)
            error = WriteInPieces(bulk, pageLine(writer, -1, line) + "\n", 11);
        const int closedPages = CloseFile(pages);
        const int closedBulk = CloseFile(bulk);
        return error == 0 && closedPages == 0 && closedBulk == 0 ? 0 : 1;
    });
    ASSERT_EQ(results, std::vector<int>(Writers, 0));

    // Every page: the writer's lines in order, the middle one ending with
    // the long line.
    const std::string text = ReadText("PAGES.TXT");
    std::vector<int> nextPage(Writers, 0);
    std::size_t start = 0;
    while (start < text.size()) {
        ASSERT_EQ(text[start], '\f') << "at byte " << start;
        const std::size_t end = std::min(text.find('\f', start + 1), text.size());
        std::vector<std::string> lines = LinesOf(text.substr(start + 1, end - start - 1));
        ASSERT_FALSE(lines.empty()) << "at byte " << start;
        const int writer = lines[0][1] - '0';
        ASSERT_TRUE(writer >= 0 && writer < Writers) << lines[0].substr(0, 40);
        const int page = nextPage[writer]++;
        const bool middle = page == Pages / 2;
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(PageLines + (middle ? 1 : 0))) << "at byte " << start;
        for (int line = 0; line < PageLines; ++line)
            ASSERT_EQ(lines[line], pageLine(writer, page, line));
        if (middle) {
            EXPECT_EQ(lines.back(), "W" + std::to_string(writer) + " LONG " +
                                        std::string(LongLine, static_cast<char>('a' + writer)));
        }
        start = end;
    }
    EXPECT_EQ(nextPage, std::vector<int>(Writers, Pages));

    // Without flushes: each writer's lines in one piece, in order.
    std::vector<int> nextLine(Writers, 0);
    int previous = -1;
    for (const std::string& line : LinesOf(ReadText("BULK.TXT"))) {
        const int writer = line.size() > 1 ? line[1] - '0' : -1;
        ASSERT_TRUE(writer >= 0 && writer < Writers) << line.substr(0, 40);
        if (writer != previous) {
            ASSERT_EQ(nextLine[writer], 0) << "writer " << writer << " in two pieces";
        }
        previous = writer;
        ASSERT_EQ(line, pageLine(writer, -1, nextLine[writer]++));
    }
    EXPECT_EQ(nextLine, std::vector<int>(Writers, BulkLines));
}

} // namespace
