/*
 * Tests the reading of free-format numbers into the record store, from a file on disk and from
 * bytes in memory. The fixture writes the data file, restarts the scripted console, builds a store
 * and sets the globals that the argument-free readers depend on; the tests then compare the record
 * count, the stored values and rows of the screen. That state is shared by the process, so it has
 * to be prepared again before each read. Refusals are tested twice: as a returned status, and as a
 * program end with exit code 0, which needs a child process.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "platform/platform.h"
#include "tests/common/record_fixture.h"
#include "test_folder.h"

namespace {

// Prepare alone suits tests that call a status-returning reader themselves; Read goes on to the
// loading functions, which end the process when they refuse the data.
class DataFile : public InTestFolder {
protected:
    // Reads `content` as a data file of `variables` variables into a store
    // of `capacity` slots, from the file or, inMemory, from the bytes.
    void Read(const std::string& content, int variables = 4, int capacity = 50, bool inMemory = false)
    {
        // TEST.DAT is written even for a read from memory, so both ways start from the same state.
        Prepare(content, variables, capacity);
        if (inMemory)
            ReadDataBytes(content);
        else
            ReadDataFile();
    }
    // TEST.DAT, an empty screen with the cursor on row 10 and a store of
    // `capacity` slots for `variables` variables.
    void Prepare(const std::string& content, int variables, int capacity)
    {
        WriteFile("TEST.DAT", content);
        PlatformStartScripted("");
        Store.reset(); // the old store's end clears the shared tables the new one sets
        Store = std::make_unique<RecordFixture>(std::vector<std::vector<float>>{}, capacity);
        // The readers take no variable count, so this global decides how many numbers make a
        // record.
        VariableCount = static_cast<int16_t>(variables);
        // No good case expects -1, so a cell the reader failed to fill shows up in the comparison.
        for (auto& record : Store->Values)
            record.assign(variables, -1.0f);
        // The pointers are taken after the rows have their size: a later assign could move a row's
        // storage and leave its pointer dangling. Records count from 1.
        for (int r = 1; r <= capacity; ++r)
            Store->References[r] = Store->Values[r].data();
        DataFileName = "TEST.DAT";
        ConsoleGotoXY(1, 10);
    }
    // Flattens the records in order: with 4 variables, variable 1 of record 2 lands at index 4.
    std::vector<float> Values() const
    {
        std::vector<float> values;
        for (int r = 1; r <= RecordCount; ++r)
            for (int v = 1; v <= VariableCount; ++v)
                values.push_back(RecordValue(r, v));
        return values;
    }
    // Owns the rows that the global reference table points at, so it must live until the last
    // RecordValue call of a test.
    std::unique_ptr<RecordFixture> Store;
};

// The record count is taken as Values.size() / 4, so Values must hold whole records of four.
struct GoodCase {
    const char* Name;
    std::string Content;
    std::vector<float> Values; // all values of the records read, in order
};

TEST_F(DataFile, ReadsTheFreeFormat)
{
    // The first case has 14 numbers: three records and two numbers over. The Ctrl-Z strings are
    // split into two literals because a hex escape would swallow the digits after it. 1e-40 is
    // subnormal in single precision and kept, while 1e-400 is below even double's range and reads
    // as 0.
    const std::vector<GoodCase> cases = {
        {"final short group ignored", "1 2 3 4\n5 6 7 8\n9 10 11 12\n13 14\n",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"records cross line ends", "1 2\r\n3 4\r\n", {1, 2, 3, 4}},
        {"point rules", ".5 7. . -.5", {0.5f, 7, 0, -0.5f}},
        {"commas", "1,2,3,4\n5, 6, 7, 8,", {1, 2, 3, 4, 5, 6, 7, 8}},
        {"last value without line end", "1 2 3 45", {1, 2, 3, 45}},
        {"signs and exponents", "1e2 -2.5E-1 +3 1E+1", {100, -0.25f, 3, 10}},
        {"many separators", "  \r\n\n 1    2\n\n\n3\r4   \n\n", {1, 2, 3, 4}},
        {"empty file", "", {}},
        {"only separators", " \r\n ", {}},
        {"Ctrl-Z ends the data", "1 2 3 4\n5 6 7 8\x1A" "9 9 9 9\n", {1, 2, 3, 4, 5, 6, 7, 8}},
        {"Ctrl-Z ends a value", "1 2 3 45\x1A" "6", {1, 2, 3, 45}},
        {"largest single value", "3.4028234e38 1e-40 0 0", {FLT_MAX, 1e-40f, 0, 0}},
        {"too small for single precision", "1e-400 1e-4950 -1E-99999 .1e-50", {0, 0, 0, 0}},
    };
    for (const GoodCase& c : cases)
        for (bool inMemory : {false, true}) {
            Read(c.Content, 4, 50, inMemory);
            // Floats compare by ==, so a negative zero from "-1E-99999" counts as 0.
            EXPECT_EQ(Values(), c.Values) << c.Name << (inMemory ? ", in memory" : "");
            // 12 values give "3 records read", padded to 20 characters so that leftovers behind
            // the text are noticed too.
            EXPECT_EQ(ScreenRowText(10).substr(0, 20),
                      (std::to_string(c.Values.size() / 4) + " records read").append(20, ' ').substr(0, 20))
                << c.Name;
        }
}

TEST_F(DataFile, CounterOnTheFirstRowAndAFullStore)
{
    Read("1 2 3 4 5 6 7 8 9", 4, 2); // a short group after a full store is no record
    EXPECT_EQ(RecordCount, 2);
    // The count is right-aligned in five places after "Record# ", which makes 13 characters.
    EXPECT_EQ(ScreenRowText(1).substr(63, 13), "Record#     2");
}

// A file larger than the input buffer, with values across its boundaries.
TEST_F(DataFile, LongFile)
{
    std::string content;
    // Row 7 reads "7 1.750000 1 -7". Quarters are exact in binary, so the values can be compared
    // for equality. The whole text is roughly 70 KB.
    for (int r = 1; r <= 3000; ++r)
        content += std::to_string(r) + " " + std::to_string(r * 0.25) + " 1 -" + std::to_string(r) + "\n";
    Read(content, 4, 3000);
    ASSERT_EQ(RecordCount, 3000);
    for (int r = 1; r <= 3000; ++r) {
        ASSERT_EQ(RecordValue(r, 1), r);
        ASSERT_EQ(RecordValue(r, 2), r * 0.25f);
        ASSERT_EQ(RecordValue(r, 4), -r);
    }
}

struct BadCase {
    const char* Name;
    std::string Content;
    const char* Message; // regular expression of the last screen
};

TEST_F(DataFile, StopsOnBadData)
{
    // The record number counts the complete records before the fault, the variable number starts
    // at 1. In "1 2 3 4 5 6 ,7 8" one record is complete and 5 and 6 are read, so the empty value
    // is variable 3 of "Record # 1".
    const char* bad = "Error detected in reading file\\.\nOnly numeric data\\.\n";
    const std::vector<BadCase> cases = {
        {"letter", "1 2 x 4", "Record # 0  Variable # 3\n"},
        {"blank before comma", "1 2 3 4 5 6 ,7 8", "Record # 1  Variable # 3\n"},
        {"two commas", "1,,2,3", "Record # 0  Variable # 2\n"},
        {"comma first", ",1 2 3 4", "Record # 0  Variable # 1\n"},
        {"tab", "1 2 3 4\n1\t2 3 4 5", "Record # 1  Variable # 1\n"},
        {"too large for single precision", "1 2 3 1e39", "Record # 0  Variable # 4\n"},
        {"exponent far too large", "1 2 3 4 1 1e4950 3 4", "Record # 1  Variable # 2\n"},
        {"exponent without digits", "1 2 3 1e", "Record # 0  Variable # 4\n"},
        {"not a decimal number", "1 2 nan 4", "Record # 0  Variable # 3\n"},
        {"infinity", "inf 2 3 4", "Record # 0  Variable # 1\n"},
        {"hexadecimal", "1 0x10 3 4", "Record # 0  Variable # 2\n"},
        {"two points", "1 2 3 1.2.3", "Record # 0  Variable # 4\n"},
        {"sign alone", "1 2 3 -", "Record # 0  Variable # 4\n"},
        {"overlong value", "1 2 3 " + std::string(300, '1'), "Record # 0  Variable # 4\n"},
    };
    // EXPECT_EXIT runs the read in a child process and matches the pattern against its error
    // stream, so the exit does not end the test run.
    for (const BadCase& c : cases)
        EXPECT_EXIT(Read(c.Content), ::testing::ExitedWithCode(0), std::string(bad) + c.Message) << c.Name;
}

// Variable is 0 where no single value is at fault: a full store or a complete read.
struct RefusalCase {
    const char* Name;
    std::string Content;
    int Capacity;
    DataReadOutcome Outcome;
    int RecordsStored;
    int Variable;
    const char* Message;
};

// The readers return a refusal, with the message the loading shows, and
// write nothing of it themselves.
TEST_F(DataFile, RefusalsReturnWhereTheReadingStopped)
{
    // With one slot, "5 6 7 x" is reported as a bad value and not as a full store, because its
    // group never became a record. In the last case the lone 9 after a full store is no refusal
    // either.
    const std::vector<RefusalCase> cases = {
        {"letter in the first record", "1 2 x 4", 50, DataBadValue, 0, 3,
         "\nError detected in reading file.\nOnly numeric data.\nRecord # 0  Variable # 3\n"},
        {"empty value in the third record", "1 2 3 4 5 6 7 8 9,,", 50, DataBadValue, 2, 2,
         "\nError detected in reading file.\nOnly numeric data.\nRecord # 2  Variable # 2\n"},
        {"bad value where the store is full", "1 2 3 4 5 6 7 x", 1, DataBadValue, 1, 4,
         "\nError detected in reading file.\nOnly numeric data.\nRecord # 1  Variable # 4\n"},
        {"record after the last slot", "1 2 3 4 5 6 7 8 9 10 11 12", 2, DataStoreFull, 2, 0,
         "PROGRAM ABORTED - ADDITIONAL MEMORY REQUIRED.\n"},
        {"complete", "1 2 3 4 5 6 7 8 9", 2, DataComplete, 2, 0, ""},
    };
    for (const RefusalCase& c : cases)
        for (bool inMemory : {false, true}) {
            Prepare(c.Content, 4, c.Capacity);
            const DataReadStatus status = inMemory ? ReadRecordsFromBytes(c.Content) : ReadRecordsFromFile();
            EXPECT_EQ(status.Outcome, c.Outcome) << c.Name;
            EXPECT_EQ(status.RecordsStored, c.RecordsStored) << c.Name;
            EXPECT_EQ(RecordCount, c.RecordsStored) << c.Name;
            EXPECT_EQ(status.Variable, c.Variable) << c.Name;
            EXPECT_EQ(status.Message, c.Message) << c.Name;
            if (c.Outcome != DataComplete) {
                // The cursor was left on row 10, so a reader that wrote its own message would
                // leave text there.
                EXPECT_EQ(ScreenRowText(10), std::string(80, ' ')) << c.Name;
            }
        }
}

TEST_F(DataFile, AnUnreadableFileIsReturned)
{
    // The folder exists but has no data to read, the other name does not exist; both must give the
    // same outcome.
    std::filesystem::create_directory("FOLDER.DAT");
    for (const char* name : {"FOLDER.DAT", "GONE.DAT"}) {
        Prepare("", 4, 5);
        DataFileName = name;
        RecordCount = 3; // from a data set before
        const DataReadStatus status = ReadRecordsFromFile();
        EXPECT_EQ(status.Outcome, DataUnreadable) << name;
        EXPECT_EQ(status.RecordsStored, 0) << name;
        // The old count of 3 must not survive, or records of the previous data set would pass as
        // this file's.
        EXPECT_EQ(RecordCount, 0) << name;
        EXPECT_EQ(status.Message,
                  "\nError detected in reading file.\nThe file " + std::string(name) + " cannot be read.\n");
        EXPECT_EQ(ScreenRowText(1).substr(63, 8), "Record# ") << name;
        EXPECT_EQ(ScreenText().find("Error"), std::string::npos) << name;
    }
    // The reader is left ready for the next file.
    Prepare("1 2 3 4\n", 4, 5);
    EXPECT_EQ(ReadRecordsFromFile().Outcome, DataComplete);
    EXPECT_EQ(RecordCount, 1);
}

// Registry size: the counter widens to the records' digits, the store to
// its capacity, and the record after the last slot still stops the load.
TEST_F(DataFile, ReadsPastTheOriginalLimit)
{
    std::string content;
    for (int r = 1; r <= 123456; ++r)
        content += std::to_string(r) + " 1 2 3\n";
    Read(content, 4, 123456);
    ASSERT_EQ(RecordCount, 123456);
    EXPECT_EQ(RecordValue(123456, 1), 123456.0f);
    // 32768 is the first record number beyond a signed 16-bit integer. All these numbers are below
    // 2^24, so single precision holds them exactly.
    EXPECT_EQ(RecordValue(32768, 1), 32768.0f);
    EXPECT_EQ(ScreenRowText(1).substr(63, 14), "Record# 123456");
    EXPECT_EQ(ScreenRowText(10).substr(0, 19), "123456 records read");
    EXPECT_EXIT(Read(content + "1 2 3 4\n", 4, 123456), ::testing::ExitedWithCode(0),
                "PROGRAM ABORTED - ADDITIONAL MEMORY REQUIRED\\.");
}

TEST_F(DataFile, StopsWhenTheStoreIsFull)
{
    // Twelve numbers make three records for two slots, so the third has no place.
    EXPECT_EXIT(Read("1 2 3 4 5 6 7 8 9 10 11 12", 4, 2), ::testing::ExitedWithCode(0),
                "PROGRAM ABORTED - ADDITIONAL MEMORY REQUIRED\\.");
}

TEST_F(DataFile, StopsWhenTheFileCannotBeRead)
{
    std::filesystem::create_directory("FOLDER.DAT");
    ASSERT_EQ(mkfifo("PIPE.DAT", 0644), 0); // would wait for a writer if opened
    // The set-up runs inside the child process, so the parent's globals and screen stay as they
    // were.
    for (const char* name : {"FOLDER.DAT", "PIPE.DAT", "GONE.DAT"})
        EXPECT_EXIT(
            {
                PlatformStartScripted("");
                RecordFixture store({}, 5);
                DataFileName = name;
                ReadDataFile();
            },
            ::testing::ExitedWithCode(0), "The file " + std::string(name) + " cannot be read\\.");
}

} // namespace
