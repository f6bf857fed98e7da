/*
 * Tests the import of CSV text into the table, data file and dictionary that the program loads.
 * The first tests take the steps one by one: splitting rows, making names, classifying cells and
 * converting values. Later ones run whole imports and compare the table, the summary, the codebook
 * or the exact error message. The last group repeats imports of large texts on 1, 2 and 15 threads
 * and demands the same result as on one thread. Most tests go through a few helpers that build
 * options, run an import with its expected verdict and pull a column out of the values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "console/text.h"
#include "data/data_set.h"
#include "data/import.h"
#include "data/import_pieces.h"
#include "platform/platform.h"
#include "tests/common/console_fixture.h"
#include "tests/common/record_fixture.h"

namespace {

// Comparing bits tells 0 from -0, which == does not. The copy through memcpy avoids reading a
// float through a pointer of another type.
uint32_t BitsOf(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The rows of CSV text as the reader gives them, with their lines.
struct ReadRows {
    std::vector<std::vector<std::string>> Rows;
    std::vector<long> Lines;
    std::string Message; // of a broken row
};
// Stops at the first result that is not a row, be it the end of the text or a broken row. The rows
// before a broken one are kept, and Message tells the two ends apart.
ReadRows ReadAll(std::string_view bytes)
{
    ReadRows result;
    CsvInput input = StartCsv(bytes);
    std::vector<std::string> fields;
    long line = 0;
    for (;;) {
        const CsvResult got = ReadCsvRow(input, fields, line, result.Message);
        if (got != CsvRow)
            return result;
        result.Rows.push_back(fields);
        result.Lines.push_back(line);
    }
}

TEST(CsvReading, SeparatorFromTheHeaderLine)
{
    // The separator found most often outside quotes wins: "a,b;c;d\te" has two semicolons against
    // one comma and one tab. In "a,b;c" comma and semicolon tie and the comma is taken, as it is
    // when there is no separator at all. The commas in "x,y,z" stand inside quotes and do not
    // count.
    const struct {
        const char* Line;
        char Separator;
    } cases[] = {
        {"a,b,c,d", ','}, {"a;b;c;d", ';'}, {"a\tb\tc\td", '\t'}, {"a;b;c,d", ';'}, {"\"x,y,z\";b;c;d", ';'},
        {"a,b;c;d\te", ';'}, {"a,b;c", ','}, {"abc", ','}, {"a\tb,c\td", '\t'},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindSeparator(c.Line), c.Separator) << c.Line;
}

TEST(CsvReading, QuotesLineEndsBlankLinesAndTheByteOrderMark)
{
    const ReadRows read = ReadAll("\xEF\xBB\xBF"
                                  "id,\"na,me\",\"say \"\"hi\"\"\",x\r\n"
                                  "\r\n"
                                  "   \n"
                                  "1, two ,\"two\r\nlines\",\r"
                                  "  \"q\" ,,\"\",\"\"\"\"\n"
                                  "last,row,no,end");
    ASSERT_EQ(read.Message, "");
    const std::vector<std::vector<std::string>> rows = {
        {"id", "na,me", "say \"hi\"", "x"},
        {"1", "two", "two\nlines", ""},
        {"q", "", "", "\""},
        {"last", "row", "no", "end"},
    };
    EXPECT_EQ(read.Rows, rows);
    EXPECT_EQ(read.Lines, (std::vector<long>{1, 4, 6, 7}));
}

TEST(CsvReading, TabsSeparateOrSurroundFields)
{
    // In the first text the tab is the separator, so two in a row enclose an empty field. In the
    // second the comma separates, and tabs around a field are trimmed like blanks.
    const ReadRows tsv = ReadAll("a\tb\tc\td\n1\t 2 \t\t4\n");
    EXPECT_EQ(tsv.Rows.at(1), (std::vector<std::string>{"1", "2", "", "4"}));
    const ReadRows csv = ReadAll("a,b,c,d\n1,\t2\t,,4\n");
    EXPECT_EQ(csv.Rows.at(1), (std::vector<std::string>{"1", "2", "", "4"}));
}

TEST(CsvReading, BrokenRowsNameTheirLine)
{
    // An unclosed quote is reported on the line that opened it, not at the end of the text where
    // it is noticed. The strings holding a NUL are built with an explicit length, since a plain C
    // string would end at that byte.
    const struct {
        std::string Bytes;
        const char* Message;
    } cases[] = {
        {"a,b,c,d\n1,\"open,3,4\n5,6,7,8\n", "line 2: a quote is opened and never closed"},
        {"a,b,c,d\n\n1,\"x\"y,3,4\n", "line 3: text after the closing quote of field 2"},
        {std::string("a,b,c,d\n1,2\0,3,4\n", 17), "line 2 holds a NUL byte: not a text file"},
        {std::string("a,b,\"c\0\",d\n", 12), "line 1 holds a NUL byte: not a text file"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadAll(c.Bytes).Message, c.Message) << c.Bytes;
}

TEST(ImportNames, MadeValidAndUnique)
{
    // Names are upper-cased, lose characters such as blanks, points and brackets, and are cut to
    // eight. A header with nothing left gets V and its column number. A repeated name gets a
    // number: the second "age" becomes AGE3, because AGE2 is the name of another header. The
    // header V2 becomes V22, since the second column already took V2.
    const struct {
        std::vector<std::string> Headers;
        std::vector<std::string> Names;
    } cases[] = {
        {{"Survival time (days)", "wt.loss", "ph_ecog", "x1"}, {"SURVIVAL", "WTLOSS", "PH_ECOG", "X1"}},
        {{"ORIGNAME", "origname", "Orig Name", "ORIGNAME"}, {"ORIGNAME", "ORIGNAM2", "ORIGNAM3", "ORIGNAM4"}},
        {{"age", "Age", "AGE2", "age"}, {"AGE", "AGE3", "AGE2", "AGE4"}},
        {{"", "***", "\xC3\xA9t\xC3\xA9", "V2"}, {"V1", "V2", "T", "V22"}},
        {{"a", "b", "c", "d", "e", "f", "g", "h", "i", "", "", "V11"},
         {"A", "B", "C", "D", "E", "F", "G", "H", "I", "V10", "V11", "V112"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ImportNames(c.Headers), c.Names) << c.Headers[0];

    // The number replaces as many final characters as it has digits, so the names stay eight long:
    // the ninth is ABCDEFG9, the tenth ABCDEF10.
    std::vector<std::string> many(12, "ABCDEFGH");
    const std::vector<std::string> names = ImportNames(many);
    EXPECT_EQ(names[1], "ABCDEFG2");
    EXPECT_EQ(names[8], "ABCDEFG9");
    EXPECT_EQ(names[9], "ABCDEF10");
    EXPECT_EQ(names[11], "ABCDEF12");
}

TEST(ImportCells, NumbersTextsAndMissingCells)
{
    // With the decimal comma a point is still accepted, but "1.234,5" with both is text. The
    // missing marks depend on case: NA is one, na is a text. A number beyond single precision has
    // a kind of its own, so it is not mistaken for text, while one too small for it is simply 0.
    const struct {
        const char* Text;
        bool DecimalComma;
        CellKind Kind;
        float Value;
    } cases[] = {
        {"12", false, NumberCell, 12.0f},     {"-1.5e3", false, NumberCell, -1500.0f},
        {".5", false, NumberCell, 0.5f},      {"5.", false, NumberCell, 5.0f},
        {"-.25", false, NumberCell, -0.25f},  {"+2E-1", false, NumberCell, 0.2f},
        {"1,5", true, NumberCell, 1.5f},      {"1,5", false, TextCell, 0},
        {"1.5", true, NumberCell, 1.5f},      {"1.234,5", true, TextCell, 0},
        {"NA", false, MissingCell, 0},        {"NaN", false, MissingCell, 0},
        {".", false, MissingCell, 0},         {"?", false, MissingCell, 0},
        {"", true, MissingCell, 0},           {"na", false, TextCell, 0},
        {"inf", false, TextCell, 0},          {"1e5x", false, TextCell, 0},
        {"1e", false, TextCell, 0},           {"--1", false, TextCell, 0},
        {"1e39", false, TooLargeCell, 0},     {"-3.5e38", false, TooLargeCell, 0},
        {"3.4e38", false, NumberCell, 3.4e38f}, {"1e-60", false, NumberCell, 0.0f},
    };
    for (const auto& c : cases) {
        // None of the cases has the value -7, so a number that was recognised but not stored fails
        // the comparison.
        float value = -7.0f;
        EXPECT_EQ(ClassifyCell(c.Text, c.DecimalComma, value), c.Kind) << c.Text;
        if (c.Kind == NumberCell) {
            EXPECT_EQ(value, c.Value) << c.Text;
        }
    }
}

// The plain number form read in one scan gives ClassifyCell's value and
// NumberHash's hash; where it says the stored value's shortest text has that
// hash, it does.
void ExpectPlainAsClassified(const std::string& text, bool decimalComma)
{
    // A text outside the plain form is no failure here, so callers may pass whatever they
    // generate. Whether the form was rightly refused is checked by the table of cases below.
    PlainNumber plain{};
    if (!ReadPlainNumber(text, decimalComma, plain))
        return;
    float value = -7.0f;
    ASSERT_EQ(ClassifyCell(text, decimalComma, value), NumberCell) << text;
    EXPECT_EQ(BitsOf(plain.Value), BitsOf(value)) << text;
    EXPECT_EQ(PlainHash(plain), NumberHash(text, decimalComma)) << text;
    if (plain.Shortest) {
        EXPECT_EQ(StoredValueHash(plain.Value), PlainHash(plain)) << text;
    }
}

TEST(ImportCells, PlainNumbersReadAsEveryNumberIs)
{
    // The plain form takes up to 15 digits, at most 7 of them after the point, and no exponent.
    // Hence 999999999999999 is plain and 1234567890123456 is not; 0.0000001 is plain and
    // 0.12345678 is not. The comma counts as a point only when it is the decimal sign.
    const struct {
        const char* Text;
        bool DecimalComma, Plain, Shortest;
    } cases[] = {
        {"0", false, true, true},           {"-0", false, true, true},
        {"+0.000", false, true, true},      {"1", false, true, true},
        {"1.0", false, true, true},         {"-1.464", false, true, true},
        {".5", false, true, true},          {"5.", false, true, true},
        {"-.25", false, true, true},        {"1,5", true, true, true},
        {"0,0001", true, true, true},       {"1.5", true, true, true},
        {"0.0000001", false, true, true},   {"9999999", false, true, false},
        {"16777217", false, true, false},   {"999999999999999", false, true, false},
        {"12345678.1234567", false, true, false}, {"0.1", false, true, true},
        {"1,5", false, false, false},       {"1e5", false, false, false},
        {"1.2.3", false, false, false},     {"", false, false, false},
        {".", false, false, false},         {"-", false, false, false},
        {"1234567890123456", false, false, false}, {"0.12345678", false, false, false},
        {" 1", false, false, false},        {"1,5", false, false, false},
        {"1.5,", true, false, false},       {"NA", false, false, false},
    };
    for (const auto& c : cases) {
        PlainNumber plain{};
        EXPECT_EQ(ReadPlainNumber(c.Text, c.DecimalComma, plain), c.Plain) << c.Text;
        if (c.Plain) {
            // Shortest is compared only after a successful read, as a refused text gives it no
            // meaning.
            EXPECT_EQ(plain.Shortest, c.Shortest) << c.Text;
        }
        ExpectPlainAsClassified(c.Text, c.DecimalComma);
    }
    // Every length of digits, point and sign, and in every decade the numbers
    // of 7 digits that single precision can hardly tell apart.
    std::mt19937_64 random(27);
    for (int k = 0; k < 200000; ++k) {
        const int digits = 1 + static_cast<int>(random() % 15);
        std::string text = random() % 3 == 0 ? "-" : "";
        // The position may equal the number of digits, in which case no point is written.
        const int point = static_cast<int>(random() % (digits + 1));
        for (int d = 0; d < digits; ++d) {
            // The point is left out when more than 7 digits would follow it. With 12 digits and
            // the point before the fourth, 9 would follow, so the text stays a whole number and
            // remains within the plain form.
            if (d == point && digits - d <= 7)
                text += '.';
            text += static_cast<char>('0' + random() % 10);
        }
        ExpectPlainAsClassified(text, false);
    }
    // The decade is the power of ten of the first digit. With 1 to 7 significant digits this
    // covers numbers from 0.0000001 up to 15 digits before the point.
    for (int decade = -7; decade <= 14; ++decade)
        for (int significant = 1; significant <= 7; ++significant)
            for (int k = 0; k < 500; ++k) {
                // The digits, the last of them at 10^last.
                std::string digits = std::to_string(1 + random() % 9);
                // The first two rounds fill up with zeros and with nines, the two ends of each
                // range; the other rounds use random digits.
                while (static_cast<int>(digits.size()) < significant)
                    digits += static_cast<char>('0' + (k < 2 ? 9 * k : random() % 10));
                // Decade 2 with the digits 12345 gives last = -2 and the text 123.45. Decade -3
                // with the digits 12 gives last = -4; both digits lie behind the point, so two
                // zeros go before them: 0.0012.
                const int last = decade - significant + 1;
                // More than 7 decimals would not be the plain form.
                if (last < -7)
                    continue;
                const std::string text = last >= 0 ? digits + std::string(last, '0')
                                         : -last < significant
                                             ? digits.substr(0, significant + last) + "." + digits.substr(significant + last)
                                             : "0." + std::string(-last - significant, '0') + digits;
                ExpectPlainAsClassified(text, false);
            }
}

// Values of every kind read back bit for bit: the shortest text is enough.
TEST(ImportValues, EveryValueReadsBackTheSame)
{
    // The edges come first: both zeros, the smallest subnormal 1e-45, the smallest normal number
    // and the largest of both signs. 16777217 has no single-precision value of its own and is
    // already rounded here.
    std::vector<float> values = {0.0f, -0.0f, 0.1f, 1.0f / 3.0f, 16777217.0f, 9999999.0f, 1e-45f, 1.17549435e-38f,
                                 3.40282347e38f, -3.40282347e38f, 123456.789f, 2.5e-10f};
    std::mt19937 random(19);
    while (values.size() < 200000) {
        // Random bit patterns reach all exponents alike, which random numbers from an interval
        // would not. Infinities and NaNs among them are dropped below, as they have no number
        // text.
        const uint32_t bits = static_cast<uint32_t>(random());
        float value = 0.0f;
        std::memcpy(&value, &bits, sizeof value);
        if (std::isfinite(value))
            values.push_back(value);
    }
    for (const float value : values) {
        float back = 0.0f;
        const std::string text = ValueText(value);
        ASSERT_TRUE(SingleFromText(text, back)) << text;
        // The bits are compared so that a lost sign of -0 is noticed.
        ASSERT_EQ(BitsOf(back), BitsOf(value)) << text;
    }
    EXPECT_EQ(ValueText(0.1f), "0.1");
    EXPECT_EQ(ValueText(99.0f), "99");
}

// The default names are the headers most tests use, so a test names only the options it is about.
ImportOptions Keys(const std::string& time = "time", const std::string& status = "status")
{
    ImportOptions options;
    options.Time = time;
    options.Status = status;
    return options;
}

// The verdict tells a fault in the data from a misuse of the options, and refused is the usual
// expectation. The message is returned even if the verdict is wrong, so the caller's comparison
// shows what was said.
std::string ImportError(const std::string& csv, const ImportOptions& options,
                        ImportVerdict verdict = ImportRefused)
{
    ImportedTable table;
    std::string message;
    EXPECT_EQ(ImportTable(csv, options, table, message), verdict) << csv.substr(0, 200);
    return message;
}
std::string ImportError(const std::string& csv, const std::string& time = "time",
                        const std::string& status = "status")
{
    return ImportError(csv, Keys(time, status));
}

TEST(ImportTable, ErrorsNameTheirCause)
{
    // Two key columns and c3 to c201 make 201 columns, one more than allowed.
    std::string wide = "time,status";
    for (int c = 3; c <= 201; ++c)
        wide += ",c" + std::to_string(c);
    std::string tall = "time,status,a,b\n";
    for (int r = 0; r <= MaxRecords; ++r)
        tall += "1,1,2,3\n";
    const struct {
        std::string Csv;
        std::string Time, Status;
        std::string Message;
    } cases[] = {
        {"", "time", "status", "the file is empty: it has no header row"},
        {"\xFF\xFEt\0i\0", "time", "status", "the file is UTF-16 text; save it as UTF-8"},
        {"time,status,a\n1,1,2\n", "time", "status",
         "the header row (line 1) has 3 columns; riskfit takes 4 to 200"},
        {wide + "\n", "time", "status", "the header row (line 1) has 201 columns; riskfit takes 4 to 200"},
        {"time,status,a,b\n1,1,2,3\n\n4,5,6\n", "time", "status", "line 4 has 3 fields, the header row 4"},
        {"time,status,a,b\n1,1,2,3\n4,5,6,7,8\n", "time", "status", "line 3 has 5 fields, the header row 4"},
        {"time,status,a,b\n1,1,2,3\n", "days", "status",
         "--time days names no column; the variables are TIME STATUS A B"},
        {"time,status,a,b\n1,1,2,3\n", "time", "nothing",
         "--status nothing names no column; the variables are TIME STATUS A B"},
        {"time,x,x,b\n1,1,2,3\n", "time", "x", "--status x: several columns have that header; give the variable name"},
        {"time,status,a,b\n1,1,2,3\n", "time", "TIME", "--time and --status name the same column, TIME"},
        {"time,status,a,b\n1,1,2,3\n2,1,x,3\n3,1,4,5\n", "time", "status",
         "line 3, column 3 (A): \"x\" in a column of numbers"},
        {"time,status,a,b\n1,1,x,3\n2,1,y,3\n3,1,4,5\n", "time", "status",
         "line 4, column 3 (A): \"4\" in a column of text"},
        {"time,status,a,b\n1,1,2,3\n2,1,2,1e40\n", "time", "status",
         "line 3, column 4 (B): 1e40 is too large for single precision"},
        {"time,status,a,b\nlong,1,2,3\nshort,1,2,3\n", "time", "status",
         "line 2, column 1 (TIME): the survival times must be numbers, not \"long\""},
        {"time,status,a,b\n1,1,2,3\n-0.5,1,2,3\n", "time", "status",
         "line 3, column 1 (TIME): the survival time -0.5 is negative"},
        {"time,status,a,b\n1,1,9999999,3\n2,1,NA,3\n", "time", "status",
         "column 3 (A) has missing cells and values up to 9999999: no missing-value code of 9, 99, ... 9999999 "
         "lies above them"},
        {"time,status,a,b\n,1,2,3\n2,,2,3\n", "time", "status", "no row has both a time and a status"},
        {tall, "time", "status", "more than 16000 records (line 16002); --max-records N imports up to N"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ImportError(c.Csv, c.Time, c.Status), c.Message) << c.Csv.substr(0, 80);
}

// A failed import is recorded with its message but does not stop the caller, which then works on
// whatever table was left. Callers that index the table further rely on the import having
// succeeded.
ImportedTable Imported(const std::string& csv, const ImportOptions& options)
{
    ImportedTable table;
    std::string message;
    EXPECT_EQ(ImportTable(csv, options, table, message), ImportDone) << message;
    return table;
}
ImportedTable Imported(const std::string& csv, const std::string& time = "time",
                       const std::string& status = "status")
{
    return Imported(csv, Keys(time, status));
}

// The values lie record after record, so one column is found in steps of the column count: column
// 2 of 4 is at 2, 6, 10 and so on.
std::vector<float> Column(const ImportedTable& table, int c)
{
    std::vector<float> values;
    for (std::size_t k = static_cast<std::size_t>(c); k < table.Values.size(); k += table.Columns.size())
        values.push_back(table.Values[k]);
    return values;
}

// --max-records N moves the cap both ways: up for registry data, down to N.
TEST(ImportTable, MaxRecordsSetsTheCap)
{
    const auto rows = [](int n) {
        std::string csv = "time,status,a,b\n";
        for (int r = 1; r <= n; ++r)
            csv += std::to_string(r) + ",1,2,3\n";
        return csv;
    };
    const struct {
        int Option, Rows;
        bool Imported;
        const char* Message;
    } cases[] = {
        {40000, 40000, true, ""},
        {40000, 40001, false, "more than 40000 records (line 40002)"},
        {3, 3, true, ""},
        {3, 4, false, "more than 3 records (line 5)"},
    };
    for (const auto& c : cases) {
        // The cap is not part of the import options. This object puts it in force for the scope,
        // so it has to stand before the import.
        const MaxRecordsInForce option(c.Option);
        ImportedTable table;
        std::string message;
        EXPECT_EQ(ImportTable(rows(c.Rows), Keys(), table, message) == ImportDone, c.Imported) << c.Rows;
        EXPECT_EQ(message, c.Message);
        if (c.Imported) {
            EXPECT_EQ(table.RecordCount, c.Rows);
            // riskfit takes the data only with the same cap.
            EXPECT_NE(ImportSummary(table, "x.csv", "X").find("Start riskfit --max-records " +
                                                               std::to_string(c.Option) + " in this folder"),
                      std::string::npos);
        }
    }
}

TEST(ImportTable, MissingCellsTakeTheCodeAboveEveryValue)
{
    // The code is the smallest of 9, 99, 999 and so on above every stored value. 8.9999999 is
    // stored as 9 and therefore needs 99, while 8.99 still takes 9. A column without missing cells
    // has code 0, but is said to look coded when its largest value has only nines before the
    // point, as 99.5 has. 9999999.4 is stored as 9999999 and looks coded; 9999999.5 rounds to
    // 10000000 and does not.
    const struct {
        const char* Cells; // of column a, one a row
        float Code;
        bool LooksCoded;
    } cases[] = {
        {"1 2 NA", 9.0f, false},          {"9 NA", 99.0f, false},        {"8.9999999 NA", 99.0f, false},
        {"8.99 NA", 9.0f, false},         {"-5 . -7", 9.0f, false},      {"? NA", 9.0f, false},
        {"9999998 NA", 9999999.0f, false}, {"1 99", 0.0f, true},          {"1 99.5", 0.0f, true},
        {"1 100", 0.0f, false},           {"-9 -99", 0.0f, false},       {"9999999.4 1", 0.0f, true}, {"9999999.5 1", 0.0f, false},
    };
    for (const auto& c : cases) {
        std::string csv = "time,status,a,b\n";
        std::string cells = c.Cells;
        // Splits the cells at blanks, one row for each. At the last cell end is set to the length,
        // so the next start lies behind it and the loop ends.
        for (std::size_t at = 0, end = 0; at < cells.size(); at = end + 1) {
            end = cells.find(' ', at);
            if (end == std::string::npos)
                end = cells.size();
            csv += "1,1," + cells.substr(at, end - at) + ",3\n";
        }
        const ImportedTable table = Imported(csv);
        EXPECT_EQ(table.Columns.at(2).MissingCode, c.Code) << c.Cells;
        EXPECT_EQ(table.Columns.at(2).LooksCoded, c.LooksCoded) << c.Cells;
        if (c.Code > 0.0f) {
            // Missing cells hold the code itself, hence "less or equal".
            for (const float value : Column(table, 2))
                EXPECT_LE(value, c.Code) << c.Cells;
        }
    }
    // The key variables are never named as looking coded.
    ImportOptions nine = Keys();
    // Without an event value a status of 9 would be refused before the columns could be looked at.
    nine.Event = "9";
    const ImportedTable keys = Imported("time,status,a,b\n99,9,1,2\n", nine);
    EXPECT_FALSE(keys.Columns[0].LooksCoded);
    EXPECT_FALSE(keys.Columns[1].LooksCoded);
}

TEST(ImportTable, TextsAreCodedInTheOrderOfTheirBytes)
{
    // Byte order puts B before a, a before b, and the two-byte letter last, giving the codes 1 to
    // 4. The rows b, B, a become 3, 1, 2, and NA takes 9, the first code above 4.
    const ImportedTable table =
        Imported("time,status,group,b\n1,1,b,1\n2,1,B,1\n3,1,a,1\n4,1,\xC3\xA9,1\n5,1,NA,1\n6,1,a,1\n7,,zzz,1\n");
    const ImportColumn& group = table.Columns[2];
    EXPECT_TRUE(group.Categorical);
    // The row without a status is left out, and its text with it.
    EXPECT_EQ(group.Categories, (std::vector<std::string>{"B", "a", "b", "\xC3\xA9"}));
    EXPECT_EQ(Column(table, 2), (std::vector<float>{3, 1, 2, 4, 9, 2}));
    EXPECT_EQ(group.MissingCode, 9.0f);
    EXPECT_EQ(table.LeftOutLines, std::vector<long>{8});

}

// The status is written 1 for an event and 0 otherwise; only 0 and 1 are
// taken without --event, which names the event's value.
TEST(ImportEvents, StatusColumnsAsEvents)
{
    const auto csv = [](const std::vector<std::string>& statuses) {
        std::string text = "time,status,a,b\n";
        for (std::size_t r = 0; r < statuses.size(); ++r)
            text += std::to_string(r + 1) + "," + statuses[r] + ",1,2\n";
        return text;
    };
    // Numbers are matched by value, so 2, 2.0 and the event 2.00 are the same, but texts must
    // match in case: Dead is not dead. A row whose status is missing is left out, which is why
    // five statuses give four written values. The refusal lists ten values at most and counts the
    // rest, here 2 of 12.
    const struct {
        std::vector<std::string> Statuses;
        std::string Event;
        std::vector<float> Written; // empty when refused
        std::string Message;        // of the refusal
    } cases[] = {
        {{"0", "1", "1", "0"}, "", {0, 1, 1, 0}, ""},
        {{"1", "2", "2.0", "1"}, "",
         {},
         "the status column 2 (STATUS) holds 1 (2 records), 2 (2 records): give the value that marks an event with "
         "--event VALUE"},
        {{"1", "2", "2.0", "1"}, "2", {0, 1, 1, 0}, ""},
        {{"1", "2", "2.0", "1"}, "2.00", {0, 1, 1, 0}, ""},
        {{"1", "2", "2", "1"}, "1", {1, 0, 0, 1}, ""},
        {{"0", "1", "2", "2", "NA"}, "2", {0, 0, 1, 1}, ""},
        {{"0", "1", "2"}, "",
         {},
         "the status column 2 (STATUS) holds 0 (1 record), 1 (1 record), 2 (1 record): give the value that marks "
         "an event with --event VALUE"},
        {{"alive", "dead", "dead"}, "dead", {0, 1, 1}, ""},
        {{"alive", "dead"}, "",
         {},
         "the status column 2 (STATUS) holds alive (1 record), dead (1 record): give the value that marks an event "
         "with --event VALUE"},
        {{"alive", "dead"}, "Dead",
         {},
         "--event Dead: no record's status column 2 (STATUS) has that value; its values are alive (1 record), dead "
         "(1 record)"},
        {{"1", "2"}, "3",
         {},
         "--event 3: no record's status column 2 (STATUS) has that value; its values are 1 (1 record), 2 (1 "
         "record)"},
        {{"1", "2"}, "two", {}, "--event two: no record's status column 2 (STATUS) has that value; its values are 1 (1 "
                                "record), 2 (1 record)"},
        {{"0", "0"}, "", {0, 0}, ""},
        {{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}, "",
         {},
         "the status column 2 (STATUS) holds 1 (1 record), 2 (1 record), 3 (1 record), 4 (1 record), 5 (1 record), "
         "6 (1 record), 7 (1 record), 8 (1 record), 9 (1 record), 10 (1 record) and 2 more: give the value that "
         "marks an event with --event VALUE"},
    };
    for (const auto& c : cases) {
        ImportOptions options = Keys();
        options.Event = c.Event;
        // An empty Written marks a case that must be refused.
        if (c.Written.empty()) {
            EXPECT_EQ(ImportError(csv(c.Statuses), options), c.Message) << c.Statuses[0] << " " << c.Event;
            continue;
        }
        const ImportedTable table = Imported(csv(c.Statuses), options);
        EXPECT_EQ(Column(table, 1), c.Written) << c.Statuses[0] << " " << c.Event;
        EXPECT_FALSE(table.Columns[1].Categorical);
        long events = 0;
        for (const float value : c.Written)
            events += value == 1.0f;
        EXPECT_EQ(table.Events, events);
    }
    // The table of the status's values, in the summary and the codebook.
    ImportOptions dead = Keys();
    dead.Event = "dead";
    const ImportedTable table = Imported(csv({"dead", "alive", "dead"}), dead);
    // The values are listed in order and not as met: dead comes first in the data, alive first in
    // the table.
    ASSERT_EQ(table.StatusValues.size(), 2u);
    EXPECT_EQ(table.StatusValues[0].Text, "alive");
    EXPECT_EQ(table.StatusValues[0].Count, 1);
    EXPECT_FALSE(table.StatusValues[0].Event);
    EXPECT_EQ(table.StatusValues[1].Text, "dead");
    EXPECT_EQ(table.StatusValues[1].Count, 2);
    EXPECT_TRUE(table.StatusValues[1].Event);
    for (const std::string& text : {ImportSummary(table, "x.csv", "X"), ImportCodebook(table, "x.csv", "X")})
        EXPECT_NE(text.find("Status STATUS: the event dead is written as 1, every other value as 0.\n"
                            "In riskfit, answer 1 at \"Value for Response?\".\n"
                            "  value                           records  written\n"
                            "  alive                                 1  0 censored\n"
                            "  dead                                  2  1 event\n"),
                  std::string::npos)
            << text;
    const ImportedTable none = Imported(csv({"0", "0"}));
    EXPECT_NE(ImportSummary(none, "x.csv", "X").find("Warning: no record has an event; every record is censored.\n"),
              std::string::npos);
}

std::vector<std::string> NamesOf(const ImportedTable& table)
{
    std::vector<std::string> names;
    for (const ImportColumn& column : table.Columns)
        names.push_back(column.Name);
    return names;
}

// --columns keeps the named columns in their order, the key columns after
// them when not named; --drop leaves the named ones out.
TEST(ImportColumns, KeptInTheirOrderOrDropped)
{
    // The quoted header holds a comma and becomes the variable AB. Options may give either the
    // header "a,b" or the variable name, in upper or lower case.
    const std::string csv = "time,status,\"a,b\",c,d,e\n1,1,2,3,4,5\n2,0,6,7,8,9\n";
    const struct {
        std::vector<std::string> Columns, Drop;
        std::vector<std::string> Names;
        std::vector<float> FirstRecord;
    } cases[] = {
        {{"e", "AB", "c", "status"}, {}, {"E", "AB", "C", "STATUS", "TIME"}, {5, 2, 3, 1, 1}},
        {{"a,b", "D", "time", "c"}, {}, {"AB", "D", "TIME", "C", "STATUS"}, {2, 4, 1, 3, 1}},
        {{}, {"AB"}, {"TIME", "STATUS", "C", "D", "E"}, {1, 1, 3, 4, 5}},
        {{}, {"c", "e"}, {"TIME", "STATUS", "AB", "D"}, {1, 1, 2, 4}},
    };
    for (const auto& c : cases) {
        ImportOptions options = Keys();
        options.Columns = c.Columns;
        options.Drop = c.Drop;
        const ImportedTable table = Imported(csv, options);
        EXPECT_EQ(NamesOf(table), c.Names);
        // The values of the first record come first, one for each kept column.
        EXPECT_EQ(std::vector<float>(table.Values.begin(), table.Values.begin() + c.Names.size()), c.FirstRecord);
        // The key columns' indexes refer to the kept columns, not to those of the CSV text.
        EXPECT_EQ(table.Columns[table.TimeColumn].Name, "TIME");
        EXPECT_EQ(table.Columns[table.StatusColumn].Name, "STATUS");
    }
    // Names that are none, twice or the key columns are the user's error.
    const struct {
        std::vector<std::string> Columns, Drop;
        std::string Message;
    } misused[] = {
        {{"a", "nope"}, {}, "--columns a names no column; the variables are TIME STATUS AB C D E"},
        {{"c", "nope"}, {}, "--columns nope names no column; the variables are TIME STATUS AB C D E"},
        {{}, {"x"}, "--drop x names no column; the variables are TIME STATUS AB C D E"},
        {{"c", "C"}, {}, "--columns names C twice"},
        {{}, {"status"}, "--drop STATUS: the status column is always kept"},
        {{}, {"TIME"}, "--drop TIME: the time column is always kept"},
        {{"c"}, {"d"}, "--columns and --drop exclude each other"},
    };
    for (const auto& c : misused) {
        ImportOptions options = Keys();
        options.Columns = c.Columns;
        options.Drop = c.Drop;
        EXPECT_EQ(ImportError(csv, options, ImportMisused), c.Message);
    }
    ImportOptions few = Keys();
    few.Columns = {"c"};
    // One chosen column and the two keys make three. This is a refusal and not a misuse, because
    // the options are well formed and only the result is too narrow.
    EXPECT_EQ(ImportError(csv, few), "3 columns would be written; riskfit takes 4 to 200");
}

// The 200 columns are counted among those kept.
TEST(ImportColumns, TheLimitCountsWhatIsKept)
{
    std::string csv = "time,status";
    for (int c = 3; c <= 250; ++c)
        csv += ",c" + std::to_string(c);
    csv += "\n1,1";
    for (int c = 3; c <= 250; ++c)
        csv += "," + std::to_string(c);
    csv += "\n";
    ImportOptions options = Keys();
    // Dropping c3 to c50 takes 48 of the 250 columns and leaves 202. With c51 and c52 gone as
    // well, exactly 200 remain.
    for (int c = 3; c <= 50; ++c)
        options.Drop.push_back("c" + std::to_string(c));
    EXPECT_EQ(ImportError(csv, options), "202 columns would be written; riskfit takes 4 to 200");
    options.Drop.push_back("c51");
    options.Drop.push_back("c52");
    EXPECT_EQ(Imported(csv, options).Columns.size(), 200u);
    ImportOptions chosen = Keys();
    // Two named columns and the two keys make the smallest table allowed, taken from a text that
    // is itself too wide.
    chosen.Columns = {"c250", "c3"};
    EXPECT_EQ(NamesOf(Imported(csv, chosen)), (std::vector<std::string>{"C250", "C3", "TIME", "STATUS"}));
}

// A first column with an empty header that numbers or names the rows, as
// R's write.csv and pandas write them, is named with the advice to drop it.
TEST(ImportColumns, RowNameColumnsAreNamed)
{
    // Counting from 1, counting from 0 and distinct texts are all taken as row names. A missing
    // cell, a repeated number or text, a count starting at 2 or a header of its own rules it out.
    const struct {
        std::string Csv;
        bool RowNames;
    } cases[] = {
        {"\"\",\"time\",\"status\",\"age\"\n\"1\",306,1,74\n\"2\",455,1,68\n\"3\",1010,0,56\n", true}, // R
        {",time,status,age\n0,306,1,74\n1,455,1,68\n2,1010,0,56\n", true},                            // pandas
        {"\"\",\"time\",\"status\",\"age\"\n\"Mazda RX4\",1,1,2\n\"Datsun 710\",2,0,3\n", true},     // R, named rows
        {",time,status,age\n0,306,1,74\n1,455,1,68\n,1010,0,56\n", false},
        {",time,status,age\n1,306,1,74\n1,455,1,68\n", false},
        {",time,status,age\n2,306,1,74\n3,455,1,68\n", false},
        {",time,status,age\na,306,1,74\na,455,1,68\n", false},
        {"id,time,status,age\n1,306,1,74\n2,455,1,68\n", false},
    };
    for (const auto& c : cases) {
        const ImportedTable table = Imported(c.Csv);
        EXPECT_EQ(table.RowNameColumn, c.RowNames ? "V1" : "") << c.Csv;
        std::string summary = ImportSummary(table, "x.csv", "X");
        // The summary breaks its lines, so line ends are turned into blanks before a whole
        // sentence is searched for.
        std::replace(summary.begin(), summary.end(), '\n', ' ');
        EXPECT_EQ(summary.find("Column 1 (V1) has an empty header and a name for each row, as R's write.csv and "
                               "pandas write the rows' names: it holds no data; leave it out with --drop V1.") !=
                      std::string::npos,
                  c.RowNames)
            << summary;
        ImportOptions dropped = Keys();
        dropped.Drop = {"V1"};
        if (c.RowNames) {
            // Only three columns remain without V1. The refusal shows that the advised name is
            // accepted and really removes the column.
            EXPECT_EQ(ImportError(c.Csv, dropped), "3 columns would be written; riskfit takes 4 to 200");
        }
    }
    ImportOptions dropped = Keys();
    dropped.Drop = {"V1"};
    const ImportedTable table = Imported(",time,status,age,sex\n0,306,1,74,1\n1,455,1,68,2\n", dropped);
    EXPECT_EQ(table.RowNameColumn, "");
    EXPECT_EQ(NamesOf(table), (std::vector<std::string>{"TIME", "STATUS", "AGE", "SEX"}));
}

// Distinct numbers that single precision stores as one value, and numbers
// other than 0 stored as 0 or subnormal, are named; in the time and the
// status they are refused unless --allow-rounding takes them.
TEST(ImportPrecision, MergesAndLossesNamed)
{
    // Puts the cells into the column under test and harmless values elsewhere. Where the time is
    // not under test it is the row's number, so no merged times can disturb the case.
    const auto csv = [](const char* column, const std::vector<std::string>& cells) {
        std::string text = "time,status,a,b\n";
        for (std::size_t r = 0; r < cells.size(); ++r) {
            const std::string cell = cells[r], count = std::to_string(r + 1);
            text += std::string(column) == "time" ? cell + ",1,1,2\n"
                    : std::string(column) == "status" ? count + "," + cell + ",1,2\n"
                                                      : count + ",1," + cell + ",2\n";
        }
        return text;
    };
    // Merged counts distinct numbers that share a stored value with another, not cells. 16777217
    // is stored as 16777216 and 16777219 as 16777220, which makes 2 although 16777217 occurs
    // twice. Different spellings of one number, such as 1.0 and 10e-1, are no merge. Vanished
    // counts 2e-40 too, since it is subnormal, but not 1e-30.
    const struct {
        const char* Column;
        std::vector<std::string> Cells;
        long Merged, Vanished;
        const char* Refusal; // without --allow-rounding
    } cases[] = {
        {"time", {"1000000001", "1000000003", "5"}, 1, 0,
         "column 1 (TIME): 1000000001 (line 2) and 1000000003 (line 3) are stored as one value in single precision, "
         "1e+09: the fit would see ties the data do not have (--allow-rounding imports them as they are stored)"},
        {"time", {"3", "1e-50", "0"}, 0, 1,
         "column 1 (TIME): 1e-50 (line 3) is stored as 0 in single precision: the fit would see ties the data do not "
         "have (--allow-rounding imports them as they are stored)"},
        {"status", {"1", "1.00000001", "0"}, 1, 0,
         "column 2 (STATUS): 1 (line 2) and 1.00000001 (line 3) are stored as one value in single precision, 1: the "
         "fit would see events the data do not have (--allow-rounding imports them as they are stored)"},
        {"a", {"16777216", "16777217", "16777217", "16777218", "16777219", "16777220"}, 2, 0, ""},
        {"a", {"1e-50", "2e-40", "1e-30"}, 0, 2, ""},
        {"a", {"0.1", "0.100000001490116119384765625", "0.1000000015"}, 2, 0, ""},
        {"a", {"1", "1.0", "1.00", "+1", "10e-1", "0.1e1", "-0", "0", "0.000"}, 0, 0, ""},
        {"a", {"0.123456789012345", "3.14159265358979", "2.718281828459045"}, 0, 0, ""},
    };
    for (const auto& c : cases) {
        const std::string text = csv(c.Column, c.Cells);
        // Only cases in a key column have a refusal. With rounding allowed they must import as
        // well, and the losses are still counted.
        if (*c.Refusal != '\0') {
            EXPECT_EQ(ImportError(text), c.Refusal) << text;
        }
        ImportOptions allowed = Keys();
        allowed.AllowRounding = true;
        const ImportedTable table = Imported(text, allowed);
        const int column = std::string(c.Column) == "time" ? 0 : std::string(c.Column) == "status" ? 1 : 2;
        const PrecisionLoss& loss = table.Columns[column].Loss;
        EXPECT_EQ(loss.Merged, c.Merged) << text;
        EXPECT_EQ(loss.Vanished, c.Vanished) << text;
        const std::string summary = ImportSummary(table, "x.csv", "X");
        EXPECT_EQ(summary.find("single precision stores") != std::string::npos, c.Merged + c.Vanished > 0) << summary;
    }
    // The ids of a registry: the first example, with both texts and the value.
    const ImportedTable ids = Imported(csv("a", {"16777217", "16777216", "7"}));
    for (const std::string& text : {ImportSummary(ids, "x.csv", "X"), ImportCodebook(ids, "x.csv", "X")})
        EXPECT_NE(text.find("Distinct numbers that single precision stores as the value of another:\n"
                            "  A: 1 number, the first 16777217 (line 2) and 16777216 (line 3), both 16777216\n"),
                  std::string::npos)
            << text;
    const ImportedTable tiny = Imported(csv("a", {"1e-50", "1"}));
    EXPECT_NE(ImportSummary(tiny, "x.csv", "X")
                  .find("Numbers other than 0 that single precision stores as 0 or subnormal:\n"
                        "  A: 1 cell, the first 1e-50 (line 2) as 0\n"),
              std::string::npos);
}

// ISO dates are days since 1970-01-01, as R's as.Date counts them
// (tools/import_reference.R wrote the fixture).
TEST(ImportDates, DaysAsRCountsThem)
{
    std::ifstream in(std::string(RISKFIT_SOURCE_DIR) + "/tests/data/fixtures/import_dates.case");
    std::string date;
    long days = 0;
    std::string csv = "time,status,plain,pandas\n";
    std::vector<float> expected;
    // Each line of the fixture is a date and its day number; the loop ends at the first pair that
    // cannot be read.
    while (in >> date >> days) {
        long read = 0;
        ASSERT_TRUE(DaysOfDate(date, read)) << date;
        EXPECT_EQ(read, days) << date;
        // A time of 00:00:00 adds nothing to a date, so the last column must give the same days as
        // the one before it.
        csv += "1,1," + date + "," + date + " 00:00:00\n";
        expected.push_back(static_cast<float>(days));
    }
    // Without the fixture the loop would not run once and the comparisons below would agree on
    // nothing; this stops the test instead.
    ASSERT_GT(expected.size(), 300u);
    const ImportedTable table = Imported(csv);
    EXPECT_EQ(Column(table, 2), expected);
    EXPECT_EQ(Column(table, 3), expected);
    EXPECT_TRUE(table.Columns[2].Dates);
    EXPECT_FALSE(table.Columns[2].Categorical);
    // The form looks only at the shape, while the conversion also asks the calendar. 2023-02-30
    // has the form of a date but is none, and 1900 was no leap year. One-digit months, slashes, a
    // T or a leading blank already fail the form.
    const struct {
        const char* Text;
        DateForm Form;
        bool Date;
    } forms[] = {
        {"2023-02-28", PlainDate, true},          {"2024-02-29", PlainDate, true},
        {"2023-02-29", PlainDate, false},         {"2023-02-30", PlainDate, false},
        {"1900-02-29", PlainDate, false},         {"2023-13-01", PlainDate, false},
        {"2023-00-10", PlainDate, false},         {"2023-04-31", PlainDate, false},
        {"2023-01-05 00:00:00", PlainDate, true}, {"2023-01-05 12:30:00", DateTimeOfDay, false},
        {"2023-1-05", NoDate, false},             {"23-01-05", NoDate, false},
        {"2023/01/05", NoDate, false},            {"2023-01-05T00:00:00", NoDate, false},
        {"2023-01-05 00:00", NoDate, false},      {" 2023-01-05", NoDate, false},
    };
    for (const auto& f : forms) {
        long read = 0;
        EXPECT_EQ(FormOfDate(f.Text), f.Form) << f.Text;
        EXPECT_EQ(DaysOfDate(f.Text, read), f.Date) << f.Text;
    }
}

TEST(ImportDates, ColumnsOfDatesAndDateTimes)
{
    // Missing cells take a code above the days; a time of day keeps texts.
    const ImportedTable table = Imported("time,status,when,stamp\n1,1,1969-12-31,2020-01-01 10:00:00\n"
                                         "2,1,NA,2020-01-01 00:00:00\n3,0,2000-01-01,NA\n");
    // The day before 1970 is -1. The missing cell gets 99999, because 9999 is not above 10957.
    EXPECT_EQ(Column(table, 2), (std::vector<float>{-1, 99999, 10957}));
    EXPECT_TRUE(table.Columns[3].Categorical);
    EXPECT_TRUE(table.Columns[3].DateTimes);
    const std::string summary = ImportSummary(table, "x.csv", "X");
    EXPECT_NE(summary.find("Dates written as days since 1970-01-01 (before it negative): WHEN.\n"), std::string::npos)
        << summary;
    EXPECT_NE(summary.find("Date-times with a time of day other than 00:00:00, not converted (left as text):\n"
                           "  STAMP.\n"),
              std::string::npos)
        << summary;
    // A day that is not in the calendar is an error in a column of dates; it does not turn the
    // column into text.
    EXPECT_EQ(ImportError("time,status,when,b\n1,1,2023-02-28,1\n2,1,2023-02-30,1\n"),
              "line 3, column 3 (WHEN): \"2023-02-30\" is no date of the calendar");
    // A date as the time is its days, which riskfit refuses below 0.
    EXPECT_EQ(Column(Imported("time,status,a,b\n1970-01-11,1,1,1\n"), 0), std::vector<float>{10});
    // The message gives both the date as written and its day number, since the minus sign appears
    // only in the second.
    EXPECT_EQ(ImportError("time,status,a,b\n1970-01-11,1,1,1\n1969-12-01,1,1,1\n"),
              "line 3, column 1 (TIME): the survival time 1969-12-01 is negative, -31 days since 1970-01-01");
    // A column of texts of which some are dates stays a text column.
    EXPECT_TRUE(Imported("time,status,when,b\n1,1,2023-02-28,1\n2,1,soon,1\n").Columns[2].Categorical);
}

// --time-between makes the time the days from one date to another.
TEST(ImportDates, TimeBetweenTwoDates)
{
    // From 1 January to 1 March 2020 are 31 + 29 = 60 days. Equal dates give 0, which is a valid
    // time. The rows with ids 3 and 4 lack one of the dates, so they have no time and are left
    // out.
    const std::string csv = "id,start,end,status\n1,2020-01-01,2020-03-01,1\n2,2019-12-31,2020-01-01,0\n"
                            "3,,2020-01-01,1\n4,2020-01-01,NA,1\n5,2020-02-01,2020-02-01,1\n";
    ImportOptions options = Keys("", "status");
    options.Time = "days";
    options.TimeStart = "start";
    options.TimeEnd = "END";
    const ImportedTable table = Imported(csv, options);
    EXPECT_EQ(NamesOf(table), (std::vector<std::string>{"ID", "START", "END", "STATUS", "DAYS"}));
    // The computed time is added behind the columns of the text, at index 4, and both dates stay
    // as columns of their own.
    EXPECT_EQ(table.TimeColumn, 4);
    EXPECT_EQ(Column(table, 4), (std::vector<float>{60, 1, 0}));
    EXPECT_EQ(Column(table, 1), (std::vector<float>{18262, 18261, 18293}));
    EXPECT_EQ(table.LeftOutLines, (std::vector<long>{4, 5}));
    EXPECT_NE(ImportSummary(table, "x.csv", "X").find("The survival time DAYS is the days from START to END.\n"),
              std::string::npos);
    // The dates themselves may be left out, and the time's name is TIME
    // unless --time gives one.
    ImportOptions dropped = options;
    dropped.Time = "TIME";
    dropped.Drop = {"start", "end"};
    // Dropping both dates leaves ID, STATUS and the time, one fewer than needed.
    EXPECT_EQ(ImportError(csv, dropped), "3 columns would be written; riskfit takes 4 to 200");
    dropped.Drop = {"end"};
    EXPECT_EQ(NamesOf(Imported(csv, dropped)), (std::vector<std::string>{"ID", "START", "STATUS", "TIME"}));

    ImportOptions taken = options;
    // Names are compared after upper-casing, so Id would give a second variable ID.
    taken.Time = "Id";
    EXPECT_EQ(ImportError(csv, taken, ImportMisused), "--time Id: another column is named ID");
    // Such a pair is reported with both dates instead of as a negative time, which would not show
    // where it came from.
    EXPECT_EQ(ImportError("id,start,end,status\n1,2020-01-01,2020-03-01,1\n2,2020-01-02,2020-01-01,1\n", options),
              "line 3: the end END 2020-01-01 comes before the start START 2020-01-02");
    EXPECT_EQ(ImportError("id,start,end,status\n1,2020-01-01,later,1\n", options),
              "line 2, column 3 (END): the survival times must be computed from dates or numbers, not \"later\"");
}

// The codebook's answers that make a text column a design variable of one
// category per text; 9 categories at most, one of them the missing code's.
TEST(ImportCodebook, DesignAnswersForTextColumns)
{
    const auto csv = [](int texts, bool missing) {
        std::string text = "time,status,group,b\n";
        // Each row has a text of its own, a, b, c and so on, so the number of rows is the number
        // of categories.
        for (int t = 0; t < texts; ++t)
            text += std::to_string(t + 1) + ",1," + std::string(1, static_cast<char>('a' + t)) + ",1\n";
        if (missing)
            text += "99,1,NA,1\n";
        return text;
    };
    // There is one cut point fewer than categories: two texts coded 1 and 2 are split at 1.
    // Missing cells use a category too, so 8 texts with them fill the 9 allowed, and 9 texts with
    // them are one too many.
    const struct {
        int Texts;
        bool Missing;
        const char* Answer; // empty when the column has too many texts
    } cases[] = {
        {2, false, "answer GROUP, 2 categories, the cut point 1 and coding 1 (baseline)."},
        {9, false, "answer GROUP, 9 categories, the cut points 1, 2, 3, 4, 5, 6, 7, 8 and coding 1 (baseline)."},
        {8, true, "answer GROUP, 9 categories, the cut points 1, 2, 3, 4, 5, 6, 7, 8 and coding 1 (baseline), then at "
                  "\"7 - Define missing values\" GROUP and Y for 9 (the missing code's category leaves the fit)."},
        {10, false, ""},
        {9, true, ""},
    };
    for (const auto& c : cases) {
        const ImportedTable table = Imported(csv(c.Texts, c.Missing));
        std::string codebook = ImportCodebook(table, "x.csv", "X");
        std::string summary = ImportSummary(table, "x.csv", "X");
        std::replace(codebook.begin(), codebook.end(), '\n', ' ');
        std::replace(summary.begin(), summary.end(), '\n', ' ');
        const bool fits = *c.Answer != '\0';
        // Where the texts do not fit, the shorter search string makes sure that no answer for
        // GROUP is given at all.
        EXPECT_EQ(codebook.find(fits ? c.Answer : "answer GROUP,") != std::string::npos, fits) << codebook;
        // The three blanks before GROUP are the replaced line end and the indentation of the next
        // line.
        const std::string tooMany = "More texts than a design variable takes (9 categories, one of them for the "
                                    "missing code where cells are missing):   GROUP (" +
                                    std::to_string(c.Texts) + " texts" + (c.Missing ? " and missing cells)." : ").");
        for (const std::string& text : {codebook, summary})
            EXPECT_EQ(text.find(tooMany) != std::string::npos, !fits) << text;
        EXPECT_EQ(codebook.find("GROUP has more texts than a design variable takes: merge texts, or fit it "
                                "otherwise.") != std::string::npos,
                  !fits);
    }
}

TEST(ImportTable, SemicolonsTakeTheDecimalComma)
{
    // "1,5" and "1.5" are both numbers here, and the comma in the quoted note stays part of the
    // text. The notes are coded 1 and 2 in their order.
    const ImportedTable table = Imported("time;status;dose;note\r\n1,5;1;0,25;\"a, b\"\r\n2;0;1.5;c\r\n");
    EXPECT_EQ(table.Separator, ';');
    EXPECT_EQ(table.Values, (std::vector<float>{1.5f, 1, 0.25f, 1, 2, 0, 1.5f, 2}));
    EXPECT_EQ(table.Columns[3].Categories, (std::vector<std::string>{"a, b", "c"}));
    // With commas as separators a comma is never a decimal one.
    EXPECT_EQ(ImportError("time,status,a,b\n1,1,\"1,5\",2\n2,1,3,4\n"),
              "line 2, column 3 (A): \"1,5\" in a column of numbers");
}

TEST(ImportTable, KeyNamesMatchTheHeaderFirst)
{
    // The wanted time is the second column, although the first is called TIME. It is found by its
    // full header and also by its variable name TIMEDAYS; "status" matches the header Status
    // without regard to case.
    const ImportedTable table = Imported("TIME,time (days),Status,x\n1,2,1,0\n", "time (days)", "status");
    EXPECT_EQ(table.TimeColumn, 1);
    EXPECT_EQ(table.StatusColumn, 2);
    EXPECT_EQ(table.Columns[1].Name, "TIMEDAYS");
    EXPECT_EQ(Imported("TIME,time (days),Status,x\n1,2,1,0\n", "TIMEDAYS", "STATUS").TimeColumn, 1);
}

// What the dictionary holds: the names, the key variables and the title;
// the data file reads back through the program's own reader.
TEST(ImportedFiles, DictionaryAndDataLoadAsTheyWereImported)
{
    // The data reader writes its counter to the screen, so there must be one before it runs.
    StartFreshScreen();
    std::string csv = "id,weight,sex,time,status,score\n";
    std::mt19937 random(7);
    // The random numbers may differ between standard libraries. That does no harm, as the values
    // read back are compared with the imported table and not with fixed numbers.
    std::uniform_real_distribution<float> spread(-1e6f, 1e6f);
    for (int r = 1; r <= 300; ++r)
        csv += std::to_string(r) + "," + std::to_string(spread(random) / 7.0f) + "," + (r % 3 ? "f" : "m") + "," +
               std::to_string(r % 50) + "," + std::to_string(r % 2) + "," + (r % 11 ? ValueText(spread(random)) : "NA") +
               "\n";
    const ImportedTable table = Imported(csv);
    std::vector<uint8_t> bytes;
    const std::string title = ImportTitle("folder/" + std::string(100, 'x') + ".csv");
    // Folder and extension are dropped and the title is cut to 80 characters: 14 for "Imported
    // from " and 66 for the name.
    EXPECT_EQ(title, "Imported from " + std::string(66, 'x'));
    ASSERT_TRUE(ImportedDictionary(table, title, bytes));
    DictionaryContents contents;
    const DictionaryVerdict verdict = ParseDictionary(bytes.data(), bytes.size(), contents);
    // Both checks stop the test, since the contents mean nothing if the bytes were not parsed
    // whole.
    ASSERT_TRUE(verdict.IsDictionary);
    ASSERT_EQ(verdict.Damage, nullptr);
    EXPECT_EQ(contents.VariableCount, 6);
    for (int v = 1; v <= 6; ++v)
        EXPECT_EQ(contents.VariableNames[v], table.Columns[v - 1].Name);
    // The dictionary counts variables from 1, so the table's column 3 is variable 4.
    EXPECT_EQ(contents.TimeVariable, 4);
    EXPECT_EQ(contents.CensorVariable, 5);
    EXPECT_EQ(contents.Title, title);

    // The store has more slots than there are records, so the count of 300 comes from the text and
    // not from a full store. As the rows get their size first, the pointers taken to them stay
    // valid.
    RecordFixture store({}, 400);
    VariableCount = 6;
    for (int r = 1; r <= 400; ++r) {
        store.Values[r].assign(6, -1.0f);
        store.References[r] = store.Values[r].data();
    }
    // This joins the two halves: the text made by the import is read by the loader, and each value
    // must return with the same bits, missing codes included.
    ReadDataBytes(ImportedDataText(table));
    ASSERT_EQ(RecordCount, 300);
    for (int r = 1; r <= RecordCount; ++r)
        for (int v = 1; v <= VariableCount; ++v)
            ASSERT_EQ(BitsOf(RecordValue(r, v)), BitsOf(table.Values[(r - 1) * 6 + (v - 1)])) << r << " " << v;
}

// Files large enough to be read in pieces: the pieces' cuts fall inside
// quoted fields, between CR and LF, in blank lines; on 1, 2 and 15 threads
// the import is the same to the byte.
struct ThreadedImport {
    // Data stays empty unless the import was done, so two refused imports compare equal when their
    // verdicts and messages do.
    ImportVerdict Verdict = ImportDone;
    std::string Message;
    ImportedTable Table;
    std::string Data;
};
ThreadedImport ImportOnThreads(const std::string& csv, int threads, ImportOptions options = Keys())
{
    ThreadedImport result;
    // The import uses the number PrepareWorkers returns, which need not be taken for the number
    // asked.
    options.Threads = PrepareWorkers(threads);
    result.Verdict = ImportTable(csv, options, result.Table, result.Message);
    if (result.Verdict == ImportDone) {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
        ImportedDataBytes(result.Table, options.Threads, bytes, size);
        // The text comes as a buffer and a length, so the length is passed on and no closing NUL
        // is relied on.
        result.Data.assign(bytes.get(), size);
    }
    return result;
}

// The thread count is only a label for the failure messages.
void ExpectSameImport(const ThreadedImport& one, const ThreadedImport& many, int threads)
{
    EXPECT_EQ(many.Verdict, one.Verdict) << threads;
    EXPECT_EQ(many.Message, one.Message) << threads;
    EXPECT_EQ(many.Table.RecordCount, one.Table.RecordCount) << threads;
    EXPECT_EQ(many.Table.LeftOutLines, one.Table.LeftOutLines) << threads;
    // The loop below indexes both tables with one counter, so it must not run if their sizes
    // differ.
    ASSERT_EQ(many.Table.Columns.size(), one.Table.Columns.size()) << threads;
    for (std::size_t c = 0; c < one.Table.Columns.size(); ++c) {
        EXPECT_EQ(many.Table.Columns[c].Categories, one.Table.Columns[c].Categories) << threads << " " << c;
        EXPECT_EQ(many.Table.Columns[c].MissingCells, one.Table.Columns[c].MissingCells) << threads << " " << c;
        EXPECT_EQ(many.Table.Columns[c].Loss.Merged, one.Table.Columns[c].Loss.Merged) << threads << " " << c;
        EXPECT_EQ(many.Table.Columns[c].Loss.MergedFirstLine, one.Table.Columns[c].Loss.MergedFirstLine) << threads;
        EXPECT_EQ(many.Table.Columns[c].Loss.Vanished, one.Table.Columns[c].Loss.Vanished) << threads << " " << c;
        EXPECT_EQ(many.Table.Columns[c].Loss.VanishedLine, one.Table.Columns[c].Loss.VanishedLine) << threads;
    }
    // EXPECT_TRUE of a comparison keeps a failure from printing more than a megabyte of values.
    EXPECT_TRUE(many.Table.Values == one.Table.Values) << threads;
    EXPECT_TRUE(many.Data == one.Data) << threads;
}

// About 1.5 MB of rows; `row` writes row r (from 1) after its own fields.
std::string LargeCsv(const std::string& header, int rows, const std::string& lineEnd,
                     std::string (*row)(int r, const std::string& lineEnd))
{
    std::string csv = header + lineEnd;
    for (int r = 1; r <= rows; ++r)
        csv += row(r, lineEnd);
    return csv;
}

TEST(ImportPieces, EveryCutReadsAsOneThreadReadsIt)
{
    // 60000 and 80000 rows exceed the default cap of 16000 records.
    const MaxRecordsInForce option(200000);
    const auto plain = [](int r, const std::string& end) {
        // Remainders keep each column predictable. The day is r % 28 + 1, and a remainder below 9
        // gives a one-digit day that needs the leading zero.
        return std::to_string(r % 977) + "," + std::to_string(r % 3 == 0) + "," + std::to_string(r % 101) + ".25," +
               (r % 13 ? "t" + std::to_string(r * 7919 % 17) : "NA") + ",2023-01-" +
               (r % 28 < 9 ? "0" : "") + std::to_string(r % 28 + 1) + end;
    };
    // Quoted fields holding separators, line ends of both kinds and doubled
    // quotes, a line of blanks now and then.
    const auto quoted = [](int r, const std::string& end) {
        // Two rows of three hold a quoted CR LF. Multiples of 3 that are not multiples of 5 hold a
        // doubled quote and a line end, and multiples of 15 have no quotes.
        std::string note = r % 3 ? "\"a, b\r\nc\"" : r % 5 ? "\"x\"\"y\n,z\"" : "plain";
        return std::to_string(r % 977) + "," + std::to_string(r % 2) + ",  " + std::to_string(r % 7) + " ," +
               note + "," + std::to_string(r % 11 == 0 ? -1 : 1) + "e-2" + end + (r % 50 ? "" : "   " + end);
    };
    // A quote inside a field that is not quoted: the first pass takes it
    // for an opening one, and the pieces after it are read again.
    const auto strayQuotes = [](int r, const std::string& end) {
        // The stray quote appears in 19 of the 80000 rows, far enough apart that pieces with and
        // without one occur. Odd rows end in a properly quoted field with a line end in it, which
        // a wrong idea of the quotes would split.
        return std::to_string(r) + ",1,5," + (r % 4099 == 0 ? "ab\"cd" : "t" + std::to_string(r % 5)) + "," +
               (r % 2 ? "\"q,\n\"" : "w") + end;
    };
    const struct {
        const char* Name;
        std::string (*Row)(int, const std::string&);
        int Rows;
    } cases[] = {{"plain", plain, 60000}, {"quoted", quoted, 60000}, {"stray quotes", strayQuotes, 80000}};
    for (const auto& c : cases)
        for (const std::string lineEnd : {"\n", "\r\n", "\r"}) {
            const std::string csv = LargeCsv("time,status,a,b,c", c.Rows, lineEnd, c.Row);
            // Guards the test's purpose: a smaller text might not be cut into pieces at all, and
            // the comparison would show nothing.
            ASSERT_GT(csv.size(), std::size_t(1) << 20) << c.Name;
            // The result on one thread is the reference, so it is first checked by itself.
            const ThreadedImport one = ImportOnThreads(csv, 1);
            ASSERT_EQ(one.Verdict, ImportDone) << c.Name << ": " << one.Message;
            // Each row must be either a record or a line left out, so none is lost or doubled.
            EXPECT_EQ(one.Table.RecordCount + static_cast<long>(one.Table.LeftOutLines.size()), c.Rows) << c.Name;
            for (const int threads : {2, 15}) {
                SCOPED_TRACE(std::string(c.Name) + (lineEnd == "\n" ? " LF" : lineEnd == "\r" ? " CR" : " CR LF"));
                ExpectSameImport(one, ImportOnThreads(csv, threads), threads);
            }
        }
}

// A number that single precision merges with numbers read in other pieces
// is found on any number of threads, the first pair named.
TEST(ImportPieces, MergesAcrossPiecesFound)
{
    const MaxRecordsInForce option(200000);
    const auto row = [](int r, const std::string& end) {
        // 7.2500001 is stored as 7.25: in the middle of the file, and
        // before the column's other 7.25s in its last row.
        const std::string a = r == 30001 || r == 59999 ? "7.2500001" : std::to_string(r % 100) + ".25";
        // The first -0.5 is in row 1, the only number merged with it in row 59999: one pair
        // spanning nearly the whole file.
        const std::string b = r == 59999 ? "-0.5000000001" : r % 2 ? "-0.5" : "0.25";
        // Rows without a time, so that some pieces hold no record at all.
        const std::string time = r > 20000 && r <= 23000 ? "NA" : std::to_string(r % 977);
        return time + ",1," + a + "," + b + "," + std::to_string(r % 7) + end;
    };
    const std::string csv = LargeCsv("time,status,a,b,c", 60000, "\n", row);
    for (const int threads : {1, 2, 15}) {
        const ThreadedImport got = ImportOnThreads(csv, threads);
        ASSERT_EQ(got.Verdict, ImportDone) << got.Message;
        const PrecisionLoss& a = got.Table.Columns[2].Loss;
        EXPECT_EQ(a.Merged, 1) << threads;
        EXPECT_EQ(a.MergedFirstLine, 8) << threads;
        EXPECT_EQ(a.MergedSecondLine, 30002) << threads;
        EXPECT_EQ(a.MergedFirst, "7.25") << threads;
        EXPECT_EQ(a.MergedSecond, "7.2500001") << threads;
        const PrecisionLoss& b = got.Table.Columns[3].Loss;
        EXPECT_EQ(b.Merged, 1) << threads;
        EXPECT_EQ(b.MergedFirstLine, 2) << threads;
        EXPECT_EQ(b.MergedSecondLine, 60000) << threads;
        EXPECT_EQ(got.Table.Columns[4].Loss.Merged, 0) << threads;
        // Rows 20001 to 23000 have no time.
        EXPECT_EQ(got.Table.LeftOutLines.size(), 3000u) << threads;
    }
}

// The data file's text written straight from the cells is the text of
// the table's values, with the same table beside it, on any number of
// threads: missing codes, text categories, dates, the days between two
// dates and a text status.
TEST(ImportPieces, TheTextFromTheCellsIsTheTextOfTheValues)
{
    const MaxRecordsInForce option(200000);
    const auto row = [](int r, const std::string& end) {
        // One status in five is dead, every 17th value of a and every 13th of b is missing. The
        // start always lies in January and the end on 1 March, so the days between them are never
        // negative.
        return std::to_string(r % 977) + "," + (r % 5 ? "alive" : "dead") + "," +
               (r % 17 ? std::to_string(r % 101) + ".25" : "NA") + "," + (r % 13 ? "t" + std::to_string(r % 7) : "") +
               ",2023-01-" + (r % 28 < 9 ? "0" : "") + std::to_string(r % 28 + 1) + ",2023-03-01," +
               std::to_string(r) + "e-3" + end;
    };
    // The same rows are used in a large text and in one of 40 rows, to cover an import with many
    // pieces and one with little to divide.
    std::string large = LargeCsv("time,status,a,b,start,end,c", 60000, "\n", row);
    std::string small = "time,status,a,b,start,end,c\n";
    for (int r = 1; r <= 40; ++r)
        small += row(r, "\n");
    ImportOptions plain = Keys();
    plain.Event = "dead";
    ImportOptions between = plain;
    // The text keeps its own time column; the computed one gets the name DAYS so that the two do
    // not clash.
    between.Time = "days";
    between.TimeStart = "start";
    between.TimeEnd = "end";
    for (const std::string* csv : {&small, &large})
        for (const ImportOptions& options : {plain, between})
            for (const int threads : {1, 2, 15}) {
                const ThreadedImport values = ImportOnThreads(*csv, threads, options);
                ASSERT_EQ(values.Verdict, ImportDone) << values.Message;
                DataPieces pieces;
                ImportOptions direct = options;
                // With this pointer set the import hands its text over through `pieces` and leaves
                // the table's values empty. `pieces` must therefore outlive the import, and
                // MakeDataText has to run before its texts are read.
                direct.DataText = &pieces;
                ThreadedImport text = ImportOnThreads(*csv, threads, direct);
                ASSERT_EQ(text.Verdict, ImportDone) << text.Message;
                MakeDataText(pieces, PrepareWorkers(threads));
                EXPECT_TRUE(text.Table.Values.empty());
                // The helper has already written data from the table, which holds no values here,
                // so that result is thrown away.
                text.Data.clear();
                // The pieces are in the order of the file, so joining them one after another gives
                // the whole text.
                for (const std::string_view piece : pieces.Texts)
                    text.Data += piece;
                // The values are empty on purpose. Filling them in lets the shared comparison
                // check everything else, and the codebooks after it.
                text.Table.Values = values.Table.Values;
                ExpectSameImport(values, text, threads);
                EXPECT_EQ(ImportCodebook(text.Table, "x.csv", "X"), ImportCodebook(values.Table, "x.csv", "X"));
            }
}

// A status of many values counted piece by piece: the same table and
// events on any number of threads, and of 0 and -0 the one met first named.
TEST(ImportPieces, StatusValuesCountedInPieces)
{
    const MaxRecordsInForce option(200000);
    const auto row = [](int r, const std::string& end) {
        // 1 + r % 19 gives the values 1 to 19; with zero that makes 20. The two zeros are far
        // apart and differ only in their sign, so they count as one value with 2 records under the
        // text met first, "-0".
        const std::string status = r == 30000 ? "-0" : r == 50000 ? "0" : std::to_string(1 + r % 19);
        return std::to_string(r % 977) + "," + status + "," + std::to_string(r % 7) + ",x" + end;
    };
    const std::string csv = LargeCsv("time,status,a,b", 60000, "\n", row);
    // Counts the events independently of the import: the status is 5 where r % 19 is 4, except in
    // the two rows that hold a zero.
    long fives = 0;
    for (int r = 1; r <= 60000; ++r)
        fives += r != 30000 && r != 50000 && r % 19 == 4;
    ImportOptions event = Keys();
    event.Event = "5";
    std::string refusal;
    for (const int threads : {1, 2, 15}) {
        const ThreadedImport got = ImportOnThreads(csv, threads, event);
        ASSERT_EQ(got.Verdict, ImportDone) << got.Message;
        EXPECT_EQ(got.Table.Events, fives) << threads;
        ASSERT_EQ(got.Table.StatusValues.size(), 20u) << threads;
        EXPECT_EQ(got.Table.StatusValues[0].Text, "-0") << threads;
        EXPECT_EQ(got.Table.StatusValues[0].Count, 2) << threads;
        // Zero is at index 0, so in numeric order the value 5 is at index 5; an order by text
        // would put 10 before 2.
        EXPECT_TRUE(got.Table.StatusValues[5].Event && got.Table.StatusValues[5].Text == "5") << threads;
        const ThreadedImport refused = ImportOnThreads(csv, threads);
        EXPECT_EQ(refused.Verdict, ImportRefused) << threads;
        // One thread comes first in the list, so its refusal is there for the other counts to be
        // compared with.
        if (threads == 1)
            refusal = refused.Message;
        EXPECT_EQ(refused.Message, refusal) << threads;
    }
    // Searching backwards from position 0 can match only at the start, so this checks how the
    // message begins.
    EXPECT_EQ(refusal.rfind("the status column 2 (STATUS) holds -0 (2 records), 1 (", 0), 0u) << refusal;
}

// Faults placed anywhere in a large file: the first in the file's order is
// reported, whichever piece finds it, and the capacity stop is ranked with
// them by its line.
TEST(ImportPieces, TheFirstFaultInTheFileWins)
{
    constexpr int Rows = 70000;
    // A fault replaces the whole row of its number. The faulty rows take one line instead of two,
    // so rows after a fault start a line earlier than 2 r; only the first fault's line is expected
    // in a message.
    const auto csvWith = [](const std::vector<std::pair<int, std::string>>& faults) {
        std::string csv = "time,status,a,b,d\n";
        for (int r = 1; r <= Rows; ++r) {
            std::string row = std::to_string(r % 500) + ",1," + std::to_string(r % 9) + ",\"x,\ny\",2020-02-0" +
                              std::to_string(r % 9 + 1) + "\n";
            for (const auto& fault : faults)
                if (fault.first == r)
                    row = fault.second;
            csv += row;
        }
        return csv;
    };
    // Row r starts on line 2 r: each row holds a line end inside quotes.
    const std::string tooLarge = "1,1,1e39,b,2020-01-01\n", fields = "1,1,2\n", negative = "-3,1,2,b,2020-01-01\n",
                      unclosed = "1,1,2,\"b\n", badDate = "1,1,2,b,2023-02-30\n";
    const struct {
        std::vector<std::pair<int, std::string>> Faults;
        int MaxRecords;
        std::string Message;
    } cases[] = {
        {{{500, tooLarge}, {60000, fields}}, 0, "line 1000, column 3 (A): 1e39 is too large for single precision"},
        {{{35000, fields}, {69000, negative}}, 0, "line 70000 has 3 fields, the header row 5"},
        {{{69990, negative}}, 0, "line 139980, column 1 (TIME): the survival time -3 is negative"},
        {{{2, tooLarge}, {3, fields}}, 0, "line 4, column 3 (A): 1e39 is too large for single precision"},
        // The quote opened closes at the next row's first quote.
        {{{40000, unclosed}, {50000, tooLarge}}, 0, "line 80001: text after the closing quote of field 4"},
        {{{45000, badDate}}, 0, "line 90000, column 5 (D): \"2023-02-30\" is no date of the calendar"},
        // The capacity stop in a middle piece, before a fault and after one.
        {{{60000, fields}}, 30000, "more than 30000 records (line 60002)"},
        {{{20000, fields}}, 30000, "line 40000 has 3 fields, the header row 5"},
    };
    for (const auto& c : cases) {
        // A cap of 0 in a case means that none is under test, so one well above the 70000 rows is
        // set.
        const MaxRecordsInForce option(c.MaxRecords > 0 ? c.MaxRecords : 200000);
        const std::string csv = csvWith(c.Faults);
        for (const int threads : {1, 2, 15}) {
            const ThreadedImport got = ImportOnThreads(csv, threads);
            EXPECT_EQ(got.Verdict, ImportRefused) << c.Message << " on " << threads;
            EXPECT_EQ(got.Message, c.Message) << threads;
        }
    }
}

} // namespace
