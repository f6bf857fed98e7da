#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/platform.h"
#include "tests/platform/message_lines.h"

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class KeyRecord : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "riskfit-key-record-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        Folder = pattern;
    }
    void TearDown() override
    {
        StopKeyRecord();
        std::error_code ignored;
        fs::remove_all(Folder, ignored);
    }

    // Reads `count` codes from the scripted keys while recording them in
    // the file; gives the codes and leaves the record in `record`.
    std::vector<int> ReadRecorded(const std::string& keys, std::size_t count, const fs::path& file, std::string& record)
    {
        PlatformStartScripted(keys);
        EXPECT_EQ(PlatformRecordKeys(file.string()), 0);
        std::vector<int> codes;
        while (codes.size() < count)
            codes.push_back(KeyboardReadByte());
        StopKeyRecord();
        record = ReadText(file);
        return codes;
    }

    fs::path Folder;
};

// Every code the program can be given: each ordinary key, Esc before the
// '[' and 'O' that begin a cursor key's sequence, and every extended key.
TEST_F(KeyRecord, EveryKeyComesBackFromItsRecordAndTheReplayRecordsTheSame)
{
    std::string typed;
    std::vector<int> expected;
    for (int code = 1; code <= 255; ++code) {
        if (code == 10 || code == 27 || code == 127) // read as Enter, Esc's sequences, Backspace
            continue;
        typed += static_cast<char>(code);
        expected.push_back(code);
    }
    for (const char* afterEsc : {"[", "O", "[A", "x"}) {
        typed += "\x1b[27~";
        typed += afterEsc;
        expected.push_back(27);
        for (const char* c = afterEsc; *c; ++c)
            expected.push_back(static_cast<unsigned char>(*c));
    }
    for (int scan = 1; scan <= 255; ++scan) {
        typed += '\0';
        typed += static_cast<char>(scan);
        expected.push_back(0);
        expected.push_back(scan);
    }
    // The record replaces what the file held.
    std::ofstream(Folder / "KEYS.REC") << "old keys";

    std::string record;
    EXPECT_EQ(ReadRecorded(typed, expected.size(), Folder / "KEYS.REC", record), expected);
    std::string replayRecord;
    EXPECT_EQ(ReadRecorded(record, expected.size(), Folder / "REPLAY.REC", replayRecord), expected);
    EXPECT_EQ(replayRecord, record);

    // Readable where a terminal has a sequence: Enter, the cursor keys, F1, F12.
    EXPECT_EQ(record.rfind("old keys", 0), std::string::npos);
    for (const char* bytes : {"\r", "\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "\x1b[H", "\x1b[F", "\x1b[3~", "\x1bOP", "\x1b[24~"})
        EXPECT_NE(record.find(bytes), std::string::npos) << "no " << bytes + 1;
}

// A record that cannot be opened, or that breaks off, says so on standard
// error once, and the keys go on to the program.
TEST_F(KeyRecord, AFileThatCannotBeWrittenIsReportedAndTheKeysGoOn)
{
    // Standard input must not be a terminal, or the refusal would wait for Enter.
    const int savedInput = dup(STDIN_FILENO);
    const int nothing = open("/dev/null", O_RDONLY);
    dup2(nothing, STDIN_FILENO);
    close(nothing);
    PlatformStartScripted("ab");
    const std::string missing = (Folder / "NO" / "KEYS.REC").string();
    testing::internal::CaptureStderr();
    EXPECT_NE(PlatformRecordKeys(missing), 0);
    EXPECT_EQ(KeyboardReadByte(), 'a');
    const std::string refusal = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Rejoined(refusal),
              "riskfit: cannot record the keys in " + missing + ": No such file or directory; the session goes on without a record.\n");
    EXPECT_LE(LongestLine(refusal), 79u) << refusal;
    dup2(savedInput, STDIN_FILENO);
    close(savedInput);
    EXPECT_FALSE(fs::exists(Folder / "NO"));

    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full to fill";
    PlatformStartScripted("abc");
    ASSERT_EQ(PlatformRecordKeys("/dev/full"), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(KeyboardReadByte(), 'a');
    EXPECT_EQ(KeyboardReadByte(), 'b');
    EXPECT_EQ(KeyboardReadByte(), 'c');
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "riskfit: the key record /dev/full broke off (No space left on device); the keys\n"
              "after it are not recorded.\n");
}

} // namespace
