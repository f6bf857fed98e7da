// Inside data/ only: what the data-file reader's two conversions share, the
// kinds of its bytes and the powers of ten, and the conversion of its short
// values eight at a time (data_file_groups.cpp), on a processor where
// ByteVectorsInUse, beside the value-at-a-time reading of data_file.cpp,
// which reads every value the groups leave.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Ends the data wherever it stands.
constexpr unsigned char CtrlZ = 26;

enum ByteKind : uint8_t { ValueByte, SeparatorByte, CommaByte, EndByte };

inline constexpr std::array<ByteKind, 256> ByteKinds = [] {
    std::array<ByteKind, 256> kinds{};
    for (ByteKind& kind : kinds)
        kind = ValueByte;
    kinds['\r'] = kinds['\n'] = kinds[' '] = SeparatorByte;
    kinds[','] = CommaByte;
    kinds[CtrlZ] = EndByte;
    return kinds;
}();

inline ByteKind KindOf(unsigned char c) { return ByteKinds[c]; }

// 10^-f for a value with f digits after its point, both readings' products.
alignas(64) inline constexpr double NegativePowersOfTen[8] = {1e0, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7};

// Where the conversion of a piece stands. Buffer[0] is the byte before the
// piece and Buffer[1 .. Size] the piece; a value that starts in it ends
// before Buffer[Size + 1 + 256], and at least 64 bytes can be read past
// that.
struct PieceCursor {
    const unsigned char* Buffer = nullptr;
    std::size_t Size = 0;
    std::size_t At = 1;    // the next byte to look at; no value starts before it that is yet to read
    int64_t Index = 0;     // the next value's place in the data
    int64_t Stored = 0;    // the first place that has no slot
    int Variables = 0;
    int Variable = 0;      // the next value's variable, from 0
    int32_t Record = 0;    // and its record
    float* Slot = nullptr; // that record's slot, when it has one
};

// Record r's slot, set from slot 1's where it has none yet (data_file.cpp).
float* RecordSlot(int32_t record);

// Converts the values from Buffer[At] on into their slots, eight at a time,
// while each is at most seven digits and a point after any sign (as
// data_file.cpp's ShortDecimal reads them: the same floats) and the next
// eight places have slots. Stops with At at or before the start of the
// first value it does not take, or past Size.
void ConvertShortValues(PieceCursor& cursor);
