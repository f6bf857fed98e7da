#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/platform.h"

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
    struct rlimit previous {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    struct rlimit small = previous;
    small.rlim_cur = 100;
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int error = WriteWholeFile("OLD.DIC", std::vector<uint8_t>(1000, 'n'));
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, handler);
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

} // namespace
