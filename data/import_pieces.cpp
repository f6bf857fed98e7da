// The rows of an import read in pieces on the workers, their cells stored
// as numbers or texts' indices, and single precision's merges searched.
#include "data/import_pieces.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "console/text.h"
#include "data/data_set.h"
#include "platform/platform.h"

namespace {

uint32_t BitsOf(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

bool StoredAsZero(float value) { return value == 0.0f || std::fpclassify(value) == FP_SUBNORMAL; }

// Notes a number other than 0 that single precision stores as 0 or
// subnormal: it is told apart from the merges.
void NoteVanished(PrecisionLoss& loss, std::string_view text, float value, long line)
{
    if (loss.Vanished++ == 0)
        loss.VanishedText = QuotedCell(text), loss.VanishedLine = line, loss.VanishedValue = value;
}

// The line of a record of the whole file, from the piece that holds it.
long LineOfRecord(const std::vector<ImportPiece>& pieces, long record)
{
    const auto after = std::upper_bound(pieces.begin(), pieces.end(), record, [](long wanted, const ImportPiece& piece) {
        return wanted < static_cast<long>(piece.FirstRecord);
    });
    // The last piece that starts at or before it and holds records.
    auto piece = after;
    do
        --piece;
    while (piece->RecordLines.empty());
    return piece->RecordLines[static_cast<std::size_t>(record) - piece->FirstRecord];
}

void CountMerges(std::vector<NumberAt>& numbers, const std::vector<ImportPiece>& pieces, PrecisionLoss& loss,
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
        loss.MergedFirstLine = LineOfRecord(pieces, firstRecord);
        loss.MergedSecondLine = LineOfRecord(pieces, secondRecord);
    }
}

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

// The key of a number: its significant digits, the exponent of the last,
// its sign and how many digits there are; 0 has none. A 64-bit mix, its
// high half kept.
uint32_t KeyHash(uint64_t significand, long long exponent, bool negative, uint64_t significant)
{
    uint64_t key = 0;
    if (significant > 0)
        key = significand ^ static_cast<uint64_t>(exponent) * 0x9E3779B97F4A7C15ull ^
              (negative ? 0xD6E8FEB86659FD93ull : 0) ^ significant * 0xC2B2AE3D27D4EB4Full;
    key ^= key >> 31;
    key *= 0x7FB5D329728EA185ull;
    key ^= key >> 27;
    key *= 0x81DADEF4BC2DD44Dull;
    key ^= key >> 33;
    return static_cast<uint32_t>(key >> 32);
}

// The plain form: its digits are exact in double precision, and so is the
// power of ten of its point, so that one division comes within 2^-53 of
// the number; a midpoint between two singles lies at least 2^-49 (relatively)
// from such a number unless it is one, so the division rounded to single
// is the number's nearest single.
constexpr int PlainDigits = 15;
constexpr int PlainFraction = 7;
constexpr double PowersOfTen[PlainFraction + 1] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7};
constexpr uint64_t WholePowersOfTen[PlainDigits] = {1,
                                                    10,
                                                    100,
                                                    1000,
                                                    10000,
                                                    100000,
                                                    1000000,
                                                    10000000,
                                                    100000000,
                                                    1000000000,
                                                    10000000000,
                                                    100000000000,
                                                    1000000000000,
                                                    10000000000000,
                                                    100000000000000};

// Numbers of at most 7 significant digits lie 10^(E-6) apart in the decade
// [10^E, 10^(E+1)), apart from 10^E, whose neighbour below is 10^(E-7)
// away. Two of them are stored as one single only where the singles
// around them lie as far apart as they do.
constexpr int ShortestDigits = 7;
constexpr int LowestDecade = -PlainFraction;
constexpr int DecadeCount = PlainDigits + PlainFraction;
struct DecadeTable {
    bool Shortest[DecadeCount];      // for any number of the decade but its power of ten
    bool PowerShortest[DecadeCount]; // for the power of ten
};
DecadeTable MakeDecadeTable()
{
    DecadeTable table{};
    for (int d = 0; d < DecadeCount; ++d) {
        const int decade = LowestDecade + d;
        // The widest single spacing below 10^(decade+1): that of the binade
        // of the largest power of two under it.
        const double top = std::pow(10.0, decade + 1);
        int binade = static_cast<int>(std::floor(std::log2(top)));
        while (std::ldexp(1.0, binade) >= top)
            --binade;
        while (std::ldexp(1.0, binade + 1) < top)
            ++binade;
        // From 10^7 on, a whole number's shortest text may be the exact
        // value of its single, other digits.
        table.Shortest[d] = decade < ShortestDigits && std::ldexp(1.0, binade - 23) < std::pow(10.0, decade - 6);
        // The power of ten asked directly.
        float power = 0.0f;
        SingleFromText("1e" + std::to_string(decade), power);
        table.PowerShortest[d] = StoredValueHash(power) == KeyHash(1, decade, false, 1);
    }
    return table;
}
const DecadeTable Decades = MakeDecadeTable();

bool IsLineEndAt(std::string_view bytes, std::size_t at)
{
    return bytes[at] == '\n' || (bytes[at] == '\r' && (at + 1 == bytes.size() || bytes[at + 1] != '\n'));
}

void CountStretchJob(int index, void* context)
{
    RowReading& reading = *static_cast<RowReading*>(context);
    const std::string_view bytes = reading.Bytes;
    const std::size_t begin = reading.Cut[index], end = reading.Cut[index + 1];
    // Without a branch a byte, so that the loop runs a vector at a time; the
    // file's last byte, which has no byte after it, on its own.
    const std::size_t body = std::max(begin, std::min(end, bytes.size() - 1));
    const unsigned char* const text = reinterpret_cast<const unsigned char*>(bytes.data());
    long quotes = 0, lineEnds = 0;
    for (std::size_t at = begin; at < body; ++at) {
        quotes += text[at] == '"';
        lineEnds += (text[at] == '\n') | ((text[at] == '\r') & (text[at + 1] != '\n'));
    }
    for (std::size_t at = body; at < end; ++at) {
        quotes += bytes[at] == '"';
        lineEnds += IsLineEndAt(bytes, at);
    }
    reading.Quotes[index] = quotes;
    reading.LineEnds[index] = lineEnds;
}

std::string TooManyTexts(long line, const std::string& label)
{
    return "line " + std::to_string(line) + ", " + label + ": more than " + std::to_string(MostTexts) +
           " different texts in one column";
}

// The hashes of the numbers of a column of the piece, kept from its first
// number whose hash is not that of its stored value's shortest text on;
// the cells before it take those.
void KeepHashes(ImportPiece& piece, std::size_t r)
{
    piece.HashesKept[r] = 1;
    HashTable& hashes = piece.Hashes[r];
    const CellTable& cells = piece.Cells[r];
    hashes.reserve(cells.capacity());
    for (const StoredCell& cell : cells)
        hashes.push_back(cell.Text() == NumberMark ? StoredValueHash(cell.Number()) : 0);
}

// One row of the file into the piece; false when it cannot be imported.
bool TakeRow(const RowReading& reading, ImportPiece& piece, const std::vector<std::string_view>& fields, long line,
             RowCells& row)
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
        PlainNumber& plain = row.Numbers[r];
        CellKind kind = NumberCell;
        row.Plain[r] = ReadPlainNumber(field, reading.DecimalComma, plain);
        if (!row.Plain[r])
            kind = ClassifyCell(field, reading.DecimalComma, plain.Value);
        switch (kind) {
        case TooLargeCell:
            piece.Message = "line " + std::to_string(line) + ", " + label(r) + ": " + QuotedCell(field) +
                            " is too large for single precision";
            return false;
        case MissingCell: row.Cells[r] = CellOf(0.0f, MissingMark); break;
        case NumberCell:
            // riskfit stops on a negative time when it loads the data.
            if (r == plan.Time && plain.Value < 0.0f) {
                piece.Message = "line " + std::to_string(line) + ", " + label(r) + ": the survival time " +
                                QuotedCell(field) + " is negative";
                return false;
            }
            if (survey.Numbers++ == 0)
                survey.FirstNumberLine = line, survey.FirstNumber = QuotedCell(field);
            row.Cells[r] = CellOf(plain.Value, NumberMark);
            break;
        case TextCell:
            if (survey.Texts++ == 0)
                survey.FirstTextLine = line, survey.FirstText = QuotedCell(field);
            row.Cells[r] = CellOf(0.0f, 0); // its index once the record is kept
            break;
        }
    }
    const std::vector<StoredCell>& cells = row.Cells;
    const bool noTime = plan.Time >= 0 ? cells[plan.Time].Text() == MissingMark
                                       : cells[plan.Start].Text() == MissingMark || cells[plan.End].Text() == MissingMark;
    if (noTime || cells[plan.Status].Text() == MissingMark) {
        piece.LeftOutLines.push_back(line);
        return true;
    }
    piece.RecordLines.push_back(line);
    for (int r = 0; r < n; ++r) {
        PieceColumn& survey = piece.Columns[r];
        const std::string_view field = fields[plan.Read[r]];
        StoredCell cell = cells[r];
        if (cell.Text() >= 0) {
            const auto found = survey.TextIndex.find(field);
            if (found != survey.TextIndex.end()) {
                cell = CellOf(0.0f, found->second);
            } else {
                const int index = static_cast<int>(survey.TextsSeen.size());
                if (index == MostTexts) {
                    piece.Message = TooManyTexts(line, label(r));
                    return false;
                }
                cell = CellOf(0.0f, index);
                survey.TextsSeen.emplace_back(field);
                survey.TextIndex.emplace(survey.TextsSeen.back(), index);
                survey.TextLines.push_back(line);
            }
        }
        uint32_t hash = 0;
        if (cell.Text() == NumberMark) {
            const bool plain = row.Plain[r];
            if (!plain) {
                hash = NumberHash(field, reading.DecimalComma);
                if (StoredAsZero(cell.Number()) && hash != reading.ZeroHash)
                    NoteVanished(survey.Loss, field, cell.Number(), line);
            }
            if (!piece.HashesKept[r] && !(plain && row.Numbers[r].Shortest))
                KeepHashes(piece, r);
            if (plain && piece.HashesKept[r])
                hash = PlainHash(row.Numbers[r]);
        }
        piece.Cells[r].push_back(cell);
        if (piece.HashesKept[r])
            piece.Hashes[r].push_back(hash);
    }
    return true;
}

void RecodeTextsJob(int index, void* context)
{
    ImportPiece& piece = static_cast<RowReading*>(context)->Pieces[index];
    for (std::size_t r = 0; r < piece.Cells.size(); ++r) {
        if (piece.Columns[r].TextsSeen.empty())
            continue; // no text in the column's records
        for (StoredCell& cell : piece.Cells[r])
            if (cell.Text() >= 0)
                cell = CellOf(0.0f, piece.TextCodes[r][cell.Text()]);
    }
}

} // namespace

std::string ColumnLabel(int column, const std::string& name)
{
    return "column " + std::to_string(column + 1) + " (" + name + ")";
}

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
    if (first == digits)
        return KeyHash(0, 0, false, 0);
    std::size_t last = digits - 1;
    while (digitAt(last) == '0')
        --last;
    exponent += static_cast<long long>(digits - 1 - last);
    // The digits as a number, exact up to 19 of them; more are folded in.
    uint64_t significand = 0;
    for (std::size_t k = first; k <= last; ++k)
        significand = significand * 10 + static_cast<uint64_t>(digitAt(k) - '0');
    return KeyHash(significand, exponent, negative, last - first + 1);
}

uint32_t StoredValueHash(float value)
{
    char text[32];
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
    return NumberHash(std::string_view(text, static_cast<std::size_t>(written.ptr - text)), false);
}

bool ReadPlainNumber(std::string_view text, bool decimalComma, PlainNumber& number)
{
    const char* c = text.data();
    const char* const end = c + text.size();
    const bool negative = c < end && *c == '-';
    c += c < end && (*c == '-' || *c == '+');
    const auto digitAt = [](const char* at) { return static_cast<unsigned>(static_cast<unsigned char>(*at)) - '0'; };
    uint64_t digits = 0;
    const char* const integer = c;
    for (; c < end && digitAt(c) <= 9; ++c)
        digits = digits * 10 + digitAt(c);
    const int integerDigits = static_cast<int>(c - integer);
    int fraction = 0;
    if (c < end && (*c == '.' || (*c == ',' && decimalComma))) {
        const char* const first = ++c;
        for (; c < end && digitAt(c) <= 9; ++c)
            digits = digits * 10 + digitAt(c);
        fraction = static_cast<int>(c - first);
    }
    const int count = integerDigits + fraction;
    if (c != end || count == 0 || count > PlainDigits || fraction > PlainFraction)
        return false;
    double magnitude = static_cast<double>(digits);
    if (fraction > 0)
        magnitude /= PowersOfTen[fraction];
    number.Value = static_cast<float>(negative ? -magnitude : magnitude);
    number.Negative = negative;
    number.Digits = digits;
    number.Fraction = fraction;
    if (digits == 0) {
        number.Significant = number.Trailing = 0;
        number.Shortest = true;
        return true;
    }
    // The digits from the first that is not 0 on, and the 0s at the end.
    int written = 1;
    while (written < PlainDigits && digits >= WholePowersOfTen[written])
        ++written;
    int trailing = 0;
    for (const char* at = end - 1; *at == '0' || at == integer + integerDigits; --at)
        trailing += *at == '0';
    number.Significant = written - trailing;
    number.Trailing = trailing;
    const int leading = written - fraction - 1 - LowestDecade;
    number.Shortest = number.Significant <= ShortestDigits &&
                      (digits == WholePowersOfTen[trailing] ? Decades.PowerShortest[leading] : Decades.Shortest[leading]);
    return true;
}

uint32_t PlainHash(const PlainNumber& number)
{
    if (number.Significant == 0)
        return KeyHash(0, 0, false, 0);
    return KeyHash(number.Digits / WholePowersOfTen[number.Trailing], number.Trailing - number.Fraction,
                   number.Negative, static_cast<uint64_t>(number.Significant));
}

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
    const auto hashAt = [](const ImportPiece& piece, int r, std::size_t k) {
        if (piece.HashesKept[r])
            return piece.Hashes[r][k];
        const StoredCell& cell = piece.Cells[r][k];
        return cell.Text() == NumberMark ? StoredValueHash(cell.Number()) : 0;
    };
    std::vector<NumberAt> numbers;
    for (int r = index; r < search.Columns; r += search.Jobs) {
        // Numbers whose keys are all those of their stored values' shortest
        // texts have no two keys for one value.
        const std::vector<ImportPiece>& pieces = *search.Pieces;
        if (std::none_of(pieces.begin(), pieces.end(), [r](const ImportPiece& piece) { return piece.HashesKept[r]; }))
            continue;
        ValueKeys table;
        uint32_t bits = 0;
        for (const ImportPiece& piece : pieces)
            for (std::size_t k = 0; k < piece.Cells[r].size() && !table.Merges; ++k) {
                const uint32_t hash = hashAt(piece, r, k);
                if (numberAt(piece.Cells[r][k], hash, bits))
                    table.Add(bits, hash);
            }
        if (!table.Merges)
            continue;
        std::vector<uint64_t>().swap(table.Slots);
        numbers.clear();
        for (const ImportPiece& piece : pieces)
            for (std::size_t k = 0; k < piece.Cells[r].size(); ++k) {
                const uint32_t hash = hashAt(piece, r, k);
                if (numberAt(piece.Cells[r][k], hash, bits))
                    numbers.push_back({bits, hash, static_cast<long>(piece.FirstRecord + k)});
            }
        long firstRecord = 0, secondRecord = -1;
        CountMerges(numbers, pieces, (*search.Surveys)[r].Loss, firstRecord, secondRecord);
    }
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
    RowCells row(reading.Plan->Read.size());
    // Room for rows of two bytes a field: the pages are taken as they are used.
    const std::size_t rows = (stop > begin ? stop - begin : 0) / (2 * reading.FileColumns) + 16;
    piece.Cells.resize(row.Cells.size());
    piece.Hashes.resize(row.Cells.size());
    piece.HashesKept.assign(row.Cells.size(), 0);
    for (CellTable& cells : piece.Cells)
        cells.reserve(rows);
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

// The pieces read, in the order of the file, made one survey and one table
// of records, the texts numbered in their order of appearance in the file;
// false when a column holds more texts than its cells can number.
bool JoinPieces(RowReading& reading, std::vector<ColumnSurvey>& surveys, std::vector<long>& leftOutLines,
                std::string& message, int threads)
{
    const std::size_t n = surveys.size();
    std::vector<std::unordered_map<std::string_view, int>> index(n);
    std::size_t total = 0;
    for (ImportPiece& piece : reading.Pieces) {
        piece.FirstRecord = total;
        total += piece.RecordLines.size();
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
