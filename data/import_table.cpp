// The CSV or TSV text of an import: its rows, the variable names of its
// header, and its columns as numbers or coded categories.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "console/text.h"
#include "data/data_set.h"
#include "data/import.h"

namespace {

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
constexpr int NameLength = 8;
constexpr int MinColumns = 4;
// The largest missing-value code "Define all missing values" recognises.
constexpr float LargestCode = 9999999.0f;

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

// A blank around a field: the space, and the tab unless it separates.
bool IsBlank(char c, char separator) { return c == ' ' || (c == '\t' && separator != '\t'); }

// Passes over one line end (LF, CRLF or CR) at the input's position.
void PassLineEnd(CsvInput& input)
{
    const std::string_view bytes = input.Bytes;
    if (input.At < bytes.size() && bytes[input.At] == '\r')
        ++input.At;
    if (input.At < bytes.size() && bytes[input.At] == '\n')
        ++input.At;
    ++input.Line;
}

std::string NulMessage(long line) { return "line " + std::to_string(line) + " holds a NUL byte: not a text file"; }

std::string ColumnLabel(int column, const std::string& name)
{
    return "column " + std::to_string(column + 1) + " (" + name + ")";
}

// Every number form the data reader takes, once the decimal comma is a
// point: sign, digits with a point at most, an optional exponent.
bool LooksLikeNumber(std::string_view text)
{
    std::size_t i = 0;
    const std::size_t n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-'))
        ++i;
    int digits = 0;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
        ++digits;
    if (i < n && text[i] == '.')
        for (++i; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
            ++digits;
    if (digits == 0)
        return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        const std::size_t first = i;
        while (i < n && text[i] >= '0' && text[i] <= '9')
            ++i;
        if (i == first)
            return false;
    }
    return i == n;
}

// The first of 9, 99, ... 9999999 above the value; 0 when none is.
float CodeAbove(float value)
{
    for (float code = 9.0f; code <= LargestCode; code = code * 10.0f + 9.0f)
        if (code > value)
            return code;
    return 0.0f;
}

// What is seen of a column over all the rows of the file.
struct ColumnSurvey {
    long Numbers = 0, Texts = 0;
    long FirstNumberLine = 0, FirstTextLine = 0;
    std::string FirstNumber, FirstText; // as messages quote them
    std::map<std::string, int> TextIndex; // texts of the records kept, to their order of appearance
    std::vector<std::string> TextsSeen;
    std::vector<long> TextLines;  // the line each text is first seen on
    std::vector<float> TextValue; // a date's days, once the column is found to hold dates
    bool Dates = false, DateTimes = false;
    // Single precision's work on the numbers of the records kept.
    PrecisionLoss Loss;
};

// A cell of a record kept: a number, a text by its index, or missing.
constexpr int32_t NumberMark = -1;
constexpr int32_t MissingMark = -2;
struct StoredCell {
    float Number;
    int32_t Text;
};

// The column a name stands for: a header as it stands, else a variable
// name; -1 when none, -2 when several headers are that name.
int MatchColumn(const std::string& wanted, const std::vector<std::string>& headers,
                const std::vector<std::string>& names)
{
    int found = -1;
    for (std::size_t c = 0; c < headers.size(); ++c)
        if (headers[c] == wanted) {
            if (found >= 0)
                return -2;
            found = static_cast<int>(c);
        }
    if (found >= 0)
        return found;
    std::string upper = wanted;
    for (char& ch : upper)
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 'a' + 'A');
    for (std::size_t c = 0; c < names.size(); ++c)
        if (names[c] == upper)
            return static_cast<int>(c);
    return -1;
}

bool NamedColumn(const std::string& option, const std::string& wanted, const std::vector<std::string>& headers,
                 const std::vector<std::string>& names, int& column, std::string& message)
{
    column = MatchColumn(wanted, headers, names);
    if (column >= 0)
        return true;
    if (column == -2) {
        message = option + " " + wanted + ": several columns have that header; give the variable name";
        return false;
    }
    message = option + " " + wanted + " names no column; the variables are";
    for (const std::string& name : names)
        message += " " + name;
    return false;
}

// The distinct numbers of a text: "1.50" and "15e-1" have one key.
std::string NumberKey(std::string_view text, bool decimalComma)
{
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0;
    const std::size_t n = text.size();
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    std::string digits;
    long long exponent = 0;
    for (; i < n && isDigit(text[i]); ++i)
        digits.push_back(text[i]);
    if (i < n && (text[i] == '.' || (decimalComma && text[i] == ',')))
        for (++i; i < n && isDigit(text[i]); ++i, --exponent)
            digits.push_back(text[i]);
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        const bool down = i < n && text[i] == '-';
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        long long written = 0;
        for (; i < n && isDigit(text[i]); ++i)
            written = std::min(written * 10 + (text[i] - '0'), 1000000000000LL);
        exponent += down ? -written : written;
    }
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos)
        return "0";
    const std::size_t last = digits.find_last_not_of('0');
    exponent += static_cast<long long>(digits.size() - 1 - last);
    return (negative ? "-" : "") + digits.substr(first, last + 1 - first) + "e" + std::to_string(exponent);
}

uint32_t BitsOf(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The number a text writes, as a hash of its key: distinct numbers that
// single precision stores as one value are told apart by it.
uint32_t NumberHash(std::string_view text, bool decimalComma)
{
    uint32_t hash = 2166136261u;
    for (const char c : NumberKey(text, decimalComma)) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

bool StoredAsZero(float value) { return value == 0.0f || std::fpclassify(value) == FP_SUBNORMAL; }

// Notes a number other than 0 that single precision stores as 0 or
// subnormal: it is told apart from the merges.
void NoteVanished(PrecisionLoss& loss, std::string_view text, float value, long line)
{
    if (loss.Vanished++ == 0)
        loss.VanishedText = QuotedCell(text), loss.VanishedLine = line, loss.VanishedValue = value;
}

// A cell whose text a message quotes, found again in the file.
struct CellWanted {
    long Line;
    int Column; // of the file
    std::string* Text;
};

void FindCells(std::string_view bytes, const std::vector<CellWanted>& wanted)
{
    if (wanted.empty())
        return;
    CsvInput input = StartCsv(bytes);
    std::vector<std::string> fields;
    long line = 0;
    std::string message;
    ReadCsvRow(input, fields, line, message);
    while (ReadCsvRow(input, fields, line, message) == CsvRow)
        for (const CellWanted& cell : wanted)
            if (cell.Line == line)
                *cell.Text = QuotedCell(fields[cell.Column]);
}

// The distinct numbers of a column's records that single precision stores
// as one value: how many, and the first pair in the order of the records.
struct NumberAt {
    uint32_t Bits, Hash;
    long Record;
};
void CountMerges(std::vector<NumberAt>& numbers, const std::vector<long>& recordLines, PrecisionLoss& loss,
                 long& firstRecord, long& secondRecord)
{
    std::sort(numbers.begin(), numbers.end(), [](const NumberAt& a, const NumberAt& b) {
        return a.Bits != b.Bits ? a.Bits < b.Bits : a.Hash != b.Hash ? a.Hash < b.Hash : a.Record < b.Record;
    });
    secondRecord = -1;
    for (std::size_t at = 0, end = 0; at < numbers.size(); at = end) {
        end = at;
        long earliest = numbers[at].Record;
        uint32_t earliestHash = numbers[at].Hash;
        long distinct = 0;
        for (; end < numbers.size() && numbers[end].Bits == numbers[at].Bits; ++end) {
            distinct += end == at || numbers[end].Hash != numbers[end - 1].Hash;
            if (numbers[end].Record < earliest)
                earliest = numbers[end].Record, earliestHash = numbers[end].Hash;
        }
        if (distinct < 2)
            continue;
        loss.Merged += distinct - 1;
        long other = -1;
        for (std::size_t k = at; k < end; ++k)
            if (numbers[k].Hash != earliestHash && (other < 0 || numbers[k].Record < other))
                other = numbers[k].Record;
        if (secondRecord < 0 || other < secondRecord) {
            firstRecord = earliest, secondRecord = other;
            float value = 0.0f;
            std::memcpy(&value, &numbers[at].Bits, sizeof value);
            loss.MergedValue = value;
        }
    }
    if (secondRecord >= 0) {
        loss.MergedFirstLine = recordLines[firstRecord];
        loss.MergedSecondLine = recordLines[secondRecord];
    }
}

// Whether a first column holds the rows' names: 0, 1, 2 ... or 1, 2, 3 ...
// or distinct texts, in every row of the file.
struct RowNameSurvey {
    bool Possible = true;
    long Rows = 0;
    float Next = 0.0f;
    bool Texts = false;
    std::unordered_set<std::string> Seen;
};

void SurveyRowName(RowNameSurvey& survey, const std::string& text, bool decimalComma)
{
    if (!survey.Possible)
        return;
    float value = 0.0f;
    const CellKind kind = ClassifyCell(text, decimalComma, value);
    const bool first = survey.Rows++ == 0;
    if (first)
        survey.Texts = kind == TextCell;
    if (kind == TextCell && survey.Texts)
        survey.Possible = survey.Seen.insert(text).second;
    else if (kind == NumberCell && !survey.Texts)
        survey.Possible = first ? value == 0.0f || value == 1.0f : value == survey.Next;
    else
        survey.Possible = false;
    survey.Next = value + 1.0f;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
long DaysFromCivil(long year, long month, long day)
{
    year -= month <= 2;
    const long era = (year >= 0 ? year : year - 399) / 400;
    const long yearOfEra = year - era * 400;
    const long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

bool DigitsAt(std::string_view text, std::size_t at, std::size_t count, long& value)
{
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

} // namespace

std::string QuotedCell(std::string_view text)
{
    constexpr std::size_t MostCharacters = 40;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && characters++ == MostCharacters)
            return std::string(text.substr(0, i)) + "...";
    return std::string(text);
}

DateForm FormOfDate(std::string_view text)
{
    long part = 0;
    if (text.size() != 10 && text.size() != 19)
        return NoDate;
    if (!DigitsAt(text, 0, 4, part) || text[4] != '-' || !DigitsAt(text, 5, 2, part) || text[7] != '-' ||
        !DigitsAt(text, 8, 2, part))
        return NoDate;
    if (text.size() == 10)
        return PlainDate;
    if (text[10] != ' ' || !DigitsAt(text, 11, 2, part) || text[13] != ':' || !DigitsAt(text, 14, 2, part) ||
        text[16] != ':' || !DigitsAt(text, 17, 2, part))
        return NoDate;
    return text.substr(11) == "00:00:00" ? PlainDate : DateTimeOfDay;
}

bool DaysOfDate(std::string_view text, long& days)
{
    if (FormOfDate(text) != PlainDate)
        return false;
    long year = 0, month = 0, day = 0;
    DigitsAt(text, 0, 4, year);
    DigitsAt(text, 5, 2, month);
    DigitsAt(text, 8, 2, day);
    static const int monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month < 1 || month > 12 || day < 1 || day > monthDays[month - 1] + (month == 2 && leap))
        return false;
    days = DaysFromCivil(year, month, day);
    return true;
}

char FindSeparator(std::string_view headerLine)
{
    long commas = 0, semicolons = 0, tabs = 0;
    bool quoted = false;
    for (const char c : headerLine) {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted)
            commas += c == ',', semicolons += c == ';', tabs += c == '\t';
    }
    if (commas >= semicolons && commas >= tabs)
        return ',';
    return semicolons >= tabs ? ';' : '\t';
}

CsvInput StartCsv(std::string_view bytes)
{
    CsvInput input;
    input.Bytes = bytes;
    if (bytes.substr(0, ByteOrderMark.size()) == ByteOrderMark)
        input.At = ByteOrderMark.size();
    // The header line: the first that holds more than blanks.
    std::size_t at = input.At;
    while (at < bytes.size()) {
        std::size_t end = at;
        while (end < bytes.size() && !IsLineEnd(bytes[end]))
            ++end;
        const std::string_view line = bytes.substr(at, end - at);
        if (line.find_first_not_of(" \t") != std::string_view::npos) {
            input.Separator = FindSeparator(line);
            break;
        }
        at = end + 1;
    }
    return input;
}

CsvResult ReadCsvRow(CsvInput& input, std::vector<std::string>& fields, long& line, std::string& message)
{
    fields.clear();
    const std::string_view bytes = input.Bytes;
    const std::size_t n = bytes.size();
    const char separator = input.Separator;
    std::size_t& i = input.At;
    for (;;) { // blank lines
        std::size_t j = i;
        while (j < n && IsBlank(bytes[j], separator))
            ++j;
        if (j >= n) {
            i = n;
            return CsvEnd;
        }
        if (!IsLineEnd(bytes[j]))
            break;
        i = j;
        PassLineEnd(input);
    }
    line = input.Line;
    std::string field;
    for (;;) {
        field.clear();
        while (i < n && IsBlank(bytes[i], separator))
            ++i;
        if (i < n && bytes[i] == '"') {
            const long opened = input.Line;
            for (++i;; ++i) {
                if (i >= n) {
                    message = "line " + std::to_string(opened) + ": a quote is opened and never closed";
                    return CsvBroken;
                }
                const char c = bytes[i];
                if (c == '"') {
                    if (i + 1 < n && bytes[i + 1] == '"') {
                        field.push_back('"');
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                if (c == '\0') {
                    message = NulMessage(input.Line);
                    return CsvBroken;
                }
                if (IsLineEnd(c)) { // a line end inside quotes is an LF in the text
                    field.push_back('\n');
                    PassLineEnd(input);
                    --i;
                    continue;
                }
                field.push_back(c);
            }
            while (i < n && IsBlank(bytes[i], separator))
                ++i;
            if (i < n && bytes[i] != separator && !IsLineEnd(bytes[i])) {
                message = "line " + std::to_string(input.Line) + ": text after the closing quote of field " +
                          std::to_string(fields.size() + 1);
                return CsvBroken;
            }
        } else {
            for (; i < n && bytes[i] != separator && !IsLineEnd(bytes[i]); ++i) {
                if (bytes[i] == '\0') {
                    message = NulMessage(input.Line);
                    return CsvBroken;
                }
                field.push_back(bytes[i]);
            }
            while (!field.empty() && IsBlank(field.back(), separator))
                field.pop_back();
        }
        fields.push_back(field);
        if (i < n && bytes[i] == separator) {
            ++i;
            continue;
        }
        if (i < n)
            PassLineEnd(input);
        return CsvRow;
    }
}

std::string NameOf(std::string_view text)
{
    std::string name;
    for (const char c : text) {
        if (static_cast<int>(name.size()) == NameLength)
            break;
        if (c >= 'a' && c <= 'z')
            name.push_back(static_cast<char>(c - 'a' + 'A'));
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
            name.push_back(c);
    }
    return name;
}

std::vector<std::string> ImportNames(const std::vector<std::string>& headers)
{
    std::vector<std::string> names;
    for (std::size_t c = 0; c < headers.size(); ++c) {
        const std::string name = NameOf(headers[c]);
        names.push_back(name.empty() ? "V" + std::to_string(c + 1) : name);
    }
    // A name keeps its first column; the columns after it that would have
    // it too are numbered, clear of every name the header gives.
    std::set<std::string> taken(names.begin(), names.end());
    std::set<std::string> given;
    for (std::string& name : names) {
        if (given.insert(name).second)
            continue;
        for (int k = 2;; ++k) {
            const std::string number = std::to_string(k);
            const std::size_t keep = std::min(name.size(), NameLength - number.size());
            const std::string candidate = name.substr(0, keep) + number;
            if (taken.insert(candidate).second) {
                name = candidate;
                given.insert(candidate);
                break;
            }
        }
    }
    return names;
}

CellKind ClassifyCell(std::string_view text, bool decimalComma, float& value)
{
    if (text.empty() || text == "NA" || text == "NaN" || text == "." || text == "?")
        return MissingCell;
    std::string number(text);
    if (decimalComma)
        std::replace(number.begin(), number.end(), ',', '.');
    if (!LooksLikeNumber(number))
        return TextCell;
    // A point at either end stands for a 0 there, as in the data reader.
    const std::size_t sign = number[0] == '+' || number[0] == '-' ? 1 : 0;
    if (number[sign] == '.')
        number.insert(sign, "0");
    const std::size_t exponent = number.find_first_of("eE");
    const std::size_t mantissaEnd = exponent == std::string::npos ? number.size() : exponent;
    if (number[mantissaEnd - 1] == '.')
        number.insert(mantissaEnd, "0");
    return SingleFromText(number, value) ? NumberCell : TooLargeCell;
}

namespace {

// The file's columns that the import reads, and those it writes.
struct ColumnPlan {
    std::vector<int> Read;    // file columns, in the order of the file
    std::vector<int> ReadAt;  // [file column]: its index in Read, or -1
    std::vector<int> Written; // read indices in the order of the output; -1 for the days between two dates
    int Time = -1, Status = -1, Start = -1, End = -1; // read indices
    std::string TimeName;     // of the column of days
};

// The columns a --columns or --drop list names, each once.
bool ListedColumns(const char* option, const std::vector<std::string>& list, const std::vector<std::string>& headers,
                   const std::vector<std::string>& names, std::vector<int>& columns, std::string& message)
{
    for (const std::string& wanted : list) {
        int column = -1;
        if (!NamedColumn(option, wanted, headers, names, column, message))
            return false;
        if (std::find(columns.begin(), columns.end(), column) != columns.end()) {
            message = std::string(option) + " names " + names[column] + " twice";
            return false;
        }
        columns.push_back(column);
    }
    return true;
}

ImportVerdict PlanColumns(const ImportOptions& options, const std::vector<std::string>& headers,
                          const std::vector<std::string>& names, long headerLine, ColumnPlan& plan,
                          std::string& message)
{
    const int fileColumns = static_cast<int>(headers.size());
    const bool between = !options.TimeStart.empty();
    int time = -1, status = -1, start = -1, end = -1;
    if (between) {
        if (!NamedColumn("--time-between", options.TimeStart, headers, names, start, message) ||
            !NamedColumn("--time-between", options.TimeEnd, headers, names, end, message))
            return ImportRefused;
        if (start == end) {
            message = "--time-between names " + names[start] + " twice";
            return ImportMisused;
        }
    } else if (!NamedColumn("--time", options.Time, headers, names, time, message)) {
        return ImportRefused;
    }
    if (!NamedColumn("--status", options.Status, headers, names, status, message))
        return ImportRefused;
    if (time == status) {
        message = "--time and --status name the same column, " + names[time];
        return ImportRefused;
    }
    if (status == start || status == end) {
        message = "--time-between and --status name the same column, " + names[status];
        return ImportRefused;
    }
    // The columns written, in their order; the key columns always.
    std::vector<int> written;
    if (!options.Columns.empty() && !options.Drop.empty()) {
        message = "--columns and --drop exclude each other";
        return ImportMisused;
    }
    if (!options.Columns.empty()) {
        if (!ListedColumns("--columns", options.Columns, headers, names, written, message))
            return ImportMisused;
        for (const int key : {time, status})
            if (key >= 0 && std::find(written.begin(), written.end(), key) == written.end())
                written.push_back(key);
    } else {
        std::vector<int> dropped;
        if (!ListedColumns("--drop", options.Drop, headers, names, dropped, message))
            return ImportMisused;
        for (const int c : dropped)
            if (c == time || c == status) {
                message = "--drop " + names[c] + ": the " + (c == time ? "time" : "status") + " column is always kept";
                return ImportMisused;
            }
        for (int c = 0; c < fileColumns; ++c)
            if (std::find(dropped.begin(), dropped.end(), c) == dropped.end())
                written.push_back(c);
    }
    plan.ReadAt.assign(fileColumns, -1);
    for (int c = 0; c < fileColumns; ++c)
        if (std::find(written.begin(), written.end(), c) != written.end() || c == start || c == end) {
            plan.ReadAt[c] = static_cast<int>(plan.Read.size());
            plan.Read.push_back(c);
        }
    for (const int c : written)
        plan.Written.push_back(plan.ReadAt[c]);
    plan.Status = plan.ReadAt[status];
    if (between) {
        plan.Start = plan.ReadAt[start];
        plan.End = plan.ReadAt[end];
        plan.TimeName = NameOf(options.Time);
        if (plan.TimeName.empty()) {
            message = "--time " + options.Time + " makes no variable name";
            return ImportMisused;
        }
        for (const int c : written)
            if (names[c] == plan.TimeName) {
                message = "--time " + options.Time + ": another column is named " + plan.TimeName;
                return ImportMisused;
            }
        plan.Written.push_back(-1);
    } else {
        plan.Time = plan.ReadAt[time];
    }
    const int count = static_cast<int>(plan.Written.size());
    if (count < MinColumns || count > MaxVariables) {
        const std::string range = "; riskfit takes " + std::to_string(MinColumns) + " to " + std::to_string(MaxVariables);
        message = count == fileColumns && options.Columns.empty() && options.Drop.empty()
                      ? "the header row (line " + std::to_string(headerLine) + ") has " + std::to_string(count) + (count == 1 ? " column" : " columns") + range
                      : std::to_string(count) + " columns would be written" + range;
        return ImportRefused;
    }
    return ImportDone;
}

std::string WrittenList(const std::vector<std::pair<std::string, long>>& values, std::size_t shown)
{
    std::string text;
    for (std::size_t k = 0; k < values.size() && k < shown; ++k)
        text += (k == 0 ? " " : ", ") + QuotedCell(values[k].first) + " (" + std::to_string(values[k].second) +
                (values[k].second == 1 ? " record)" : " records)");
    if (values.size() > shown)
        text += " and " + std::to_string(values.size() - shown) + " more";
    return text;
}

// The status column written as 1 for an event and 0 otherwise.
bool MarkEvents(const ImportOptions& options, bool decimalComma, const ColumnSurvey& survey, const std::string& label,
                std::vector<StoredCell>& cells, std::size_t stride, std::size_t at, ImportedTable& table,
                std::string& message)
{
    const bool texts = survey.Texts > 0 && !survey.Dates;
    std::map<float, long> numbers;
    std::map<std::string, long> words;
    for (std::size_t k = at; k < cells.size(); k += stride) {
        if (texts)
            ++words[survey.TextsSeen[cells[k].Text]];
        else
            ++numbers[cells[k].Text >= 0 ? survey.TextValue[cells[k].Text] : cells[k].Number];
    }
    std::vector<std::pair<std::string, long>> values;
    for (const auto& entry : numbers)
        values.emplace_back(ValueText(entry.first), entry.second);
    for (const auto& entry : words)
        values.emplace_back(entry.first, entry.second);
    float eventNumber = 1.0f;
    if (!options.Event.empty()) {
        const bool held = texts ? words.count(options.Event) > 0
                                : ClassifyCell(options.Event, decimalComma, eventNumber) == NumberCell &&
                                      numbers.count(eventNumber) > 0;
        if (!held) {
            message = "--event " + QuotedCell(options.Event) + ": no record's status " + label +
                      " has that value; its values are" + WrittenList(values, 10);
            return false;
        }
        table.EventText = options.Event;
    } else if (texts || std::any_of(numbers.begin(), numbers.end(), [](const std::pair<const float, long>& entry) {
                   return entry.first != 0.0f && entry.first != 1.0f;
               })) {
        message = "the status " + label + " holds" + WrittenList(values, 10) +
                  ": give the value that marks an event with --event VALUE";
        return false;
    }
    const auto isEvent = [&](const StoredCell& cell) {
        if (texts)
            return survey.TextsSeen[cell.Text] == options.Event;
        return (cell.Text >= 0 ? survey.TextValue[cell.Text] : cell.Number) == eventNumber;
    };
    for (std::size_t k = at; k < cells.size(); k += stride) {
        const bool event = isEvent(cells[k]);
        table.Events += event;
        cells[k] = {event ? 1.0f : 0.0f, NumberMark};
    }
    for (const auto& entry : numbers)
        table.StatusValues.push_back({ValueText(entry.first), entry.second, entry.first == eventNumber});
    for (const auto& entry : words)
        table.StatusValues.push_back({entry.first, entry.second, entry.first == options.Event});
    return true;
}

// A merge or a loss of single precision in a key column, which the fit
// would take for ties or events the data do not have.
bool KeyPrecisionFault(const PrecisionLoss& loss, const std::string& label, const char* consequence,
                       std::string& message)
{
    const std::string advice = std::string(": the fit would see ") + consequence +
                               " the data do not have (--allow-rounding imports them as they are stored)";
    if (loss.Merged > 0) {
        message = label + ": " + loss.MergedFirst + " (line " + std::to_string(loss.MergedFirstLine) + ") and " +
                  loss.MergedSecond + " (line " + std::to_string(loss.MergedSecondLine) +
                  ") are stored as one value in single precision, " + ValueText(loss.MergedValue) + advice;
        return true;
    }
    if (loss.Vanished > 0) {
        message = label + ": " + loss.VanishedText + " (line " + std::to_string(loss.VanishedLine) +
                  ") is stored as " + ValueText(loss.VanishedValue) + " in single precision" + advice;
        return true;
    }
    return false;
}

} // namespace

ImportVerdict ImportTable(std::string_view bytes, const ImportOptions& options, ImportedTable& table,
                          std::string& message)
{
    table = ImportedTable{};
    if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") {
        message = "the file is UTF-16 text; save it as UTF-8";
        return ImportRefused;
    }
    CsvInput input = StartCsv(bytes);
    table.Separator = input.Separator;
    std::vector<std::string> headers;
    long line = 0;
    const CsvResult header = ReadCsvRow(input, headers, line, message);
    if (header == CsvBroken)
        return ImportRefused;
    if (header == CsvEnd) {
        message = "the file is empty: it has no header row";
        return ImportRefused;
    }
    const std::vector<std::string> names = ImportNames(headers);
    ColumnPlan plan;
    const ImportVerdict planned = PlanColumns(options, headers, names, line, plan, message);
    if (planned != ImportDone)
        return planned;
    const bool decimalComma = input.Separator == ';';
    const int fileColumns = static_cast<int>(headers.size());
    const int n = static_cast<int>(plan.Read.size());
    const auto label = [&](int r) { return ColumnLabel(plan.Read[r], names[plan.Read[r]]); };
    const bool rowNames = headers[0].empty() && plan.ReadAt[0] >= 0 &&
                          std::find(plan.Written.begin(), plan.Written.end(), plan.ReadAt[0]) != plan.Written.end();
    RowNameSurvey rowNameSurvey;

    std::vector<ColumnSurvey> surveys(n);
    std::vector<StoredCell> cells;
    std::vector<uint32_t> numberHashes; // beside the cells, for their numbers
    const uint32_t zeroHash = NumberHash("0", false);
    std::vector<long> recordLines;
    std::vector<std::string> fields;
    std::vector<StoredCell> row(n);
    for (;;) {
        const CsvResult result = ReadCsvRow(input, fields, line, message);
        if (result == CsvBroken)
            return ImportRefused;
        if (result == CsvEnd)
            break;
        if (static_cast<int>(fields.size()) != fileColumns) {
            message = "line " + std::to_string(line) + " has " + std::to_string(fields.size()) +
                      (fields.size() == 1 ? " field" : " fields") + ", the header row " + std::to_string(fileColumns);
            return ImportRefused;
        }
        if (rowNames)
            SurveyRowName(rowNameSurvey, fields[0], decimalComma);
        for (int r = 0; r < n; ++r) {
            ColumnSurvey& survey = surveys[r];
            const std::string& field = fields[plan.Read[r]];
            float value = 0.0f;
            switch (ClassifyCell(field, decimalComma, value)) {
            case TooLargeCell:
                message = "line " + std::to_string(line) + ", " + label(r) + ": " + QuotedCell(field) +
                          " is too large for single precision";
                return ImportRefused;
            case MissingCell: row[r] = {0.0f, MissingMark}; break;
            case NumberCell:
                // riskfit stops on a negative time when it loads the data.
                if (r == plan.Time && value < 0.0f) {
                    message = "line " + std::to_string(line) + ", " + label(r) + ": the survival time " +
                              QuotedCell(field) + " is negative";
                    return ImportRefused;
                }
                if (survey.Numbers++ == 0)
                    survey.FirstNumberLine = line, survey.FirstNumber = QuotedCell(field);
                row[r] = {value, NumberMark};
                break;
            case TextCell:
                if (survey.Texts++ == 0)
                    survey.FirstTextLine = line, survey.FirstText = QuotedCell(field);
                row[r] = {0.0f, 0}; // its index once the record is kept
                break;
            }
        }
        const bool noTime = plan.Time >= 0 ? row[plan.Time].Text == MissingMark
                                           : row[plan.Start].Text == MissingMark || row[plan.End].Text == MissingMark;
        if (noTime || row[plan.Status].Text == MissingMark) {
            table.LeftOutLines.push_back(line);
            continue;
        }
        if (table.RecordCount == RecordCap()) {
            message = "more than " + std::to_string(RecordCap()) + " records (line " + std::to_string(line) + ")" +
                      (LargeDataSets() ? "" : "; --max-records N imports up to N");
            return ImportRefused;
        }
        ++table.RecordCount;
        recordLines.push_back(line);
        for (int r = 0; r < n; ++r) {
            ColumnSurvey& survey = surveys[r];
            const std::string& field = fields[plan.Read[r]];
            if (row[r].Text >= 0) {
                const auto entry = survey.TextIndex.emplace(field, static_cast<int>(survey.TextsSeen.size()));
                if (entry.second) {
                    survey.TextsSeen.push_back(field);
                    survey.TextLines.push_back(line);
                }
                row[r].Text = entry.first->second;
            }
            uint32_t hash = 0;
            if (row[r].Text == NumberMark) {
                hash = NumberHash(field, decimalComma);
                if (StoredAsZero(row[r].Number) && hash != zeroHash)
                    NoteVanished(survey.Loss, field, row[r].Number, line);
            }
            cells.push_back(row[r]);
            numberHashes.push_back(hash);
        }
    }
    for (int r = 0; r < n; ++r) {
        ColumnSurvey& survey = surveys[r];
        if (survey.Numbers > 0 && survey.Texts > 0) {
            // The kind most cells have is the column's; the first cell of the other kind does not fit.
            const bool numeric = survey.Numbers >= survey.Texts;
            message = "line " + std::to_string(numeric ? survey.FirstTextLine : survey.FirstNumberLine) + ", " +
                      label(r) + ": \"" + (numeric ? survey.FirstText : survey.FirstNumber) + "\" in a column of " +
                      (numeric ? "numbers" : "text");
            return ImportRefused;
        }
        // Texts that are all ISO dates are days since 1970-01-01; a time
        // of day other than midnight keeps them texts.
        bool dates = !survey.TextsSeen.empty(), timesOfDay = false;
        for (std::size_t t = 0; dates && t < survey.TextsSeen.size(); ++t) {
            const DateForm form = FormOfDate(survey.TextsSeen[t]);
            dates = form != NoDate;
            timesOfDay = timesOfDay || form == DateTimeOfDay;
        }
        if (dates && timesOfDay) {
            survey.DateTimes = true;
        } else if (dates) {
            survey.Dates = true;
            survey.TextValue.resize(survey.TextsSeen.size());
            for (std::size_t t = 0; t < survey.TextsSeen.size(); ++t) {
                long days = 0;
                if (!DaysOfDate(survey.TextsSeen[t], days)) {
                    message = "line " + std::to_string(survey.TextLines[t]) + ", " + label(r) + ": \"" +
                              survey.TextsSeen[t] + "\" is no date of the calendar";
                    return ImportRefused;
                }
                survey.TextValue[t] = static_cast<float>(days);
                if (r == plan.Time && days < 0) {
                    message = "line " + std::to_string(survey.TextLines[t]) + ", " + label(r) + ": the survival time " +
                              survey.TextsSeen[t] + " is negative, " + std::to_string(days) + " days since 1970-01-01";
                    return ImportRefused;
                }
            }
        }
        const bool texts = survey.Texts > 0 && !survey.Dates;
        if ((r == plan.Time || r == plan.Start || r == plan.End) && texts) {
            message = "line " + std::to_string(survey.FirstTextLine) + ", " + label(r) + ": the survival times must be " +
                      (r == plan.Time ? "numbers" : "computed from dates or numbers") + ", not \"" + survey.FirstText +
                      "\"";
            return ImportRefused;
        }
    }
    if (table.RecordCount == 0) {
        message = "no row has both a time and a status";
        return ImportRefused;
    }
    {
        std::vector<CellWanted> wanted;
        std::vector<NumberAt> numbers;
        for (int r = 0; r < n; ++r) {
            if (surveys[r].Numbers == 0)
                continue;
            numbers.clear();
            for (long k = 0; k < table.RecordCount; ++k) {
                const std::size_t at = static_cast<std::size_t>(k) * n + r;
                if (cells[at].Text != NumberMark)
                    continue;
                float value = cells[at].Number;
                if (StoredAsZero(value)) {
                    if (numberHashes[at] != zeroHash)
                        continue; // a loss of its own
                    value = 0.0f; // -0 and 0 are one number
                }
                numbers.push_back({BitsOf(value), numberHashes[at], k});
            }
            PrecisionLoss& loss = surveys[r].Loss;
            long first = 0, second = -1;
            CountMerges(numbers, recordLines, loss, first, second);
            if (second >= 0) {
                wanted.push_back({loss.MergedFirstLine, plan.Read[r], &loss.MergedFirst});
                wanted.push_back({loss.MergedSecondLine, plan.Read[r], &loss.MergedSecond});
            }
        }
        std::vector<uint32_t>().swap(numberHashes);
        FindCells(bytes, wanted);
    }
    for (const int r : {plan.Time, plan.Status})
        if (r >= 0 && !options.AllowRounding &&
            KeyPrecisionFault(surveys[r].Loss, label(r), r == plan.Time ? "ties" : "events", message))
            return ImportRefused;

    const auto valueOf = [&](int r, const StoredCell& cell) {
        return cell.Text >= 0 ? surveys[r].TextValue[cell.Text] : cell.Number;
    };
    std::vector<float> days;
    if (plan.Time < 0) {
        table.TimeStartName = names[plan.Read[plan.Start]];
        table.TimeEndName = names[plan.Read[plan.End]];
        const auto text = [&](int r, const StoredCell& cell) {
            return cell.Text >= 0 ? surveys[r].TextsSeen[cell.Text] : ValueText(cell.Number);
        };
        for (long k = 0; k < table.RecordCount; ++k) {
            const StoredCell& start = cells[static_cast<std::size_t>(k) * n + plan.Start];
            const StoredCell& end = cells[static_cast<std::size_t>(k) * n + plan.End];
            const double between = static_cast<double>(valueOf(plan.End, end)) - valueOf(plan.Start, start);
            if (between < 0.0) {
                message = "line " + std::to_string(recordLines[k]) + ": the end " + table.TimeEndName + " " +
                          text(plan.End, end) + " comes before the start " + table.TimeStartName + " " +
                          text(plan.Start, start);
                return ImportRefused;
            }
            days.push_back(static_cast<float>(between));
        }
    }
    if (!MarkEvents(options, decimalComma, surveys[plan.Status], label(plan.Status), cells, n, plan.Status, table,
                    message))
        return ImportRefused;

    const int written = static_cast<int>(plan.Written.size());
    table.Columns.resize(written);
    std::vector<std::vector<float>> values(written);
    for (int w = 0; w < written; ++w) {
        ImportColumn& column = table.Columns[w];
        const int r = plan.Written[w];
        if (r < 0) { // the days between the two dates
            table.TimeColumn = w;
            column.Header = "(days " + table.TimeStartName + " to " + table.TimeEndName + ")";
            column.Name = plan.TimeName;
            column.Largest = days.empty() ? 0.0f : *std::max_element(days.begin(), days.end());
            values[w] = days;
            continue;
        }
        if (r == plan.Time)
            table.TimeColumn = w;
        if (r == plan.Status)
            table.StatusColumn = w;
        const ColumnSurvey& survey = surveys[r];
        column.Header = headers[plan.Read[r]];
        column.Name = names[plan.Read[r]];
        column.Categorical = survey.Texts > 0 && !survey.Dates && r != plan.Status;
        column.Dates = survey.Dates;
        column.DateTimes = survey.DateTimes;
        column.Loss = survey.Loss;
        if (rowNames && plan.Read[r] == 0 && rowNameSurvey.Possible && r != plan.Status && r != plan.Time)
            table.RowNameColumn = column.Name;
        // Codes 1, 2, 3 ... in the order of the texts' bytes.
        std::vector<int> code(survey.TextsSeen.size());
        if (column.Categorical) {
            column.Categories = survey.TextsSeen;
            std::sort(column.Categories.begin(), column.Categories.end());
            for (std::size_t t = 0; t < survey.TextsSeen.size(); ++t)
                code[t] = static_cast<int>(
                    std::lower_bound(column.Categories.begin(), column.Categories.end(), survey.TextsSeen[t]) -
                    column.Categories.begin() + 1);
        }
        bool any = false;
        float largest = 0.0f;
        std::vector<float>& out = values[w];
        out.resize(static_cast<std::size_t>(table.RecordCount));
        for (long k = 0; k < table.RecordCount; ++k) {
            const StoredCell& cell = cells[static_cast<std::size_t>(k) * n + r];
            if (cell.Text == MissingMark) {
                ++column.MissingCells;
                continue;
            }
            const float value = column.Categorical ? static_cast<float>(code[cell.Text]) : valueOf(r, cell);
            out[k] = value;
            if (!any || value > largest)
                largest = value;
            any = true;
        }
        column.Largest = largest;
        if (column.MissingCells > 0) {
            column.MissingCode = CodeAbove(any ? largest : 0.0f);
            if (column.MissingCode == 0.0f) {
                message = label(r) + " has missing cells and values up to " + ValueText(largest) +
                          ": no missing-value code of 9, 99, ... 9999999 lies above them";
                return ImportRefused;
            }
            for (long k = 0; k < table.RecordCount; ++k)
                if (cells[static_cast<std::size_t>(k) * n + r].Text == MissingMark)
                    out[k] = column.MissingCode;
        } else if (r != plan.Time && r != plan.Status) {
            column.LooksCoded = TakesAsMissingCode(largest);
        }
    }
    std::vector<StoredCell>().swap(cells);
    table.Values.resize(static_cast<std::size_t>(table.RecordCount) * written);
    for (long k = 0; k < table.RecordCount; ++k)
        for (int w = 0; w < written; ++w)
            table.Values[static_cast<std::size_t>(k) * written + w] = values[w][k];
    return ImportDone;
}
