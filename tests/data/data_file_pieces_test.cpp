// The data-file reader in pieces and on threads: every value as the text
// conversion of the console gives it, bit for bit, and every reading the
// same however the file is cut and on however many threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/common/data_value_reference.h"
#include "tests/common/record_fixture.h"
#include "test_folder.h"

namespace {

uint32_t Bits(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

struct Reading {
    DataReadOutcome Outcome = DataComplete;
    int RecordsStored = 0;
    int Variable = 0;
    std::string Message;
    std::vector<uint32_t> Values; // the bits of the records read, in order
    std::string CounterRow, CountRow;
};

class DataFilePieces : public InTestFolder {
protected:
    void TearDown() override
    {
        SetDataReadThreads(0, 0);
        SetVectorUnitOverride(-1);
        Store.reset();
        InTestFolder::TearDown();
    }
    // Reads `content` as a data file of `variables` variables into a store
    // of `capacity` slots on `threads` threads in pieces of `pieceBytes`.
    Reading Read(const std::string& content, int capacity, int threads, std::size_t pieceBytes, bool inMemory,
                 int variables = 4)
    {
        WriteFile("TEST.DAT", content);
        PlatformStartScripted("");
        Store.reset();
        Store = std::make_unique<RecordFixture>(std::vector<std::vector<float>>{}, capacity);
        for (auto& record : Store->Values)
            record.assign(variables, -1.0f);
        for (int r = 1; r <= capacity; ++r)
            Store->References[r] = Store->Values[r].data();
        VariableCount = static_cast<int16_t>(variables);
        RecordCount = 0;
        DataFileName = "TEST.DAT";
        ConsoleGotoXY(1, 10);
        SetDataReadThreads(threads, pieceBytes);
        const DataReadStatus status = inMemory ? ReadRecordsFromBytes(content) : ReadRecordsFromFile();
        SetDataReadThreads(0, 0);
        Reading reading;
        reading.Outcome = status.Outcome;
        reading.RecordsStored = status.RecordsStored;
        reading.Variable = status.Variable;
        reading.Message = status.Message;
        EXPECT_EQ(RecordCount, status.RecordsStored);
        for (int r = 1; r <= RecordCount; ++r)
            for (int v = 1; v <= variables; ++v)
                reading.Values.push_back(Bits(RecordValue(r, v)));
        reading.CounterRow = ScreenRowText(1);
        reading.CountRow = ScreenRowText(10);
        return reading;
    }
    std::unique_ptr<RecordFixture> Store;
};

std::string BadValueMessage(int record, int variable)
{
    return "\nError detected in reading file.\nOnly numeric data.\nRecord # " + std::to_string(record)
        + "  Variable # " + std::to_string(variable) + "\n";
}

// Texts at the edges of the format and of single precision: each read as
// the fourth value of a record, it is stored as the reference gives it, or
// refused at that place with the reader's message.
TEST_F(DataFilePieces, ValueTextsAsTheReferenceReadsThem)
{
    const std::vector<std::string> texts = {
        "0", "-0", "+0", "1", "-1", "+1", ".5", "5.", "-.5", "+.5", "-5.", ".", "-.", "+.", "..", "-", "+", ".e5",
        "5.e3", ".5e-3", "1e", "1e+", "1e-", "e5", "1.5e38", "3.4028234e38", "3.4028235e38", "3.40282357e38",
        "-3.4028236e38", "1.17549435e-38", "1.1754942e-38", "1.4e-45", "7.1e-46", "7e-46", "1e-46", "-1e-50",
        "1e-400", "0.000000000000000000000000000000000000000000001401298", "16777216", "16777217", "9999999",
        "99999999", "1234567", "0.1234567", "1234.567", "12345678", "0000000001", "00000000.1", "1e10", "1E-7",
        "2.5E+3", "+-1", "--1", "1-", "1+1", "0x1p3", "nan", "inf", "INF", "1.2.3", "1e5.", "5e.", "1d5", "1_0",
        "\t1", "1\x01", "0." + std::string(253, '1'), "0." + std::string(254, '1'), std::string(255, '0'),
        std::string(256, '0'), "-" + std::string(254, '9'), "1e" + std::string(253, '0') + "1",
    };
    for (const std::string& text : texts) {
        float expected = 0.0f;
        const bool accepted = DataValueReference(text, expected);
        for (const char* end : {"", "\n", "\r\n", ",", "\x1A" "x"}) {
            const Reading reading = Read("1 2 3 " + text + end, 5, 1, 0, true);
            if (accepted) {
                ASSERT_EQ(reading.Outcome, DataComplete) << text;
                ASSERT_EQ(reading.Values.size(), 4u) << text;
                EXPECT_EQ(reading.Values[3], Bits(expected)) << text;
            } else {
                EXPECT_EQ(reading.Outcome, DataBadValue) << text;
                EXPECT_EQ(reading.Message, BadValueMessage(0, 4)) << text;
            }
        }
    }
}

// Many generated number texts in one file, cut into pieces of several
// sizes: every value the reference's, bit for bit.
TEST_F(DataFilePieces, GeneratedNumbersBitForBit)
{
    std::mt19937 random(27);
    const auto digits = [&](int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text.push_back(static_cast<char>('0' + random() % 10));
        return text;
    };
    const char* const separators[] = {" ", "\n", "\r\n", ",", "  \n", "\r"};
    std::string content;
    std::vector<uint32_t> expected;
    while (expected.size() < 20000) {
        std::string text = (random() % 3 == 0) ? "-" : (random() % 5 == 0 ? "+" : "");
        text += digits(static_cast<int>(random() % 10));
        if (random() % 2 == 0)
            text += "." + digits(static_cast<int>(random() % 10));
        if (random() % 4 == 0)
            text += std::string(random() % 2 ? "e" : "E") + (random() % 2 ? "-" : "") + digits(1 + random() % 2);
        float value = 0.0f;
        if (!DataValueReference(text, value))
            continue;
        expected.push_back(Bits(value));
        content += text + separators[random() % 6];
    }
    for (const auto& [threads, pieceBytes] : std::vector<std::pair<int, std::size_t>>{{1, 0}, {2, 4096}, {15, 61}}) {
        const Reading reading = Read(content, 5000, threads, pieceBytes, false);
        ASSERT_EQ(reading.Outcome, DataComplete) << threads;
        EXPECT_EQ(reading.Values, expected) << threads << " threads, pieces of " << pieceBytes;
    }
}

struct CutCase {
    const char* Name;
    std::string Content;
    int Capacity;
    DataReadOutcome Outcome;
    int RecordsStored;
    int Variable;
};

// Each file cut at every one of its bytes in turn (pieces of 1 to 23
// bytes, and larger) and read on 1, 2 and 15 threads, from the file and
// from memory: the same store, the same refusal and the same screen as one
// piece on one thread, which the case states.
TEST_F(DataFilePieces, TheSameReadingHoweverTheFileIsCut)
{
    const std::string longValue = "0." + std::string(253, '7');
    const std::vector<CutCase> cases = {
        {"values across the cuts", "12.5 -3.25e1 7 8\n9 10,11,12\n13 14 15 16\n", 10, DataComplete, 3, 0},
        {"records across lines, CR LF", "1 2\r\n3 4\r\n5\r\n6 7 8\r\n\r\n9", 10, DataComplete, 2, 0},
        {"a comma after a value and after a blank", "1,2, 3,4\n5 ,6 7 8", 10, DataBadValue, 1, 2},
        {"two commas", "1 2 3 4,5,,6", 10, DataBadValue, 1, 2},
        {"Ctrl-Z early, a bad value after it", "1 2 3 4\x1A" "x y 3 4 5 6 7 8 9 10 11 12", 10, DataComplete, 1, 0},
        {"Ctrl-Z in the middle, a bad value after it", "1 2 3 4 5 6 7 8 9 10\x1A" "11 x 13 14 15", 10,
         DataComplete, 2, 0},
        {"Ctrl-Z at the end, a bad value after it", "1 2 3 4 5 6 7 8 9 10 11 12\x1A" "x", 10, DataComplete, 3, 0},
        {"Ctrl-Z ends a value", "1 2 3 4 5 6 7 8 9 10 11 12.75\x1A" "5 6 7 8", 10, DataComplete, 3, 0},
        {"a bad value first", "x 2 3 4 5 6 7 8 9 10 11 12", 10, DataBadValue, 0, 1},
        {"a bad value in the middle", "1 2 3 4 5 6 x 8 9 10 11 12", 10, DataBadValue, 1, 3},
        {"a bad value last", "1 2 3 4 5 6 7 8 9 10 11 x", 10, DataBadValue, 2, 4},
        {"the first of two bad values", "1 2 3 4 5 y 7 8 9 x 11 12", 10, DataBadValue, 1, 2},
        {"the capacity stop in the middle, a bad value after it", "1 2 3 4 5 6 7 8 9 10 11 12 13 x 15 16", 2,
         DataStoreFull, 2, 0},
        {"a bad value where the capacity stop would be", "1 2 3 4 5 6 7 8 9 10 11 x 13", 2, DataBadValue, 2, 4},
        {"a short last record", "1 2 3 4 5 6 7 8 9 10", 2, DataComplete, 2, 0},
        {"values of 255 characters", "1 " + longValue + " 3 4\n" + longValue + " 6 7 8", 10, DataComplete, 2, 0},
        {"a value of 256 characters", "1 2 3 4 5 " + longValue + "7 7 8", 10, DataBadValue, 1, 2},
        {"only separators", " \r\n \n", 10, DataComplete, 0, 0},
    };
    std::vector<std::size_t> pieceSizes;
    for (std::size_t bytes = 1; bytes <= 23; ++bytes)
        pieceSizes.push_back(bytes);
    pieceSizes.push_back(200);
    pieceSizes.push_back(300);
    for (const CutCase& c : cases) {
        const Reading whole = Read(c.Content, c.Capacity, 1, 0, false);
        ASSERT_EQ(whole.Outcome, c.Outcome) << c.Name;
        ASSERT_EQ(whole.RecordsStored, c.RecordsStored) << c.Name;
        ASSERT_EQ(whole.Variable, c.Variable) << c.Name;
        if (c.Outcome == DataBadValue) {
            ASSERT_EQ(whole.Message, BadValueMessage(c.RecordsStored, c.Variable)) << c.Name;
        }
        for (const int threads : {1, 2, 15})
            for (const std::size_t bytes : pieceSizes)
                for (const bool inMemory : {false, true}) {
                    const Reading cut = Read(c.Content, c.Capacity, threads, bytes, inMemory);
                    const std::string where = std::string(c.Name) + ", " + std::to_string(threads) + " threads, pieces of "
                        + std::to_string(bytes) + (inMemory ? ", in memory" : "");
                    ASSERT_EQ(cut.Outcome, whole.Outcome) << where;
                    ASSERT_EQ(cut.RecordsStored, whole.RecordsStored) << where;
                    ASSERT_EQ(cut.Variable, whole.Variable) << where;
                    ASSERT_EQ(cut.Message, whole.Message) << where;
                    ASSERT_EQ(cut.Values, whole.Values) << where;
                    ASSERT_EQ(cut.CounterRow, whole.CounterRow) << where;
                    ASSERT_EQ(cut.CountRow, whole.CountRow) << where;
                }
    }
}

// A file of many rounds of pieces on several threads: every record, and
// the counter on the exact count.
TEST_F(DataFilePieces, ManyRoundsOnThreads)
{
    std::string content;
    for (int r = 1; r <= 20000; ++r)
        content += std::to_string(r) + " " + std::to_string(r % 7) + ".5 -" + std::to_string(r) + "e-2 1\n";
    const Reading reading = Read(content, 20000, 15, 997, false);
    ASSERT_EQ(reading.Outcome, DataComplete);
    ASSERT_EQ(reading.Values.size(), 80000u);
    for (int r = 1; r <= 20000; r += 97) {
        EXPECT_EQ(RecordValue(r, 1), static_cast<float>(r));
        EXPECT_EQ(RecordValue(r, 2), static_cast<float>(r % 7) + 0.5f);
    }
    EXPECT_EQ(reading.CounterRow.substr(63, 13), "Record# 20000");
    EXPECT_EQ(reading.CountRow.substr(0, 19), "20000 records read ");
    EXPECT_EQ(Read(content + "1 2 3 4\n", 20000, 15, 997, false).Outcome, DataStoreFull);
}

::testing::AssertionResult SameReading(const Reading& a, const Reading& b)
{
    if (a.Outcome != b.Outcome || a.RecordsStored != b.RecordsStored || a.Variable != b.Variable
        || a.Message != b.Message)
        return ::testing::AssertionFailure() << "stopped otherwise: " << a.Outcome << " after " << a.RecordsStored
                                             << " records, against " << b.Outcome << " after " << b.RecordsStored;
    for (std::size_t k = 0; k < std::min(a.Values.size(), b.Values.size()); ++k)
        if (a.Values[k] != b.Values[k])
            return ::testing::AssertionFailure() << "value " << k + 1 << " has bits " << a.Values[k] << ", not "
                                                 << b.Values[k];
    if (a.Values.size() != b.Values.size() || a.CounterRow != b.CounterRow || a.CountRow != b.CountRow)
        return ::testing::AssertionFailure() << "the counter shows " << a.CounterRow << ", not " << b.CounterRow;
    return ::testing::AssertionSuccess();
}

// Where the processor has AVX-512's byte permutes, short values are read
// eight at a time; the plain vector unit reads them one by one. Both give
// the same store, refusal and screen, on any number of threads.
class DataFileGroups : public DataFilePieces {
protected:
    void SetUp() override
    {
        DataFilePieces::SetUp();
        if (!ByteVectorsInUse())
            GTEST_SKIP() << "this processor has no AVX-512 byte permutes: the values are read one by one only";
    }
    // The reading eight at a time, checked against the one by one.
    Reading ReadBothWays(const std::string& content, int capacity, int threads, std::size_t pieceBytes, int variables,
                         const std::string& where)
    {
        SetVectorUnitOverride(PlainVectors);
        const Reading byValues = Read(content, capacity, threads, pieceBytes, false, variables);
        SetVectorUnitOverride(-1);
        const Reading byGroups = Read(content, capacity, threads, pieceBytes, false, variables);
        EXPECT_TRUE(SameReading(byGroups, byValues)) << where;
        return byGroups;
    }
};

// A generated text of the forms the groups take or hand on: up to 9 digits
// with a point anywhere or none, a sign or two, now and then an exponent.
std::string ShortText(std::mt19937& random)
{
    std::string text;
    const unsigned sign = random() % 8;
    if (sign < 3)
        text += sign == 0 ? "+" : "-";
    if (sign == 7)
        text += "-+";
    const int digits = static_cast<int>(random() % 10);
    const int point = static_cast<int>(random() % (digits + 3)) - 1; // -1 and digits + 1: none
    for (int k = 0; k <= digits; ++k) {
        if (k == point)
            text += '.';
        if (k < digits)
            text += static_cast<char>('0' + random() % 10);
    }
    if (random() % 16 == 0)
        text += "e" + std::to_string(random() % 5);
    return text;
}

const char* const GroupSeparators[] = {" ", "\n", "\r\n", ",", "  ", "\r", ", "};

// Every value the reference's, bit for bit, whatever its length and point,
// with records of 1 to 22 values across the groups, and separators of more
// than 64 bytes between them now and then.
TEST_F(DataFileGroups, ShortValuesBitForBit)
{
    std::mt19937 random(8);
    for (const int variables : {1, 3, 7, 8, 9, 22}) {
        std::string content;
        std::vector<uint32_t> expected;
        while (expected.size() < static_cast<std::size_t>(600 * variables)) {
            const std::string text = ShortText(random);
            float value = 0.0f;
            if (!DataValueReference(text, value))
                continue;
            expected.push_back(Bits(value));
            content += text + (random() % 50 == 0 ? std::string(70, ' ') : GroupSeparators[random() % 7]);
        }
        const std::string where = std::to_string(variables) + " variables";
        for (const auto& [threads, pieceBytes] : std::vector<std::pair<int, std::size_t>>{{1, 0}, {15, 173}}) {
            const Reading reading = ReadBothWays(content, 600, threads, pieceBytes, variables, where);
            ASSERT_EQ(reading.Outcome, DataComplete) << where;
            EXPECT_EQ(reading.Values, expected) << where << ", " << threads << " threads";
        }
    }
}

// A value the groups do not take, at every place of a group and of a
// record: a refusal at the same record and variable, or the value read.
TEST_F(DataFileGroups, EveryValueTheGroupsLeave)
{
    const std::vector<std::string> texts = {"x", "1-", "..", "-", "+", "1.2.3", "12345678", "1234.5678", "1e3",
                                            ",", "." + std::string(300, '5'), "-.5", "-1234.567"};
    for (const std::string& text : texts)
        for (int place = 0; place < 26; ++place) {
            std::string content;
            for (int k = 0; k < 40; ++k)
                content += k == place ? (text == "," ? "," : text + " ") : std::to_string(k % 10) + ".5 ";
            const std::string where = "\"" + text.substr(0, 12) + "\" as value " + std::to_string(place + 1);
            const Reading reading = ReadBothWays(content, 20, 1, 0, 9, where);
            float value = 0.0f;
            if (text != "," && DataValueReference(text, value)) {
                ASSERT_EQ(reading.Outcome, DataComplete) << where;
                EXPECT_EQ(reading.Values[static_cast<std::size_t>(place)], Bits(value)) << where;
            } else {
                ASSERT_EQ(reading.Outcome, DataBadValue) << where;
                // An empty value after a comma is the one after the comma.
                EXPECT_EQ(reading.Message, BadValueMessage(place / 9, place % 9 + 1)) << where;
            }
        }
}

// Groups that reach the store's last slot, and the capacity stop, for
// every capacity around a group: the same store and the same stop.
TEST_F(DataFileGroups, TheStoresEndAmongTheGroups)
{
    std::string content;
    for (int k = 0; k < 70; ++k)
        content += std::to_string(k) + " ";
    for (const int variables : {1, 3, 8})
        for (int capacity = 1; capacity <= 70 / variables + 1; ++capacity) {
            const std::string where =
                std::to_string(capacity) + " records of " + std::to_string(variables) + " variables";
            const Reading reading = ReadBothWays(content, capacity, 1, 0, variables, where);
            ASSERT_EQ(reading.Outcome, capacity * variables < 70 - (70 % variables) ? DataStoreFull : DataComplete)
                << where;
        }
}

// Pieces of every size from 1 to 140 bytes on 2 threads: each piece's
// windows of 64 bytes end at every place of a value and of its piece.
TEST_F(DataFileGroups, EveryCutAsOneByOne)
{
    std::mt19937 random(64);
    std::string content;
    while (content.size() < 1500)
        content += ShortText(random) + GroupSeparators[random() % 7];
    for (std::size_t pieceBytes = 1; pieceBytes <= 140; ++pieceBytes)
        ReadBothWays(content, 400, 2, pieceBytes, 3, "pieces of " + std::to_string(pieceBytes));
}

} // namespace
