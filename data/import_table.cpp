// The table of an import: its columns planned, surveyed and made numbers or
// coded categories, single precision's merges found, the status marked. The
// CSV text itself is read in import_csv.cpp.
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
#include "data/import_columns.h"

namespace {

// The largest missing-value code "Define all missing values" recognises.
constexpr float LargestCode = 9999999.0f;

std::string ColumnLabel(int column, const std::string& name)
{
    return "column " + std::to_string(column + 1) + " (" + name + ")";
}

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
