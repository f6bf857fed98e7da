// The CSV or TSV text of an import: its rows, the variable names of its
// header, and its columns as numbers or coded categories.
#include <algorithm>
#include <map>
#include <set>
#include <string>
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
    std::string FirstNumber, FirstText;
    std::map<std::string, int> TextIndex; // texts of the records kept, to their order of appearance
    std::vector<std::string> TextsSeen;
};

// A cell of a record kept: a number, a text by its index, or missing.
constexpr int32_t NumberMark = -1;
constexpr int32_t MissingMark = -2;
struct StoredCell {
    float Number;
    int32_t Text;
};

// The column a --time or --status name stands for: a header as it stands,
// else a variable name; -1 when none, -2 when several headers are that name.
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

bool KeyColumn(const char* option, const std::string& wanted, const std::vector<std::string>& headers,
               const std::vector<std::string>& names, int& column, std::string& message)
{
    column = MatchColumn(wanted, headers, names);
    if (column >= 0)
        return true;
    if (column == -2) {
        message = std::string(option) + " " + wanted + ": several columns have that header; give the variable name";
        return false;
    }
    message = std::string(option) + " " + wanted + " names no column; the variables are";
    for (const std::string& name : names)
        message += " " + name;
    return false;
}

} // namespace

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

bool ImportTable(std::string_view bytes, const std::string& timeName, const std::string& statusName,
                 ImportedTable& table, std::string& message)
{
    table = ImportedTable{};
    if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") {
        message = "the file is UTF-16 text; save it as UTF-8";
        return false;
    }
    CsvInput input = StartCsv(bytes);
    table.Separator = input.Separator;
    std::vector<std::string> headers;
    long line = 0;
    const CsvResult header = ReadCsvRow(input, headers, line, message);
    if (header == CsvBroken)
        return false;
    if (header == CsvEnd) {
        message = "the file is empty: it has no header row";
        return false;
    }
    const int n = static_cast<int>(headers.size());
    if (n < MinColumns || n > MaxVariables) {
        message = "the header row (line " + std::to_string(line) + ") has " + std::to_string(n) +
                  (n == 1 ? " column" : " columns") + "; riskfit takes " + std::to_string(MinColumns) + " to " +
                  std::to_string(MaxVariables);
        return false;
    }
    const std::vector<std::string> names = ImportNames(headers);
    if (!KeyColumn("--time", timeName, headers, names, table.TimeColumn, message) ||
        !KeyColumn("--status", statusName, headers, names, table.StatusColumn, message))
        return false;
    if (table.TimeColumn == table.StatusColumn) {
        message = "--time and --status name the same column, " + names[table.TimeColumn];
        return false;
    }
    const bool decimalComma = input.Separator == ';';

    std::vector<ColumnSurvey> surveys(n);
    std::vector<StoredCell> cells;
    std::vector<std::string> fields;
    std::vector<StoredCell> row(n);
    for (;;) {
        const CsvResult result = ReadCsvRow(input, fields, line, message);
        if (result == CsvBroken)
            return false;
        if (result == CsvEnd)
            break;
        if (static_cast<int>(fields.size()) != n) {
            message = "line " + std::to_string(line) + " has " + std::to_string(fields.size()) +
                      (fields.size() == 1 ? " field" : " fields") + ", the header row " + std::to_string(n);
            return false;
        }
        for (int c = 0; c < n; ++c) {
            ColumnSurvey& survey = surveys[c];
            float value = 0.0f;
            switch (ClassifyCell(fields[c], decimalComma, value)) {
            case TooLargeCell:
                message = "line " + std::to_string(line) + ", " + ColumnLabel(c, names[c]) + ": " + fields[c] +
                          " is too large for single precision";
                return false;
            case MissingCell: row[c] = {0.0f, MissingMark}; break;
            case NumberCell:
                // riskfit stops on a negative time when it loads the data.
                if (c == table.TimeColumn && value < 0.0f) {
                    message = "line " + std::to_string(line) + ", " + ColumnLabel(c, names[c]) +
                              ": the survival time " + fields[c] + " is negative";
                    return false;
                }
                if (survey.Numbers++ == 0)
                    survey.FirstNumberLine = line, survey.FirstNumber = fields[c];
                row[c] = {value, NumberMark};
                break;
            case TextCell:
                if (survey.Texts++ == 0)
                    survey.FirstTextLine = line, survey.FirstText = fields[c];
                row[c] = {0.0f, 0}; // its index once the record is kept
                break;
            }
        }
        if (row[table.TimeColumn].Text == MissingMark || row[table.StatusColumn].Text == MissingMark) {
            table.LeftOutLines.push_back(line);
            continue;
        }
        if (table.RecordCount == RecordCap()) {
            message = "more than " + std::to_string(RecordCap()) + " records (line " + std::to_string(line) + ")";
            return false;
        }
        ++table.RecordCount;
        for (int c = 0; c < n; ++c) {
            if (row[c].Text >= 0) {
                ColumnSurvey& survey = surveys[c];
                const auto entry = survey.TextIndex.emplace(fields[c], static_cast<int>(survey.TextsSeen.size()));
                if (entry.second)
                    survey.TextsSeen.push_back(fields[c]);
                row[c].Text = entry.first->second;
            }
            cells.push_back(row[c]);
        }
    }
    for (int c = 0; c < n; ++c) {
        const ColumnSurvey& survey = surveys[c];
        if (survey.Numbers > 0 && survey.Texts > 0) {
            // The kind most cells have is the column's; the first cell of the other kind does not fit.
            const bool numeric = survey.Numbers >= survey.Texts;
            message = "line " + std::to_string(numeric ? survey.FirstTextLine : survey.FirstNumberLine) + ", " +
                      ColumnLabel(c, names[c]) + ": \"" + (numeric ? survey.FirstText : survey.FirstNumber) +
                      "\" in a column of " + (numeric ? "numbers" : "text");
            return false;
        }
        if (c == table.TimeColumn && survey.Texts > 0) {
            message = "line " + std::to_string(survey.FirstTextLine) + ", " + ColumnLabel(c, names[c]) +
                      ": the survival times must be numbers, not \"" + survey.FirstText + "\"";
            return false;
        }
    }
    if (table.RecordCount == 0) {
        message = "no row has both a time and a status";
        return false;
    }

    table.Columns.resize(n);
    for (int c = 0; c < n; ++c) {
        ImportColumn& column = table.Columns[c];
        const ColumnSurvey& survey = surveys[c];
        column.Header = headers[c];
        column.Name = names[c];
        column.Categorical = survey.Texts > 0;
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
        for (long r = 0; r < table.RecordCount; ++r) {
            StoredCell& cell = cells[static_cast<std::size_t>(r) * n + c];
            if (cell.Text == MissingMark) {
                ++column.MissingCells;
                continue;
            }
            if (cell.Text >= 0)
                cell.Number = static_cast<float>(code[cell.Text]);
            if (!any || cell.Number > largest)
                largest = cell.Number;
            any = true;
        }
        column.Largest = largest;
        if (column.MissingCells > 0) {
            column.MissingCode = CodeAbove(any ? largest : 0.0f);
            if (column.MissingCode == 0.0f) {
                message = ColumnLabel(c, names[c]) + " has missing cells and values up to " + ValueText(largest) +
                          ": no missing-value code of 9, 99, ... 9999999 lies above them";
                return false;
            }
        } else if (c != table.TimeColumn && c != table.StatusColumn) {
            column.LooksCoded = TakesAsMissingCode(largest);
        }
    }
    table.Values.resize(cells.size());
    for (std::size_t k = 0; k < cells.size(); ++k)
        table.Values[k] = cells[k].Text == MissingMark ? table.Columns[k % n].MissingCode : cells[k].Number;
    return true;
}
