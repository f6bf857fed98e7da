// The table of an import: its columns planned, surveyed and made numbers or
// coded categories, single precision's merges found, the status marked. The
// CSV text itself is read in import_csv.cpp.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "console/text.h"
#include "data/data_set.h"
#include "data/import.h"
#include "data/import_columns.h"
#include "platform/platform.h"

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
    std::vector<std::string> TextsSeen; // of the records kept, in their order of appearance
    std::vector<long> TextLines;  // the line each text is first seen on
    std::vector<float> TextValue; // a date's days, once the column is found to hold dates
    bool Dates = false, DateTimes = false;
    // Single precision's work on the numbers of the records kept.
    PrecisionLoss Loss;
};

// A cell of a record kept: a number, a text by its index, or missing.
constexpr int32_t NumberMark = -1;
constexpr int32_t MissingMark = -2;
// Four bytes: a number's own bits, or a NaN, which no number read is, with
// the text's index or the missing mark in its payload.
constexpr uint32_t MissingBits = 0xFFFFFFFFu;
constexpr uint32_t FirstTextBits = 0x7F800001u;
constexpr int32_t MostTexts = 0x7FFFFE; // of a column: the payloads there are
struct StoredCell {
    uint32_t Bits;
    int32_t Text() const // NumberMark, MissingMark or the text's index
    {
        if (Bits == MissingBits)
            return MissingMark;
        return (Bits & 0x7F800000u) == 0x7F800000u ? static_cast<int32_t>(Bits - FirstTextBits) : NumberMark;
    }
    float Number() const
    {
        float value = 0.0f;
        std::memcpy(&value, &Bits, sizeof value);
        return value;
    }
};
StoredCell CellOf(float number, int32_t text)
{
    if (text == MissingMark)
        return {MissingBits};
    if (text >= 0)
        return {FirstTextBits + static_cast<uint32_t>(text)};
    StoredCell cell{0};
    std::memcpy(&cell.Bits, &number, sizeof number);
    return cell;
}

// A column's cells of the records of one piece, and the keys of their
// numbers beside them.
using CellTable = std::vector<StoredCell>;
using HashTable = std::vector<uint32_t>;

uint32_t BitsOf(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The number a text writes, as a hash of its key (the sign, the digits
// from the first to the last significant one, and the exponent of the
// last): "1.50" and "15e-1" have one key, and distinct numbers that single
// precision stores as one value are told apart by it.
uint32_t NumberHash(std::string_view text, bool decimalComma)
{
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0;
    const std::size_t n = text.size();
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    const std::size_t integer = i;
    while (i < n && isDigit(text[i]))
        ++i;
    const std::size_t integerDigits = i - integer;
    std::size_t fraction = i, fractionDigits = 0;
    if (i < n && (text[i] == '.' || (decimalComma && text[i] == ','))) {
        fraction = ++i;
        while (i < n && isDigit(text[i]))
            ++i;
        fractionDigits = i - fraction;
    }
    long long exponent = -static_cast<long long>(fractionDigits);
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
    const std::size_t digits = integerDigits + fractionDigits;
    const auto digitAt = [&](std::size_t k) {
        return k < integerDigits ? text[integer + k] : text[fraction + k - integerDigits];
    };
    std::size_t first = 0;
    while (first < digits && digitAt(first) == '0')
        ++first;
    uint64_t key = 0;
    if (first < digits) {
        std::size_t last = digits - 1;
        while (digitAt(last) == '0')
            --last;
        exponent += static_cast<long long>(digits - 1 - last);
        // The digits as a number, exact up to 19 of them; more are folded in.
        for (std::size_t k = first; k <= last; ++k)
            key = key * 10 + static_cast<uint64_t>(digitAt(k) - '0');
        key ^= static_cast<uint64_t>(exponent) * 0x9E3779B97F4A7C15ull ^ (negative ? 0xD6E8FEB86659FD93ull : 0) ^
               (last - first + 1) * 0xC2B2AE3D27D4EB4Full;
    }
    // A 64-bit mix, its high half kept.
    key ^= key >> 31;
    key *= 0x7FB5D329728EA185ull;
    key ^= key >> 27;
    key *= 0x81DADEF4BC2DD44Dull;
    key ^= key >> 33;
    return static_cast<uint32_t>(key >> 32);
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

void SurveyRowName(RowNameSurvey& survey, std::string_view text, bool decimalComma)
{
    if (!survey.Possible)
        return;
    float value = 0.0f;
    const CellKind kind = ClassifyCell(text, decimalComma, value);
    const bool first = survey.Rows++ == 0;
    if (first)
        survey.Texts = kind == TextCell;
    if (kind == TextCell && survey.Texts)
        survey.Possible = survey.Seen.emplace(text).second;
    else if (kind == NumberCell && !survey.Texts)
        survey.Possible = first ? value == 0.0f || value == 1.0f : value == survey.Next;
    else
        survey.Possible = false;
    survey.Next = value + 1.0f;
}


// Files of less are read on one thread.
constexpr std::size_t ParallelBytes = std::size_t(1) << 20;
// The most indices a job of the workers takes.
constexpr int MostPieces = 64;

// What one piece of the rows sees of a column.
struct PieceColumn {
    long Numbers = 0, Texts = 0;
    long FirstNumberLine = 0, FirstTextLine = 0;
    std::string FirstNumber, FirstText;
    std::deque<std::string> TextsSeen; // of the records kept; they stay in place for the index
    std::unordered_map<std::string_view, int> TextIndex;
    std::vector<long> TextLines;
    PrecisionLoss Loss; // only the vanished numbers
};

// The rows that start from Begin up to Stop, read on their own. Cells hold
// the piece's own text indices.
struct ImportPiece {
    std::size_t Begin = 0, Stop = 0;
    long BeginLine = 0;
    std::size_t FirstRowAt = 0, NextRowAt = 0; // where its first row starts and where it left off
    long NextLine = 0;
    bool Failed = false;
    std::string Message;
    std::vector<PieceColumn> Columns;
    std::vector<CellTable> Cells; // [column]
    std::vector<HashTable> Hashes;
    std::vector<long> RecordLines, LeftOutLines;
    std::vector<std::vector<int>> TextCodes; // [column][piece's index]: the index of the whole file
    std::size_t FirstRecord = 0;             // its place in the records of the whole file
};

struct RowReading {
    std::string_view Bytes;
    char Separator = ',';
    bool DecimalComma = false;
    const ColumnPlan* Plan = nullptr;
    const std::vector<std::string>* Names = nullptr;
    int FileColumns = 0;
    uint32_t ZeroHash = 0;
    RowNameSurvey* RowNames = nullptr; // with one piece only
    std::vector<ImportPiece> Pieces;
    // The first pass: the quotes and line ends of each stretch of bytes.
    std::vector<std::size_t> Cut;
    std::vector<long> Quotes, LineEnds;
};

// A table of the values seen in a column, each with the key it first had:
// a value seen again with another key is a merge.
struct ValueKeys {
    static constexpr uint64_t Empty = ~uint64_t{0}; // a NaN's bits with any key: never a number's
    std::vector<uint64_t> Slots = std::vector<uint64_t>(1024, Empty);
    std::size_t Used = 0;
    bool Merges = false;

    // True when the value is new to the table.
    static bool Put(std::vector<uint64_t>& slots, uint64_t entry, bool& merges)
    {
        const std::size_t mask = slots.size() - 1;
        for (std::size_t k = ((entry >> 32) * 0x9E3779B97F4A7C15ull) >> 20;; ++k) {
            uint64_t& slot = slots[k & mask];
            if (slot == Empty) {
                slot = entry;
                return true;
            }
            if (slot >> 32 == entry >> 32) {
                merges = merges || slot != entry;
                return false;
            }
        }
    }
    void Add(uint32_t bits, uint32_t hash)
    {
        if (2 * (Used + 1) > Slots.size()) { // kept at most half full
            std::vector<uint64_t> larger(Slots.size() * 2, Empty);
            for (const uint64_t slot : Slots)
                if (slot != Empty)
                    Put(larger, slot, Merges);
            Slots.swap(larger);
        }
        Used += Put(Slots, uint64_t{bits} << 32 | hash, Merges);
    }
};

struct MergeSearch {
    const std::vector<ImportPiece>* Pieces;
    const std::vector<long>* RecordLines;
    std::vector<ColumnSurvey>* Surveys;
    uint32_t ZeroHash;
    int Columns;
    long Records;
    int Jobs;
};

// The merges of every Jobs-th column from the index: where the table finds
// any, the sort counts them and finds the first pair.
void FindMergesJob(int index, void* context)
{
    const MergeSearch& search = *static_cast<MergeSearch*>(context);
    const auto numberAt = [&](const StoredCell& cell, uint32_t hash, uint32_t& bits) {
        if (cell.Text() != NumberMark)
            return false;
        float value = cell.Number();
        if (StoredAsZero(value)) {
            if (hash != search.ZeroHash)
                return false; // a loss of its own
            value = 0.0f;     // -0 and 0 are one number
        }
        bits = BitsOf(value);
        return true;
    };
    std::vector<NumberAt> numbers;
    for (int r = index; r < search.Columns; r += search.Jobs) {
        ValueKeys table;
        uint32_t bits = 0;
        for (const ImportPiece& piece : *search.Pieces)
            for (std::size_t k = 0; k < piece.Cells[r].size() && !table.Merges; ++k)
                if (numberAt(piece.Cells[r][k], piece.Hashes[r][k], bits))
                    table.Add(bits, piece.Hashes[r][k]);
        if (!table.Merges)
            continue;
        std::vector<uint64_t>().swap(table.Slots);
        numbers.clear();
        for (const ImportPiece& piece : *search.Pieces)
            for (std::size_t k = 0; k < piece.Cells[r].size(); ++k)
                if (numberAt(piece.Cells[r][k], piece.Hashes[r][k], bits))
                    numbers.push_back({bits, piece.Hashes[r][k], static_cast<long>(piece.FirstRecord + k)});
        long firstRecord = 0, secondRecord = -1;
        CountMerges(numbers, *search.RecordLines, (*search.Surveys)[r].Loss, firstRecord, secondRecord);
    }
}

bool IsLineEndAt(std::string_view bytes, std::size_t at)
{
    return bytes[at] == '\n' || (bytes[at] == '\r' && (at + 1 == bytes.size() || bytes[at + 1] != '\n'));
}

void CountStretchJob(int index, void* context)
{
    RowReading& reading = *static_cast<RowReading*>(context);
    const std::string_view bytes = reading.Bytes;
    long quotes = 0, lineEnds = 0;
    for (std::size_t at = reading.Cut[index]; at < reading.Cut[index + 1]; ++at) {
        quotes += bytes[at] == '"';
        lineEnds += IsLineEndAt(bytes, at);
    }
    reading.Quotes[index] = quotes;
    reading.LineEnds[index] = lineEnds;
}

// The pieces' first rows guessed: past the first line end outside quotes
// after each cut, the quotes before it counted as opening and closing.
void CutIntoPieces(RowReading& reading, std::size_t first, long firstLine, int count, int threads)
{
    const std::string_view bytes = reading.Bytes;
    const std::size_t n = bytes.size();
    reading.Cut.resize(count + 1);
    for (int k = 0; k <= count; ++k)
        reading.Cut[k] = first + (n - first) * k / count;
    reading.Quotes.assign(count, 0);
    reading.LineEnds.assign(count, 0);
    if (count > 1)
        RunOnWorkers(count, threads, CountStretchJob, &reading);
    reading.Pieces.resize(count);
    reading.Pieces[0].Begin = first;
    reading.Pieces[0].BeginLine = firstLine;
    long quotes = 0, line = firstLine;
    for (int k = 1; k < count; ++k) {
        quotes += reading.Quotes[k - 1];
        line += reading.LineEnds[k - 1];
        bool quoted = quotes % 2 != 0;
        long lineAt = line;
        std::size_t at = reading.Cut[k];
        for (; at < n; ++at) {
            if (bytes[at] == '"')
                quoted = !quoted;
            const bool ends = IsLineEndAt(bytes, at);
            lineAt += ends;
            if (ends && !quoted) {
                ++at;
                break;
            }
        }
        ImportPiece& piece = reading.Pieces[k];
        const ImportPiece& before = reading.Pieces[k - 1];
        piece.Begin = std::max(at, before.Begin);
        piece.BeginLine = at < before.Begin ? before.BeginLine : lineAt;
    }
    for (int k = 0; k < count; ++k)
        reading.Pieces[k].Stop = k + 1 < count ? reading.Pieces[k + 1].Begin : n;
}

std::string TooManyTexts(long line, const std::string& label)
{
    return "line " + std::to_string(line) + ", " + label + ": more than " + std::to_string(MostTexts) +
           " different texts in one column";
}

// One row of the file into the piece; false when it cannot be imported.
bool TakeRow(const RowReading& reading, ImportPiece& piece, const std::vector<std::string_view>& fields, long line,
             std::vector<StoredCell>& row)
{
    const ColumnPlan& plan = *reading.Plan;
    const int n = static_cast<int>(plan.Read.size());
    const auto label = [&](int r) { return ColumnLabel(plan.Read[r], (*reading.Names)[plan.Read[r]]); };
    if (static_cast<int>(fields.size()) != reading.FileColumns) {
        piece.Message = "line " + std::to_string(line) + " has " + std::to_string(fields.size()) +
                        (fields.size() == 1 ? " field" : " fields") + ", the header row " +
                        std::to_string(reading.FileColumns);
        return false;
    }
    if (reading.RowNames != nullptr)
        SurveyRowName(*reading.RowNames, fields[0], reading.DecimalComma);
    for (int r = 0; r < n; ++r) {
        PieceColumn& survey = piece.Columns[r];
        const std::string_view field = fields[plan.Read[r]];
        float value = 0.0f;
        switch (ClassifyCell(field, reading.DecimalComma, value)) {
        case TooLargeCell:
            piece.Message = "line " + std::to_string(line) + ", " + label(r) + ": " + QuotedCell(field) +
                            " is too large for single precision";
            return false;
        case MissingCell: row[r] = CellOf(0.0f, MissingMark); break;
        case NumberCell:
            // riskfit stops on a negative time when it loads the data.
            if (r == plan.Time && value < 0.0f) {
                piece.Message = "line " + std::to_string(line) + ", " + label(r) + ": the survival time " +
                                QuotedCell(field) + " is negative";
                return false;
            }
            if (survey.Numbers++ == 0)
                survey.FirstNumberLine = line, survey.FirstNumber = QuotedCell(field);
            row[r] = CellOf(value, NumberMark);
            break;
        case TextCell:
            if (survey.Texts++ == 0)
                survey.FirstTextLine = line, survey.FirstText = QuotedCell(field);
            row[r] = CellOf(0.0f, 0); // its index once the record is kept
            break;
        }
    }
    const bool noTime = plan.Time >= 0 ? row[plan.Time].Text() == MissingMark
                                       : row[plan.Start].Text() == MissingMark || row[plan.End].Text() == MissingMark;
    if (noTime || row[plan.Status].Text() == MissingMark) {
        piece.LeftOutLines.push_back(line);
        return true;
    }
    piece.RecordLines.push_back(line);
    for (int r = 0; r < n; ++r) {
        PieceColumn& survey = piece.Columns[r];
        const std::string_view field = fields[plan.Read[r]];
        if (row[r].Text() >= 0) {
            const auto found = survey.TextIndex.find(field);
            if (found != survey.TextIndex.end()) {
                row[r] = CellOf(0.0f, found->second);
            } else {
                const int index = static_cast<int>(survey.TextsSeen.size());
                if (index == MostTexts) {
                    piece.Message = TooManyTexts(line, label(r));
                    return false;
                }
                row[r] = CellOf(0.0f, index);
                survey.TextsSeen.emplace_back(field);
                survey.TextIndex.emplace(survey.TextsSeen.back(), index);
                survey.TextLines.push_back(line);
            }
        }
        uint32_t hash = 0;
        if (row[r].Text() == NumberMark) {
            hash = NumberHash(field, reading.DecimalComma);
            if (StoredAsZero(row[r].Number()) && hash != reading.ZeroHash)
                NoteVanished(survey.Loss, field, row[r].Number(), line);
        }
        piece.Cells[r].push_back(row[r]);
        piece.Hashes[r].push_back(hash);
    }
    return true;
}

// The rows that start from the piece's beginning before its stop.
void ReadPiece(const RowReading& reading, ImportPiece& piece)
{
    const std::size_t begin = piece.Begin, stop = piece.Stop;
    const long beginLine = piece.BeginLine;
    piece = ImportPiece{};
    piece.Begin = begin, piece.Stop = stop, piece.BeginLine = beginLine;
    piece.Columns.resize(reading.Plan->Read.size());
    CsvInput input;
    input.Bytes = reading.Bytes;
    input.At = begin;
    input.Line = beginLine;
    input.Separator = reading.Separator;
    std::vector<std::string_view> fields;
    std::deque<std::string> changed;
    std::vector<StoredCell> row(reading.Plan->Read.size());
    // Room for rows of two bytes a field: the pages are taken as they are used.
    const std::size_t rows = (stop > begin ? stop - begin : 0) / (2 * reading.FileColumns) + 16;
    piece.Cells.resize(row.size());
    piece.Hashes.resize(row.size());
    for (std::size_t r = 0; r < row.size(); ++r) {
        piece.Cells[r].reserve(rows);
        piece.Hashes[r].reserve(rows);
    }
    piece.RecordLines.reserve(rows);
    bool first = true;
    while (PassBlankLines(input)) {
        if (first)
            piece.FirstRowAt = input.At, first = false;
        if (input.At >= stop)
            break;
        long line = 0;
        if (ReadCsvFields(input, fields, changed, line, piece.Message) == CsvBroken ||
            !TakeRow(reading, piece, fields, line, row)) {
            piece.Failed = true;
            break;
        }
    }
    if (first)
        piece.FirstRowAt = input.At;
    piece.NextRowAt = input.At;
    piece.NextLine = input.Line;
}

void ReadPieceJob(int index, void* context)
{
    RowReading& reading = *static_cast<RowReading*>(context);
    ReadPiece(reading, reading.Pieces[index]);
}

void RecodeTextsJob(int index, void* context)
{
    ImportPiece& piece = static_cast<RowReading*>(context)->Pieces[index];
    for (std::size_t r = 0; r < piece.Cells.size(); ++r)
        for (StoredCell& cell : piece.Cells[r])
            if (cell.Text() >= 0)
                cell = CellOf(0.0f, piece.TextCodes[r][cell.Text()]);
}

// The pieces read, in the order of the file, made one survey and one table
// of records, the texts numbered in their order of appearance in the file;
// false when a column holds more texts than its cells can number.
bool JoinPieces(RowReading& reading, std::vector<ColumnSurvey>& surveys, std::vector<long>& recordLines,
                std::vector<long>& leftOutLines, std::string& message,
                int threads)
{
    const std::size_t n = surveys.size();
    std::vector<std::unordered_map<std::string_view, int>> index(n);
    std::size_t total = 0;
    for (ImportPiece& piece : reading.Pieces) {
        piece.FirstRecord = total;
        total += piece.RecordLines.size();
        recordLines.insert(recordLines.end(), piece.RecordLines.begin(), piece.RecordLines.end());
        leftOutLines.insert(leftOutLines.end(), piece.LeftOutLines.begin(), piece.LeftOutLines.end());
        piece.TextCodes.resize(n);
        for (std::size_t r = 0; r < n; ++r) {
            ColumnSurvey& survey = surveys[r];
            PieceColumn& part = piece.Columns[r];
            if (survey.Numbers == 0 && part.Numbers > 0)
                survey.FirstNumberLine = part.FirstNumberLine, survey.FirstNumber = part.FirstNumber;
            if (survey.Texts == 0 && part.Texts > 0)
                survey.FirstTextLine = part.FirstTextLine, survey.FirstText = part.FirstText;
            survey.Numbers += part.Numbers;
            survey.Texts += part.Texts;
            if (survey.Loss.Vanished == 0 && part.Loss.Vanished > 0)
                survey.Loss = part.Loss;
            else
                survey.Loss.Vanished += part.Loss.Vanished;
            for (std::size_t t = 0; t < part.TextsSeen.size(); ++t) {
                const auto entry = index[r].emplace(part.TextsSeen[t], static_cast<int>(survey.TextsSeen.size()));
                if (entry.second) {
                    survey.TextsSeen.push_back(part.TextsSeen[t]);
                    survey.TextLines.push_back(part.TextLines[t]);
                }
                piece.TextCodes[r].push_back(entry.first->second);
            }
        }
    }
    for (std::size_t r = 0; r < n; ++r)
        if (surveys[r].TextsSeen.size() > static_cast<std::size_t>(MostTexts)) {
            const ColumnPlan& plan = *reading.Plan;
            message = TooManyTexts(surveys[r].TextLines[MostTexts],
                                   ColumnLabel(plan.Read[r], (*reading.Names)[plan.Read[r]]));
            return false;
        }
    RunOnWorkers(static_cast<int>(reading.Pieces.size()), threads, RecodeTextsJob, &reading);
    return true;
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
                std::vector<ImportPiece>& pieces, int column, ImportedTable& table,
                std::string& message)
{
    const bool texts = survey.Texts > 0 && !survey.Dates;
    std::map<float, long> numbers;
    std::map<std::string, long> words;
    // Counted by the text's index, and the first few numbers in a list:
    // a status has few values.
    constexpr std::size_t FewValues = 16;
    std::vector<long> textCounts(survey.TextsSeen.size(), 0);
    std::vector<std::pair<float, long>> few;
    for (const ImportPiece& piece : pieces)
        for (const StoredCell& cell : piece.Cells[column]) {
            if (texts) {
                ++textCounts[cell.Text()];
                continue;
            }
            const float value = cell.Text() >= 0 ? survey.TextValue[cell.Text()] : cell.Number();
            const auto found = std::find_if(few.begin(), few.end(),
                                            [value](const std::pair<float, long>& entry) { return entry.first == value; });
            if (found != few.end())
                ++found->second;
            else if (few.size() < FewValues)
                few.emplace_back(value, 1);
            else
                ++numbers[value];
        }
    for (const auto& entry : few)
        numbers[entry.first] += entry.second;
    for (std::size_t t = 0; t < textCounts.size(); ++t)
        if (texts && textCounts[t] > 0)
            words[survey.TextsSeen[t]] += textCounts[t];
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
    std::vector<char> eventText(survey.TextsSeen.size(), 0);
    for (std::size_t t = 0; texts && t < eventText.size(); ++t)
        eventText[t] = survey.TextsSeen[t] == options.Event;
    const auto isEvent = [&](const StoredCell& cell) {
        if (texts)
            return eventText[cell.Text()] != 0;
        return (cell.Text() >= 0 ? survey.TextValue[cell.Text()] : cell.Number()) == eventNumber;
    };
    for (ImportPiece& piece : pieces)
        for (StoredCell& cell : piece.Cells[column]) {
            const bool event = isEvent(cell);
            table.Events += event;
            cell = CellOf(event ? 1.0f : 0.0f, NumberMark);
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

// The values of the records, written in blocks of records on the workers.
struct ValueBlock {
    std::vector<long> Missing;
    std::vector<float> Largest; // of the values, codes aside
    std::vector<char> Any;
};
struct ValueWriting {
    const std::vector<ImportPiece>* Pieces = nullptr;
    const std::vector<int>* Written = nullptr;
    const std::vector<ColumnSurvey>* Surveys = nullptr;
    const std::vector<float>* Days = nullptr;
    std::vector<std::vector<int>> Codes; // [written column][text]
    std::vector<bool> Categorical;
    std::vector<float> MissingCodes;
    float* Values = nullptr;
    int Jobs = 1; // a piece each
    std::vector<ValueBlock> Blocks;
};

void WriteValuesJob(int index, void* context)
{
    ValueWriting& writing = *static_cast<ValueWriting*>(context);
    const std::vector<int>& plan = *writing.Written;
    const std::size_t written = plan.size();
    ValueBlock& block = writing.Blocks[index];
    block.Missing.assign(written, 0);
    block.Largest.assign(written, 0.0f);
    block.Any.assign(written, 0);
    const ImportPiece& piece = (*writing.Pieces)[index];
    for (std::size_t k = 0; k < piece.RecordLines.size(); ++k) {
        const std::size_t record = piece.FirstRecord + k;
        float* out = writing.Values + record * written;
        for (std::size_t w = 0; w < written; ++w) {
            const int r = plan[w];
            float value = 0.0f;
            const StoredCell cell = r < 0 ? CellOf((*writing.Days)[record], NumberMark) : piece.Cells[r][k];
            if (cell.Text() == MissingMark) {
                ++block.Missing[w];
                continue;
            }
            if (cell.Text() >= 0)
                value = writing.Categorical[w] ? static_cast<float>(writing.Codes[w][cell.Text()])
                                               : (*writing.Surveys)[r].TextValue[cell.Text()];
            else
                value = cell.Number();
            out[w] = value;
            if (!block.Any[w] || value > block.Largest[w])
                block.Largest[w] = value;
            block.Any[w] = 1;
        }
    }
}

void WriteMissingCodesJob(int index, void* context)
{
    ValueWriting& writing = *static_cast<ValueWriting*>(context);
    const std::vector<int>& plan = *writing.Written;
    const std::size_t written = plan.size();
    const ImportPiece& piece = (*writing.Pieces)[index];
    for (std::size_t k = 0; k < piece.RecordLines.size(); ++k)
        for (std::size_t w = 0; w < written; ++w)
            if (plan[w] >= 0 && piece.Cells[plan[w]][k].Text() == MissingMark)
                writing.Values[(piece.FirstRecord + k) * written + w] = writing.MissingCodes[w];
}

} // namespace

namespace {

// The import of the bytes; `owner`, when given, holds them, and they are
// given back as soon as no message can quote them.
ImportVerdict ImportBytes(std::string_view bytes, std::unique_ptr<char[]>* owner, const ImportOptions& options,
                          ImportedTable& table, std::string& message)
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
    std::vector<long> recordLines;
    RowReading reading; // its pieces hold the records' cells
    {
        reading.Bytes = bytes;
        reading.Separator = input.Separator;
        reading.DecimalComma = decimalComma;
        reading.Plan = &plan;
        reading.Names = &names;
        reading.FileColumns = fileColumns;
        reading.ZeroHash = NumberHash("0", false);
        // The row names are surveyed row after row: such a file is read in one piece.
        const bool onePiece = options.Threads <= 1 || rowNames || bytes.size() - input.At < ParallelBytes;
        reading.RowNames = rowNames ? &rowNameSurvey : nullptr;
        CutIntoPieces(reading, input.At, input.Line, onePiece ? 1 : std::min(MostPieces, options.Threads * 4),
                      options.Threads);
        RunOnWorkers(static_cast<int>(reading.Pieces.size()), options.Threads, ReadPieceJob, &reading);
        std::vector<ImportPiece>& pieces = reading.Pieces;
        // A piece whose first row is not where the one before it stopped
        // began inside a row (a quote that opens no field misleads the
        // first pass): it is read again from there.
        std::size_t used = 0;
        long records = 0;
        for (; used < pieces.size(); ++used) {
            ImportPiece& piece = pieces[used];
            if (used > 0 && piece.FirstRowAt != pieces[used - 1].NextRowAt) {
                piece.Begin = pieces[used - 1].NextRowAt;
                piece.BeginLine = pieces[used - 1].NextLine;
                ReadPiece(reading, piece);
            }
            if (records + static_cast<long>(piece.RecordLines.size()) > RecordCap()) {
                message = "more than " + std::to_string(RecordCap()) + " records (line " +
                          std::to_string(piece.RecordLines[RecordCap() - records]) + ")" +
                          (LargeDataSets() ? "" : "; --max-records N imports up to N");
                return ImportRefused;
            }
            if (piece.Failed) {
                message = piece.Message;
                return ImportRefused;
            }
            records += static_cast<long>(piece.RecordLines.size());
        }
        table.RecordCount = records;
        if (!JoinPieces(reading, surveys, recordLines, table.LeftOutLines, message, options.Threads))
            return ImportRefused;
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
        MergeSearch search{&reading.Pieces, &recordLines, &surveys, NumberHash("0", false), n,
                           table.RecordCount, std::min(n, MostPieces)};
        RunOnWorkers(search.Jobs, options.Threads, FindMergesJob, &search);
        std::vector<CellWanted> wanted;
        for (int r = 0; r < n; ++r) {
            PrecisionLoss& loss = surveys[r].Loss;
            if (loss.Merged > 0) {
                wanted.push_back({loss.MergedFirstLine, plan.Read[r], &loss.MergedFirst});
                wanted.push_back({loss.MergedSecondLine, plan.Read[r], &loss.MergedSecond});
            }
        }
        for (ImportPiece& piece : reading.Pieces)
            std::vector<HashTable>().swap(piece.Hashes);
        FindCells(bytes, wanted);
        if (owner != nullptr)
            owner->reset();
    }
    for (const int r : {plan.Time, plan.Status})
        if (r >= 0 && !options.AllowRounding &&
            KeyPrecisionFault(surveys[r].Loss, label(r), r == plan.Time ? "ties" : "events", message))
            return ImportRefused;

    const auto valueOf = [&](int r, const StoredCell& cell) {
        return cell.Text() >= 0 ? surveys[r].TextValue[cell.Text()] : cell.Number();
    };
    std::vector<float> days;
    if (plan.Time < 0) {
        table.TimeStartName = names[plan.Read[plan.Start]];
        table.TimeEndName = names[plan.Read[plan.End]];
        const auto text = [&](int r, const StoredCell& cell) {
            return cell.Text() >= 0 ? surveys[r].TextsSeen[cell.Text()] : ValueText(cell.Number());
        };
        for (const ImportPiece& piece : reading.Pieces)
            for (std::size_t k = 0; k < piece.RecordLines.size(); ++k) {
                const StoredCell& start = piece.Cells[plan.Start][k];
                const StoredCell& end = piece.Cells[plan.End][k];
                const double between = static_cast<double>(valueOf(plan.End, end)) - valueOf(plan.Start, start);
                if (between < 0.0) {
                    message = "line " + std::to_string(piece.RecordLines[k]) + ": the end " + table.TimeEndName +
                              " " + text(plan.End, end) + " comes before the start " + table.TimeStartName + " " +
                              text(plan.Start, start);
                    return ImportRefused;
                }
                days.push_back(static_cast<float>(between));
            }
    }
    if (!MarkEvents(options, decimalComma, surveys[plan.Status], label(plan.Status),
                    reading.Pieces, plan.Status, table, message))
        return ImportRefused;

    const int written = static_cast<int>(plan.Written.size());
    table.Columns.resize(written);
    ValueWriting writing;
    writing.Pieces = &reading.Pieces;
    writing.Written = &plan.Written;
    writing.Surveys = &surveys;
    writing.Days = &days;
    writing.Codes.resize(written);
    writing.Categorical.assign(written, false);
    for (int w = 0; w < written; ++w) {
        ImportColumn& column = table.Columns[w];
        const int r = plan.Written[w];
        if (r < 0) { // the days between the two dates
            table.TimeColumn = w;
            column.Header = "(days " + table.TimeStartName + " to " + table.TimeEndName + ")";
            column.Name = plan.TimeName;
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
        std::vector<int>& code = writing.Codes[w];
        code.resize(survey.TextsSeen.size());
        writing.Categorical[w] = column.Categorical;
        if (column.Categorical) {
            column.Categories = survey.TextsSeen;
            std::sort(column.Categories.begin(), column.Categories.end());
            for (std::size_t t = 0; t < survey.TextsSeen.size(); ++t)
                code[t] = static_cast<int>(
                    std::lower_bound(column.Categories.begin(), column.Categories.end(), survey.TextsSeen[t]) -
                    column.Categories.begin() + 1);
        }
    }
    table.Values.resize(static_cast<std::size_t>(table.RecordCount) * written);
    writing.Values = table.Values.data();
    writing.Jobs = static_cast<int>(reading.Pieces.size());
    writing.Blocks.resize(writing.Jobs);
    RunOnWorkers(writing.Jobs, options.Threads, WriteValuesJob, &writing);
    bool anyMissing = false;
    for (int w = 0; w < written; ++w) {
        ImportColumn& column = table.Columns[w];
        const int r = plan.Written[w];
        bool any = false;
        float largest = 0.0f;
        for (const ValueBlock& block : writing.Blocks) {
            column.MissingCells += block.Missing[w];
            if (block.Any[w] && (!any || block.Largest[w] > largest))
                largest = block.Largest[w];
            any = any || block.Any[w];
        }
        column.Largest = largest;
        if (column.MissingCells > 0) {
            column.MissingCode = CodeAbove(any ? largest : 0.0f);
            if (column.MissingCode == 0.0f) {
                message = label(r) + " has missing cells and values up to " + ValueText(largest) +
                          ": no missing-value code of 9, 99, ... 9999999 lies above them";
                return ImportRefused;
            }
            anyMissing = true;
        } else if (r >= 0 && r != plan.Time && r != plan.Status) {
            column.LooksCoded = TakesAsMissingCode(largest);
        }
        writing.MissingCodes.push_back(column.MissingCode);
    }
    if (anyMissing)
        RunOnWorkers(writing.Jobs, options.Threads, WriteMissingCodesJob, &writing);
    return ImportDone;
}

} // namespace

ImportVerdict ImportTable(std::string_view bytes, const ImportOptions& options, ImportedTable& table,
                          std::string& message)
{
    return ImportBytes(bytes, nullptr, options, table, message);
}

ImportVerdict ImportTable(std::unique_ptr<char[]>&& text, std::size_t size, const ImportOptions& options,
                          ImportedTable& table, std::string& message)
{
    std::unique_ptr<char[]> owned = std::move(text);
    return ImportBytes(std::string_view(owned.get(), size), &owned, options, table, message);
}
