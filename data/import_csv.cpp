// The CSV or TSV text of an import read: its rows and fields, the variable
// names of its header, the kind of each cell, and dates as days.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "console/text.h"
#include "data/data_set.h"
#include "data/import.h"

namespace {

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
constexpr int NameLength = 8;

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

// A blank around a field: the space, and the tab unless it separates.
bool IsBlank(char c, char separator) { return c == ' ' || (c == '\t' && separator != '\t'); }

// Passes over one line end (LF, CRLF or CR) at the input's position.
void PassLineEnd(CsvInput& input)
{
    // CR and LF are tested one after the other, so CRLF counts as one line. The caller must stand
    // at a line end, since the line count rises whatever is found.
    const std::string_view bytes = input.Bytes;
    if (input.At < bytes.size() && bytes[input.At] == '\r')
        ++input.At;
    if (input.At < bytes.size() && bytes[input.At] == '\n')
        ++input.At;
    ++input.Line;
}

std::string NulMessage(long line) { return "line " + std::to_string(line) + " holds a NUL byte: not a text file"; }

// Every number form the data reader takes, once the decimal comma is a
// point: sign, digits with a point at most, an optional exponent; and
// where the digits before the exponent end.
bool LooksLikeNumber(std::string_view text, std::size_t& mantissaEnd)
{
    std::size_t i = 0;
    const std::size_t n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-'))
        ++i;
    // Digits on both sides of the point count together, so 5. and .5 pass while a lone point or
    // sign does not.
    int digits = 0;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
        ++digits;
    if (i < n && text[i] == '.')
        for (++i; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
            ++digits;
    if (digits == 0)
        return false;
    // One past the last digit or point: 4 for -1.5e3.
    mantissaEnd = i;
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
// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
long DaysFromCivil(long year, long month, long day)
{
    // The year is counted from March, which puts the leap day at its end; January and February
    // belong to the year before.
    year -= month <= 2;
    // Rounds down for negative years too, which keeps yearOfEra within 0 to 399.
    const long era = (year >= 0 ? year : year - 399) / 400;
    const long yearOfEra = year - era * 400;
    // The fraction gives the days before the month, with March as 0: for April it is (153 + 2) / 5
    // = 31.
    const long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 400 years have 146097 days, and 719468 moves the zero to 1970-01-01. That date gives era 4,
    // yearOfEra 369, dayOfYear 306 and dayOfEra 135080, and 584388 + 135080 - 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

// The caller must know that the text reaches at + count. On false, value holds only the digits
// before the character that stopped it.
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
    // A UTF-8 continuation byte is not counted, so the cut falls before the first byte of the 41st
    // character and splits none; a text of exactly 40 stays whole.
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && characters++ == MostCharacters)
            return std::string(text.substr(0, i)) + "...";
    return std::string(text);
}

// Judges the form only: 2024-13-45 is a PlainDate here and is turned down by DaysOfDate. The
// length test comes first because the fixed positions after it are read without a check of their
// own.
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
    // The form is known by now, so these three cannot fail and their results are not looked at.
    DigitsAt(text, 0, 4, year);
    DigitsAt(text, 5, 2, month);
    DigitsAt(text, 8, 2, day);
    static const int monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month is tested before it indexes monthDays.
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
        // A doubled quote switches twice and leaves the state as it was. In "a,b";c the comma is
        // hidden, so the semicolon wins by 1 to 0.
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
    // At is left after the byte-order mark, not at the header line: blank lines before the header
    // still have to go through PassBlankLines, which counts them in Line.
    return input;
}

bool PassBlankLines(CsvInput& input)
{
    const std::string_view bytes = input.Bytes;
    const std::size_t n = bytes.size();
    for (;;) {
        // At moves only once the line proves blank, so a row keeps its leading blanks for the
        // field reader. A separating tab is no blank: in a TSV a line of tabs is a row of empty
        // fields.
        std::size_t j = input.At;
        while (j < n && IsBlank(bytes[j], input.Separator))
            ++j;
        if (j >= n) {
            input.At = n;
            return false;
        }
        if (!IsLineEnd(bytes[j]))
            return true;
        input.At = j;
        PassLineEnd(input);
    }
}

// Walks the bytes once, one field for each turn of the outer loop. A field is a view of the bytes
// until its text must differ from them; then it is built in a string of `changed`. The views
// therefore last only as long as the bytes do and until `changed` is used again. After CsvBroken
// the fields completed before the break are still in the list.
CsvResult ReadCsvFields(CsvInput& input, std::vector<std::string_view>& fields, std::deque<std::string>& changed,
                        long& line, std::string& message)
{
    fields.clear();
    std::size_t changedUsed = 0;
    if (!PassBlankLines(input))
        return CsvEnd;
    const std::string_view bytes = input.Bytes;
    const std::size_t n = bytes.size();
    const char separator = input.Separator;
    // A reference, so that PassLineEnd moves this position too.
    std::size_t& i = input.At;
    line = input.Line;
    for (;;) {
        while (i < n && IsBlank(bytes[i], separator))
            ++i;
        if (i < n && bytes[i] == '"') {
            // input.Line grows over line ends inside the quotes, while the message has to name the
            // line of the opening quote.
            const long opened = input.Line;
            const std::size_t first = ++i;
            std::string* field = nullptr; // once the text differs from the bytes
            for (;; ++i) {
                if (i >= n) {
                    message = "line " + std::to_string(opened) + ": a quote is opened and never closed";
                    return CsvBroken;
                }
                const char c = bytes[i];
                if (c == '"' || IsLineEnd(c)) {
                    if (c == '"' && (i + 1 >= n || bytes[i + 1] != '"'))
                        break;
                    if (field == nullptr) {
                        // Strings of earlier rows are used again. A deque grows at its end without
                        // moving its elements, so the views already pushed for this row stay
                        // valid.
                        if (changedUsed == changed.size())
                            changed.emplace_back();
                        field = &changed[changedUsed++];
                        // Copies what has been read so far, unchanged until now. For "a""b" it
                        // takes a, then one quote is added, the second is skipped, and b follows.
                        field->assign(bytes.substr(first, i - first));
                    }
                    if (c == '"') {
                        field->push_back('"');
                        ++i;
                    } else { // a line end inside quotes is an LF in the text
                        field->push_back('\n');
                        PassLineEnd(input);
                        // PassLineEnd already stands on the next byte; the step back offsets the
                        // loop's ++i.
                        --i;
                    }
                    continue;
                }
                if (c == '\0') {
                    message = NulMessage(input.Line);
                    return CsvBroken;
                }
                if (field != nullptr)
                    field->push_back(c);
            }
            fields.push_back(field != nullptr ? std::string_view(*field) : bytes.substr(first, i - first));
            ++i;
            while (i < n && IsBlank(bytes[i], separator))
                ++i;
            if (i < n && bytes[i] != separator && !IsLineEnd(bytes[i])) {
                message = "line " + std::to_string(input.Line) + ": text after the closing quote of field " +
                          std::to_string(fields.size());
                return CsvBroken;
            }
        } else {
            // Only a quote at the start of a field is special; in 5" it is an ordinary character.
            const std::size_t first = i;
            for (; i < n && bytes[i] != separator && !IsLineEnd(bytes[i]); ++i)
                if (bytes[i] == '\0') {
                    message = NulMessage(input.Line);
                    return CsvBroken;
                }
            std::size_t last = i;
            while (last > first && IsBlank(bytes[last - 1], separator))
                --last;
            fields.push_back(bytes.substr(first, last - first));
        }
        // A separator calls for another field even at the end of the bytes: "a," gives a and an
        // empty text.
        if (i < n && bytes[i] == separator) {
            ++i;
            continue;
        }
        if (i < n)
            PassLineEnd(input);
        return CsvRow;
    }
}

CsvResult ReadCsvRow(CsvInput& input, std::vector<std::string>& fields, long& line, std::string& message)
{
    std::vector<std::string_view> views;
    std::deque<std::string> changed;
    const CsvResult result = ReadCsvFields(input, views, changed, line, message);
    // The copies are made while `changed` still holds the strings behind the views.
    fields.assign(views.begin(), views.end());
    return result;
}

std::string NameOf(std::string_view text)
{
    // Characters that are not allowed are dropped before the length counts: Age (years) becomes
    // AGEYEARS.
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
    // Headers A, A, A2 give A, A3, A2: `taken` already holds the later A2, so the second A passes
    // over it.
    std::set<std::string> given;
    for (std::string& name : names) {
        if (given.insert(name).second)
            continue;
        for (int k = 2;; ++k) {
            const std::string number = std::to_string(k);
            // The number takes its room from the end of the name: ORIGNAME with 10 becomes
            // ORIGNA10.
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
    // These words count as missing only in this spelling; na is text.
    if (text.empty() || text == "NA" || text == "NaN" || text == "." || text == "?")
        return MissingCell;
    const bool commas = decimalComma && text.find(',') != std::string_view::npos;
    std::size_t mantissaEnd = 0;
    if (!commas) {
        if (!LooksLikeNumber(text, mantissaEnd))
            return TextCell;
        const std::size_t sign = text[0] == '+' || text[0] == '-' ? 1 : 0;
        // The common form is converted as it stands; a point at either end, as in .5 or 5., goes
        // on to be rewritten.
        if (text[sign] != '.' && text[mantissaEnd - 1] != '.')
            return SingleFromText(text, value) ? NumberCell : TooLargeCell;
    }
    // The rarer forms, rewritten: kept per thread so that no cell allocates.
    thread_local std::string number;
    number.assign(text);
    // All commas are replaced, so 1,234,5 and 1.234,5 end up with two points and are text.
    if (commas)
        std::replace(number.begin(), number.end(), ',', '.');
    // A text with commas has not been measured yet, so its mantissaEnd is set here.
    if (!LooksLikeNumber(number, mantissaEnd))
        return TextCell;
    // A point at either end stands for a 0 there, as in the data reader
    // (the end first, where the digits end before the start moves them).
    const std::size_t sign = number[0] == '+' || number[0] == '-' ? 1 : 0;
    // 5.e3 becomes 5.0e3, and below -.5e2 becomes -0.5e2.
    if (number[mantissaEnd - 1] == '.')
        number.insert(mantissaEnd, "0");
    if (number[sign] == '.')
        number.insert(sign, "0");
    return SingleFromText(number, value) ? NumberCell : TooLargeCell;
}
