// The reader of the free-format numeric data file.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "console/console.h"
#include "console/report.h"
#include "console/text.h"
#include "data/data_file_values.h"
#include "data/data_set.h"
#include "platform/platform.h"

namespace {

// The Record# counter reaches the terminal at most this often: a push per
// record would cost a good part of the load.
constexpr int CounterRefreshMilliseconds = 5;
constexpr int MaxTokenLength = 255;

// The data are read in pieces, each into its own buffer with the byte
// before it and enough bytes after it to end a value that starts inside it
// (a longer value is refused whatever follows), so that a piece's values
// are found and converted without the pieces around it.
constexpr std::size_t MaxPieceBytes = std::size_t{1} << 18;
constexpr std::size_t PieceOverhang = MaxTokenLength + 1;
// The byte before, the piece, the overhang, an end mark and room for the
// widest reads past it (64 bytes of value starts).
constexpr std::size_t PieceBufferBytes = 1 + MaxPieceBytes + PieceOverhang + 1 + 64;
// Below this a file is read on the program's thread alone: threads would
// cost more than they save.
constexpr int64_t ParallelBytes = int64_t{1} << 20;
// Pieces per round: a few a thread, so that a thread that loses its core
// leaves little undone, within the most a job of the workers takes.
constexpr int PiecesPerThread = 4;
constexpr int MaxPieces = MaxWorkerIndices;

std::size_t PieceBytes = MaxPieceBytes;
#if defined(RISKFIT_TEST_HOOKS)
int ReadThreadsOverride = 0;
#endif


// Where the data come from: the open file, or bytes already in memory.
struct DataSource {
    OpenFile* File = nullptr;
    std::string_view Memory;
};

DataSource Source;

// One piece of the data: Buffer[0] is the byte before it (a line end at
// the start of the data), Buffer[1 .. Size] the piece up to the end of the
// data or a Ctrl-Z, then the bytes after it up to Filled and an end mark.
struct Piece {
    unsigned char* Buffer = nullptr;
    std::size_t Size = 0;
    std::size_t Filled = 0;
    bool Last = false;   // the data end in this piece
    bool Failed = false; // it could not be read
    int64_t Values = 0;  // values that start in it, when counted before the conversion
    int64_t Converted = 0; // values the conversion went through, the one it stopped at too
    int64_t FirstValue = 0;
    int64_t BadValue = -1; // the first that is no number, by its place in the data
};

// A text of a value: a decimal number, with a point alone at either end
// read as if a 0 stood there. Texts of at most 7 digits without exponent
// (most data) are rounded here, to the single the full reading gives (see
// ShortDecimal).
#if !defined(__SSE2__)
// Both the digits and the power of ten are exact in single precision, so
// one division rounds as the full reading does.
constexpr float PowersOfTen[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f};
#endif
constexpr int ExactDigits = 7;

#if !defined(__SSE2__)
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
#endif

// The value of a text that the quick reading below does not take: any
// text of a value up to the byte that ends it.
[[gnu::noinline]] bool ConvertFullText(const unsigned char* text, float& value)
{
    const unsigned char* c = text;
    while (KindOf(*c) == ValueByte)
        ++c;
    const std::size_t length = static_cast<std::size_t>(c - text);
    if (length > MaxTokenLength)
        return false;
    std::string_view number(reinterpret_cast<const char*>(text), length);
    if (length > 0 && (number.front() == '.' || number.back() == '.')) {
        char completed[MaxTokenLength + 2];
        std::size_t n = 0;
        if (number.front() == '.')
            completed[n++] = '0';
        n += number.copy(completed + n, length);
        if (number.back() == '.')
            completed[n++] = '0';
        return SingleFromText(std::string_view(completed, n), value);
    }
    return SingleFromText(number, value);
}

#if defined(__SSE2__)
// A text of at most 7 digits and a point, after any sign, read 16 bytes at
// a time; false when the text is not of that form.
inline bool ShortDecimal(const unsigned char* text, float& magnitude)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    const __m128i offsets = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
    const __m128i digits = _mm_cmpeq_epi8(_mm_min_epu8(offsets, _mm_set1_epi8(9)), offsets);
    const __m128i points = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('.'));
    const unsigned pointMask = static_cast<unsigned>(_mm_movemask_epi8(points));
    const unsigned other = ~(static_cast<unsigned>(_mm_movemask_epi8(digits)) | pointMask) & 0xFFFFu;
    const int length = __builtin_ctz(other | 0x10000u);
    const unsigned point = pointMask & ((1u << length) - 1);
    const int hasPoint = point != 0;
    const int count = length - hasPoint;
    if (length > 8 || count < 1 || count > ExactDigits || (point & (point - 1)) != 0
        || KindOf(text[length]) == ValueByte)
        return false;
    // The bytes' digit values, the point taken out (at = length without
    // one; at most 7 either way), then moved up so that zeros come before
    // them: eight digits.
    uint64_t word = static_cast<uint64_t>(_mm_cvtsi128_si64(offsets));
    const int at = __builtin_ctz(point | (1u << length));
    const uint64_t below = (uint64_t{1} << (8 * at)) - 1;
    word = (word & below) | ((word >> 8) & ~below);
    word <<= 8 * (8 - count);
    word = word * 10 + (word >> 8);
    word = (((word & 0x000000FF000000FFu) * (100 + (uint64_t{1000000} << 32)))
            + (((word >> 16) & 0x000000FF000000FFu) * (1 + (uint64_t{10000} << 32))))
        >> 32;
    // digits x 10^-fraction in double precision, then rounded to single:
    // the product is within 2^-52 of the quotient, which for digits below
    // 10^7 lies at least 2^-48 (relatively) from the midpoint between two
    // singles, so the single is the quotient's nearest. From a zeroed
    // register: a conversion into the last value's would wait for it.
    const __m128d digitsValue = _mm_cvtsi32_sd(_mm_setzero_pd(), static_cast<int>(word));
    const __m128d product = _mm_mul_sd(digitsValue, _mm_set_sd(NegativePowersOfTen[length - at - hasPoint]));
    magnitude = _mm_cvtss_f32(_mm_cvtsd_ss(_mm_setzero_ps(), product));
    return true;
}
#else
inline bool ShortDecimal(const unsigned char* text, float& magnitude)
{
    const unsigned char* c = text;
    uint64_t digitsValue = 0;
    int digits = 0, fraction = 0;
    for (; IsDigit(*c); ++c, ++digits)
        digitsValue = digitsValue * 10 + (*c - '0');
    if (*c == '.')
        for (++c; IsDigit(*c); ++c, ++digits, ++fraction)
            digitsValue = digitsValue * 10 + (*c - '0');
    if (digits < 1 || digits > ExactDigits || KindOf(*c) == ValueByte)
        return false;
    magnitude = static_cast<float>(digitsValue) / PowersOfTen[fraction];
    return true;
}
#endif

// The value whose text begins at `text` and ends before the first byte that
// is no part of a value. At least 16 bytes follow the byte that ends it.
inline bool ConvertValueAt(const unsigned char* text, float& value)
{
    const unsigned char* c = text;
    const bool negative = *c == '-';
    c += *c == '-' || *c == '+';
    float magnitude = 0.0f;
    if (ShortDecimal(c, magnitude)) {
        // The sign set without a branch: signs are not foreseeable.
        uint32_t bits = 0;
        std::memcpy(&bits, &magnitude, sizeof bits);
        bits |= static_cast<uint32_t>(negative) << 31;
        std::memcpy(&value, &bits, sizeof value);
        return true;
    }
    // Through a value of its own, so that `value` can stay in a register.
    float full = 0.0f;
    const bool converted = ConvertFullText(text, full);
    value = full;
    return converted;
}

// Which of the 64 bytes from `bytes` on start a value: a byte that is no
// separator after a separator or a comma (a comma there is an empty
// value). The byte before `bytes` is read too.
inline uint64_t ValueStarts(const unsigned char* bytes)
{
    uint64_t starts = 0;
#if defined(__SSE2__)
    const __m128i blank = _mm_set1_epi8(' '), lineFeed = _mm_set1_epi8('\n'), carriageReturn = _mm_set1_epi8('\r'),
                  comma = _mm_set1_epi8(',');
    const auto separators = [&](__m128i v) {
        return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, blank), _mm_cmpeq_epi8(v, lineFeed)),
                            _mm_cmpeq_epi8(v, carriageReturn));
    };
    for (int part = 0; part < 4; ++part) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part - 1));
        const __m128i opens = _mm_or_si128(separators(before), _mm_cmpeq_epi8(before, comma));
        starts |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(separators(here), opens))))
            << (16 * part);
    }
#else
    for (int k = 0; k < 64; ++k)
        if (KindOf(bytes[k]) != SeparatorByte && (KindOf(bytes[k - 1]) == SeparatorByte || KindOf(bytes[k - 1]) == CommaByte))
            starts |= uint64_t{1} << k;
#endif
    return starts;
}

// The values that start in the piece: a byte that is no separator after a
// separator or a comma (a comma there is an empty value).
int64_t CountValues(const unsigned char* buffer, std::size_t size)
{
    int64_t count = 0;
    std::size_t p = 1;
#if defined(__SSE2__)
    const __m128i blank = _mm_set1_epi8(' '), lineFeed = _mm_set1_epi8('\n'), carriageReturn = _mm_set1_epi8('\r'),
                  comma = _mm_set1_epi8(',');
    const auto separators = [&](__m128i bytes) {
        return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, blank), _mm_cmpeq_epi8(bytes, lineFeed)),
                            _mm_cmpeq_epi8(bytes, carriageReturn));
    };
    // Each byte's starts counted in a byte of its own, summed before 255.
    while (p + 16 <= size + 1) {
        __m128i starts = _mm_setzero_si128();
        for (int round = 0; round < 255 && p + 16 <= size + 1; ++round, p += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer + p));
            const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer + p - 1));
            const __m128i opens = _mm_or_si128(separators(before), _mm_cmpeq_epi8(before, comma));
            starts = _mm_sub_epi8(starts, _mm_andnot_si128(separators(bytes), opens));
        }
        const __m128i sums = _mm_sad_epu8(starts, _mm_setzero_si128());
        count += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
    }
#endif
    for (; p <= size; ++p)
        count += KindOf(buffer[p]) != SeparatorByte
                 && (KindOf(buffer[p - 1]) == SeparatorByte || KindOf(buffer[p - 1]) == CommaByte);
    return count;
}

// Reads the piece that starts at byte `start` of the data and, when asked,
// counts its values.
void FillPiece(Piece& piece, int64_t start, bool count)
{
    piece.Size = piece.Filled = 0;
    piece.Values = 0;
    piece.BadValue = -1;
    piece.Last = piece.Failed = false;
    unsigned char* const buffer = piece.Buffer;
    const std::size_t wanted = PieceBytes + PieceOverhang;
    // The byte before the piece goes to Buffer[0]; at the start a line end.
    const int64_t from = start == 0 ? 0 : start - 1;
    unsigned char* const into = start == 0 ? buffer + 1 : buffer;
    const std::size_t asked = start == 0 ? wanted : wanted + 1;
    if (start == 0)
        buffer[0] = '\n';
    std::size_t got = 0;
    if (Source.File != nullptr) {
        piece.Failed = ReadFileBlockAt(Source.File, from, into, asked, got) != 0;
    } else if (static_cast<uint64_t>(from) < Source.Memory.size()) {
        got = Source.Memory.copy(reinterpret_cast<char*>(into), asked, static_cast<std::size_t>(from));
    }
    if (piece.Failed)
        return;
    piece.Filled = start == 0 ? got : (got == 0 ? 0 : got - 1);
    piece.Last = got < asked && piece.Filled <= PieceBytes; // not when the file ends after the piece
    buffer[1 + piece.Filled] = '\n'; // ends a value that runs to the end of what was read
    piece.Size = std::min(piece.Filled, PieceBytes);
    if (const void* ctrlZ = std::memchr(buffer + 1, CtrlZ, piece.Size)) {
        piece.Size = static_cast<std::size_t>(static_cast<const unsigned char*>(ctrlZ) - (buffer + 1));
        piece.Last = true;
    }
    if (count)
        piece.Values = CountValues(buffer, piece.Size);
}

// The store's bounds in values: the first that has no slot, and the one
// whose record would follow the last slot (it stops the reading).
struct StoreBounds {
    int64_t Stored = 0;
    int64_t Overflow = 0;
};

} // namespace

float* RecordSlot(int32_t record)
{
    float*& slot = RecordStore[record];
    if (slot == nullptr)
        slot = RecordStore[1] + static_cast<int64_t>(record - 1) * VariableCount;
    return slot;
}

namespace {

PieceCursor CursorAtStart(const Piece& piece, const StoreBounds& bounds)
{
    PieceCursor cursor;
    cursor.Buffer = piece.Buffer;
    cursor.Size = piece.Size;
    cursor.Index = piece.FirstValue;
    cursor.Stored = bounds.Stored;
    cursor.Variables = VariableCount;
    cursor.Record = static_cast<int32_t>(cursor.Index / cursor.Variables) + 1;
    cursor.Variable = static_cast<int>(cursor.Index % cursor.Variables);
    cursor.Slot = cursor.Index < cursor.Stored ? RecordSlot(cursor.Record) : nullptr;
    return cursor;
}

// Converts the value that starts at `text` into its slot. False where the
// piece's conversion ends, at a value that is no number or at the one past
// the store's last slot, with the piece's figures set.
inline bool ConvertOneValue(Piece& piece, const StoreBounds& bounds, PieceCursor& cursor, const unsigned char* text)
{
    if (cursor.Index > bounds.Overflow) {
        piece.Converted = cursor.Index - piece.FirstValue;
        return false;
    }
    float value = 0.0f;
    if (*text == ',' || !ConvertValueAt(text, value)) {
        piece.BadValue = cursor.Index;
        piece.Converted = cursor.Index - piece.FirstValue;
        return false;
    }
    if (cursor.Index < cursor.Stored)
        cursor.Slot[cursor.Variable] = value;
    ++cursor.Index;
    if (++cursor.Variable == cursor.Variables) {
        cursor.Variable = 0;
        ++cursor.Record;
        cursor.Slot = cursor.Index < cursor.Stored ? RecordSlot(cursor.Record) : nullptr;
    }
    return true;
}

// The starts of values among the 64 bytes from `at` on that lie in the piece.
inline uint64_t StartsInPiece(const unsigned char* buffer, std::size_t size, std::size_t at)
{
    uint64_t starts = ValueStarts(buffer + at);
    if (size + 1 - at < 64)
        starts &= (uint64_t{1} << (size + 1 - at)) - 1;
    return starts;
}

// Converts the piece's values into their slots, up to its first that is no
// number or the one past the store's last slot. The values' starts are
// found 64 bytes at a time before any is read, so that reading one value
// never waits for the end of the one before.
void ConvertPieceByValues(Piece& piece, const StoreBounds& bounds)
{
    PieceCursor cursor = CursorAtStart(piece, bounds);
    for (std::size_t block = 1; block <= piece.Size; block += 64)
        for (uint64_t starts = StartsInPiece(piece.Buffer, piece.Size, block); starts != 0; starts &= starts - 1)
            if (!ConvertOneValue(piece, bounds, cursor, piece.Buffer + block + __builtin_ctzll(starts)))
                return;
    piece.Converted = cursor.Index - piece.FirstValue;
}

// The same, the short values eight at a time and the others one by one.
void ConvertPieceByGroups(Piece& piece, const StoreBounds& bounds)
{
    PieceCursor cursor = CursorAtStart(piece, bounds);
    for (;;) {
        ConvertShortValues(cursor);
        if (cursor.At > piece.Size)
            break;
        // The value the groups left, and the others that start in the same
        // 64 bytes, one by one: long values come together, and each new try
        // of the groups costs a look at 64 bytes.
        const std::size_t window = cursor.At;
        for (uint64_t starts = StartsInPiece(piece.Buffer, piece.Size, window); starts != 0; starts &= starts - 1)
            if (!ConvertOneValue(piece, bounds, cursor, piece.Buffer + window + __builtin_ctzll(starts)))
                return;
        cursor.At = window + 64;
    }
    piece.Converted = cursor.Index - piece.FirstValue;
}

struct ReadingRound {
    Piece* Pieces = nullptr;
    bool ByteVectors = false; // short values go eight at a time
    // Pieces counted before they are converted, so that all convert at
    // once; a piece alone is placed by the values before it, and counts as
    // it converts.
    bool Counted = false;
    int64_t Start = 0; // the data's byte where the round's first piece starts
    StoreBounds Bounds;
};

void FillPieceJob(int index, void* context)
{
    ReadingRound& round = *static_cast<ReadingRound*>(context);
    FillPiece(round.Pieces[index], round.Start + static_cast<int64_t>(index) * static_cast<int64_t>(PieceBytes),
              round.Counted);
}

void ConvertPieceJob(int index, void* context)
{
    ReadingRound& round = *static_cast<ReadingRound*>(context);
    if (round.ByteVectors)
        ConvertPieceByGroups(round.Pieces[index], round.Bounds);
    else
        ConvertPieceByValues(round.Pieces[index], round.Bounds);
}

void RunPieces(int count, int threads, void (*job)(int, void*), ReadingRound& round)
{
    if (threads > 1 && count > 1)
        RunOnWorkers(count, threads, job, &round);
    else
        for (int k = 0; k < count; ++k)
            job(k, &round);
}

// The threads for data of this many bytes: one for small data and in
// riskfit87, whose arithmetic keeps to the program's thread.
int ReadThreads(int64_t bytes)
{
#if defined(RISKFIT_COPROCESSOR)
    (void)bytes;
    return 1;
#else
#if defined(RISKFIT_TEST_HOOKS)
    if (ReadThreadsOverride > 0)
        return PrepareWorkers(ReadThreadsOverride);
#endif
    if (bytes < ParallelBytes || DataThreadChoice == nullptr)
        return 1;
    return DataThreadChoice();
#endif
}

void CloseDataFile()
{
    if (Source.File != nullptr)
        CloseFile(Source.File);
    Source.File = nullptr;
    Source.Memory = {};
}

DataReadStatus UnreadableStatus()
{
    CloseDataFile();
    DataReadStatus status;
    status.Outcome = DataUnreadable;
    status.Message = "\nError detected in reading file.\nThe file " + DataFileName + " cannot be read.\n";
    status.RecordsStored = RecordCount;
    return status;
}

} // namespace

namespace {

void ShowRecordCounter()
{
    // A count of more than 9 digits moves left, so that it ends in column 80.
    const std::string counter = IntegerText(RecordCount, 5);
    WriteAt(counter, std::min(72, ScreenColumns + 1 - static_cast<int>(counter.size())), 1);
    ConsoleRefreshEvery(CounterRefreshMilliseconds);
}

DataReadStatus StoppedStatus(DataReadOutcome outcome, int32_t stored, int variable)
{
    CloseDataFile();
    if (RecordCount != stored) {
        RecordCount = stored;
        if (stored > 0)
            ShowRecordCounter();
    }
    DataReadStatus status;
    status.Outcome = outcome;
    status.RecordsStored = stored;
    if (outcome == DataBadValue) {
        status.Variable = variable;
        status.Message = "\nError detected in reading file.\nOnly numeric data.\nRecord # " + std::to_string(stored)
            + "  Variable # " + std::to_string(variable) + "\n";
    } else if (outcome == DataStoreFull) {
        status.Message = "PROGRAM ABORTED - ADDITIONAL MEMORY REQUIRED.\n";
    }
    return status;
}

// The pieces' buffers: the first is the program's own, the others taken
// for the reading as far as the memory gives them.
unsigned char FirstPieceBuffer[PieceBufferBytes];

struct PieceBuffers {
    Piece Pieces[MaxPieces];
    int Count = 0;
};

void TakePieceBuffers(PieceBuffers& buffers, int wanted)
{
    buffers.Pieces[0].Buffer = FirstPieceBuffer;
    buffers.Count = 1;
    while (buffers.Count < wanted) {
        void* block = AllocateBlock(PieceBufferBytes);
        if (block == nullptr)
            break;
        buffers.Pieces[buffers.Count++].Buffer = static_cast<unsigned char*>(block);
    }
}

void ReleasePieceBuffers(PieceBuffers& buffers)
{
    for (int k = 1; k < buffers.Count; ++k)
        ReleaseBlock(buffers.Pieces[k].Buffer);
    buffers.Count = 0;
}

// The records of the data in Source, into the RecordStore from record 1.
// The data go in rounds of pieces: the pieces are read and their values
// counted, each piece's first value placed by the counts before it, then
// the pieces converted straight into the slots; the first refusal in the
// data's order ends the reading, whichever piece found it.
DataReadStatus ReadRecords(PieceBuffers& buffers)
{
    const int y0 = ConsoleWhereY();
    RecordCount = 0;
    ++RecordsGeneration; // new values in the store
    WriteAt("Record# ", 64, 1);

    const int64_t bytes = Source.File != nullptr ? OpenFileSize(Source.File) : static_cast<int64_t>(Source.Memory.size());
    int threads = ReadThreads(bytes);
    int pieces = threads == 1 ? 1 : std::min(MaxPieces, PiecesPerThread * threads);
    const int64_t piecesInData = bytes < 0 ? 1 : bytes / static_cast<int64_t>(PieceBytes) + 1;
    pieces = static_cast<int>(std::min<int64_t>(pieces, piecesInData));
    TakePieceBuffers(buffers, pieces);
    pieces = buffers.Count;
    threads = std::min(threads, pieces);

    const int variables = VariableCount;
    ReadingRound round;
    round.Pieces = buffers.Pieces;
    round.Counted = pieces > 1;
    round.ByteVectors = ByteVectorsInUse();
    round.Bounds.Stored = static_cast<int64_t>(RecordCapacity) * variables;
    round.Bounds.Overflow = round.Bounds.Stored + variables - 1;
    int64_t values = 0; // those of the rounds before
    for (;; round.Start += static_cast<int64_t>(pieces) * static_cast<int64_t>(PieceBytes)) {
        RunPieces(pieces, threads, FillPieceJob, round);
        int used = 0;
        bool ended = false, failed = false;
        int64_t total = values;
        for (; used < pieces && !ended; ++used) {
            Piece& piece = round.Pieces[used];
            if (piece.Failed) {
                failed = ended = true;
                break;
            }
            piece.FirstValue = total;
            total += piece.Values;
            ended = piece.Last;
        }
        if (round.Counted) {
            // The slots of the records these values fill, before the threads
            // write into them.
            const int64_t lastRecord = std::min<int64_t>(RecordCapacity, (total + variables - 1) / variables);
            for (int64_t r = values / variables + 1; r <= lastRecord; ++r)
                RecordSlot(static_cast<int32_t>(r));
        }
        RunPieces(used, threads, ConvertPieceJob, round);
        if (!round.Counted && used == 1)
            total = values + round.Pieces[0].Converted;

        for (int k = 0; k < used; ++k)
            if (const int64_t bad = round.Pieces[k].BadValue; bad >= 0)
                return StoppedStatus(DataBadValue, static_cast<int32_t>(bad / variables),
                                     static_cast<int>(bad % variables) + 1);
        if (total > round.Bounds.Overflow)
            return StoppedStatus(DataStoreFull, RecordCapacity, 0);
        values = total;
        if (const int32_t records = static_cast<int32_t>(values / variables); records != RecordCount) {
            RecordCount = records;
            ShowRecordCounter();
        }
        if (failed)
            return UnreadableStatus();
        if (ended)
            break;
    }
    CloseDataFile();
    // The row may still hold the end of the last answer: blank it.
    std::string line = std::to_string(RecordCount) + " records read";
    if (line.size() < ScreenColumns - 1)
        line.append(ScreenColumns - 1 - line.size(), ' ');
    ConsoleGotoXY(1, y0);
    Write(line);
    WriteLine();
    ConsoleRefresh();
    DataReadStatus status;
    status.RecordsStored = RecordCount;
    return status;
}

DataReadStatus ReadRecordsWithBuffers()
{
    PieceBuffers buffers;
    const DataReadStatus status = ReadRecords(buffers);
    ReleasePieceBuffers(buffers);
    return status;
}

// A refused reading shown at the row where it began; the program ends.
void StopWhenRefused(const DataReadStatus& status, int y0)
{
    if (status.Outcome == DataComplete)
        return;
    ConsoleGotoXY(1, y0);
    Write(status.Message);
    if (status.Outcome == DataStoreFull && ReportIsOpen())
        CloseReport();
    EndProgram(0);
}

} // namespace

DataReadStatus ReadRecordsFromFile()
{
    Source.Memory = {};
    if (OpenInputFile(DataFileName, Source.File) != 0) {
        RecordCount = 0; // none read from this file
        ++RecordsGeneration;
        WriteAt("Record# ", 64, 1);
        return UnreadableStatus();
    }
    return ReadRecordsWithBuffers();
}

DataReadStatus ReadRecordsFromBytes(std::string_view bytes)
{
    Source.File = nullptr;
    Source.Memory = bytes;
    return ReadRecordsWithBuffers();
}

void ReadDataFile()
{
    const int y0 = ConsoleWhereY();
    StopWhenRefused(ReadRecordsFromFile(), y0);
}

void ReadDataBytes(std::string_view bytes)
{
    const int y0 = ConsoleWhereY();
    StopWhenRefused(ReadRecordsFromBytes(bytes), y0);
}


#if defined(RISKFIT_TEST_HOOKS)
void SetDataReadThreads(int threads, std::size_t pieceBytes)
{
    ReadThreadsOverride = threads;
    PieceBytes = pieceBytes == 0 ? MaxPieceBytes : std::clamp<std::size_t>(pieceBytes, 1, MaxPieceBytes);
}
#endif
