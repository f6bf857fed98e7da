// What the reading of an import's rows in pieces shares with the making of
// its table. Private to the import.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "data/import.h"
#include "data/import_columns.h"
#include "platform/platform.h"

// "column N (NAME)", as messages name a column.
std::string ColumnLabel(int column, const std::string& name);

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

// A column's cells of the records of one piece, and the keys of their
// numbers beside them where any number's key is not that of its stored
// value's shortest text (none: every one is).
using CellTable = std::vector<StoredCell>;

using HashTable = std::vector<uint32_t>;

// A cell whose text a message quotes, found again in the file.
struct CellWanted {
    long Line;
    int Column; // of the file
    std::string* Text;
};

// The distinct numbers of a column's records that single precision stores
// as one value: how many, and the first pair in the order of the records.
struct NumberAt {
    uint32_t Bits, Hash;
    long Record;
};

// Whether a first column holds the rows' names: 0, 1, 2 ... or 1, 2, 3 ...
// or distinct texts, in every row of the file.
struct RowNameSurvey {
    bool Possible = true;
    long Rows = 0;
    float Next = 0.0f;
    bool Texts = false;
    std::unordered_set<std::string> Seen;
};

// Files of less are read on one thread.
constexpr std::size_t ParallelBytes = std::size_t(1) << 20;

// The most indices a job of the workers takes.
constexpr int MostPieces = MaxWorkerIndices;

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
    std::vector<char> HashesKept; // [column]
    std::vector<long> RecordLines, LeftOutLines;
    std::vector<std::vector<int>> TextCodes; // [column][piece's index]: the index of the whole file
    std::size_t FirstRecord = 0;             // its place in the records of the whole file
};

// A cell of the plainest number form, read in one scan: a sign, at most 15
// digits with at most 7 after the point (or the decimal comma), no
// exponent. Its value is the one ClassifyCell reads, and PlainHash gives
// the hash NumberHash gives. Shortest is true when no other number of at
// most 7 significant digits is stored as that value: then the stored
// value's shortest text is this number, and its hash is
// StoredValueHash(Value).
struct PlainNumber {
    float Value;
    bool Shortest;
    // The number's key, for its hash.
    bool Negative;
    uint64_t Digits;
    int Fraction, Significant, Trailing; // digits after the point, from the first to the last not 0, 0s after it
};
bool ReadPlainNumber(std::string_view text, bool decimalComma, PlainNumber& number);
uint32_t PlainHash(const PlainNumber& number);

// A row's cells as it is read, and how its numbers were read.
struct RowCells {
    explicit RowCells(std::size_t columns) : Cells(columns), Numbers(columns), Plain(columns) {}
    std::vector<StoredCell> Cells;
    std::vector<PlainNumber> Numbers;
    std::vector<char> Plain;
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

// The shortest texts of the values written last, by their bits: a column
// holds the same values again and again. Direct-mapped, 16 bytes a text.
struct ShortestTexts {
    static constexpr std::size_t Longest = 16; // "-1.1754944e-38" has 14
    static constexpr int IndexBits = 14;
    struct Entry {
        char Text[Longest];
        uint32_t Bits;
        uint32_t Length = 0; // 0: empty
    };
    std::vector<Entry> Entries = std::vector<Entry>(std::size_t(1) << IndexBits);

    // The value's shortest text at `out`, 16 bytes written; returns its end.
    char* Write(float value, char* out)
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        Entry& entry = Entries[(bits * 0x9E3779B1u) >> (32 - IndexBits)];
        if (entry.Bits != bits || entry.Length == 0) {
            entry.Length = static_cast<uint32_t>(std::to_chars(entry.Text, entry.Text + Longest, value).ptr - entry.Text);
            entry.Bits = bits;
        }
        std::memcpy(out, entry.Text, Longest);
        return out + entry.Length;
    }
};

struct MergeSearch {
    const std::vector<ImportPiece>* Pieces;
    std::vector<ColumnSurvey>* Surveys;
    uint32_t ZeroHash;
    int Columns;
    long Records;
    int Jobs;
};

StoredCell CellOf(float number, int32_t text);

// The number a text writes, as a hash of its key (the sign, the digits
// from the first to the last significant one, and the exponent of the
// last): "1.50" and "15e-1" have one key, and distinct numbers that single
// precision stores as one value are told apart by it.
uint32_t NumberHash(std::string_view text, bool decimalComma);

// The hash of the key of a stored value's shortest text.
uint32_t StoredValueHash(float value);


void FindCells(std::string_view bytes, const std::vector<CellWanted>& wanted);

// The merges of every Jobs-th column from the index: where the table finds
// any, the sort counts them and finds the first pair.
void FindMergesJob(int index, void* context);

// The pieces' first rows guessed: past the first line end outside quotes
// after each cut, the quotes before it counted as opening and closing.
void CutIntoPieces(RowReading& reading, std::size_t first, long firstLine, int count, int threads);

// The rows that start from the piece's beginning before its stop.
void ReadPiece(const RowReading& reading, ImportPiece& piece);

void ReadPieceJob(int index, void* context);

// The pieces read, in the order of the file, made one survey and one table
// of records, the texts numbered in their order of appearance in the file;
// false when a column holds more texts than its cells can number.
bool JoinPieces(RowReading& reading, std::vector<ColumnSurvey>& surveys, std::vector<long>& leftOutLines,
                std::string& message, int threads);
