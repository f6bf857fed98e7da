// The data-file reader's short values eight at a time, with AVX-512's byte
// permutes: from a window of 64 bytes, the first eight values that end in
// it are gathered one to each 8-byte lane, their last byte in the lane's
// last, checked, their point closed up, and converted together in double
// precision and rounded once to single, as the value-at-a-time reading
// does it for one.
#include "data/data_file_values.h"

#include <algorithm>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// GCC 12's masked intrinsics pass an undefined vector where the mask
// leaves none of it, and warn of it where they are inlined.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

namespace {

constexpr int GroupValues = 8;
constexpr uint64_t LaneBytes = 0x0101010101010101u;

alignas(64) constexpr unsigned char BytePlaces[64] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
    22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
    44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};

bool OpensValue(unsigned char c) { return KindOf(c) == SeparatorByte || KindOf(c) == CommaByte; }
bool InValue(unsigned char c) { return KindOf(c) == ValueByte; }

} // namespace

[[gnu::target("avx512f,avx512bw,avx512vl,avx512dq,avx512cd,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt")]]
void ConvertShortValues(PieceCursor& cursor)
{
    const unsigned char* const buffer = cursor.Buffer;
    const std::size_t size = cursor.Size;
    const int variables = cursor.Variables;
    // A group from a later place could reach a place without a slot: those
    // go value by value.
    const int64_t lastGroupStart = cursor.Stored - GroupValues;
    std::size_t at = cursor.At;
    int64_t index = cursor.Index;
    int variable = cursor.Variable;
    int32_t record = cursor.Record;
    float* slot = cursor.Slot;

    const __m512i blank = _mm512_set1_epi8(' '), lineFeed = _mm512_set1_epi8('\n'),
                  carriageReturn = _mm512_set1_epi8('\r'), comma = _mm512_set1_epi8(','),
                  ctrlZ = _mm512_set1_epi8(static_cast<char>(CtrlZ));
    const __m512i places = _mm512_load_si512(BytePlaces);
    // Each byte's lane, and its place in the lane less 7.
    const __m512i laneOfByte = _mm512_set_epi64(7 * LaneBytes, 6 * LaneBytes, 5 * LaneBytes, 4 * LaneBytes,
                                                3 * LaneBytes, 2 * LaneBytes, LaneBytes, 0);
    const __m512i backFromLast = _mm512_set1_epi64(static_cast<long long>(0x00FFFEFDFCFBFAF9u));
    const __m512i one = _mm512_set1_epi8(1);
    // A value without a point finds 1 at index 8, which the permute reads as 0.
    const __m512d powers = _mm512_load_pd(NegativePowersOfTen);

    while (at <= size && index <= lastGroupStart) {
        const __m512i bytes = _mm512_loadu_si512(buffer + at);
        const uint64_t separators = _mm512_cmpeq_epi8_mask(bytes, blank) | _mm512_cmpeq_epi8_mask(bytes, lineFeed)
            | _mm512_cmpeq_epi8_mask(bytes, carriageReturn);
        const uint64_t commas = _mm512_cmpeq_epi8_mask(bytes, comma);
        const uint64_t valueBytes = ~(separators | commas | _mm512_cmpeq_epi8_mask(bytes, ctrlZ));
        uint64_t starts = ~separators & (((separators | commas) << 1) | uint64_t{OpensValue(buffer[at - 1])});
        if (size + 1 - at < 64)
            starts &= (uint64_t{1} << (size + 1 - at)) - 1;
        if (starts == 0) {
            at += 64;
            continue;
        }
        const int first = __builtin_ctzll(starts);
        // An empty value (a comma that starts one) is refused value by value.
        if (const uint64_t empty = starts & commas)
            starts &= (empty & (0 - empty)) - 1;
        uint64_t ends = valueBytes & ~((valueBytes >> 1) | (uint64_t{InValue(buffer[at + 64])} << 63));
        ends &= ~uint64_t{0} << first; // those of values read before
        const int candidates =
            std::min({GroupValues, __builtin_popcountll(starts), __builtin_popcountll(ends)});
        if (candidates == 0) {
            at += first;
            break;
        }

        // Each lane: its value's first and last byte in the window, and its
        // last 8 bytes (from 7 before the last on).
        const __m512i laneStart = _mm512_permutexvar_epi8(laneOfByte, _mm512_maskz_compress_epi8(starts, places));
        const __m512i laneEnd = _mm512_permutexvar_epi8(laneOfByte, _mm512_maskz_compress_epi8(ends, places));
        const __m512i from = _mm512_add_epi8(laneEnd, backFromLast);
        const __m512i text = _mm512_permutexvar_epi8(from, bytes);
        const __m512i firstBytes = _mm512_permutexvar_epi8(laneStart, bytes);
        const uint64_t minus = _mm512_cmpeq_epi8_mask(firstBytes, _mm512_set1_epi8('-'));
        const uint64_t signs = minus | _mm512_cmpeq_epi8_mask(firstBytes, _mm512_set1_epi8('+'));
        const __m512i bodyStart = _mm512_mask_add_epi8(laneStart, signs, laneStart, one);
        const uint64_t body = _mm512_cmpge_epi8_mask(from, bodyStart);
        // A body of more than 8 bytes starts before its lane's first byte.
        const uint64_t longBody = _mm512_cmpgt_epi8_mask(from, bodyStart) & LaneBytes;
        const __m512i numerals = _mm512_sub_epi8(text, _mm512_set1_epi8('0'));
        const uint64_t digits = _mm512_cmple_epu8_mask(numerals, _mm512_set1_epi8(9)) & body;
        const uint64_t points = _mm512_cmpeq_epi8_mask(text, _mm512_set1_epi8('.')) & body;
        const uint64_t others = (body & ~(digits | points)) | longBody;
        // Per lane, the digits + 16 x the points + 64 x the other bytes: a
        // lane reads here when that is 1 to 7, or 17 to 23.
        const __m512i tally = _mm512_sad_epu8(
            _mm512_or_si512(_mm512_maskz_mov_epi8(digits, one),
                            _mm512_or_si512(_mm512_maskz_mov_epi8(points, _mm512_set1_epi8(16)),
                                            _mm512_maskz_mov_epi8(others, _mm512_set1_epi8(64)))),
            _mm512_setzero_si512());
        const __mmask8 good =
            _mm512_cmplt_epu64_mask(_mm512_sub_epi64(_mm512_and_si512(tally, _mm512_set1_epi64(15)),
                                                     _mm512_set1_epi64(1)),
                                    _mm512_set1_epi64(7))
            & _mm512_cmplt_epu64_mask(tally, _mm512_set1_epi64(32));
        const unsigned taken = __builtin_ctz(~(static_cast<unsigned>(good) & ((1u << candidates) - 1)));
        if (taken == 0) {
            at += first;
            break;
        }

        // The digits before the point moved up one byte over it: each lane
        // then holds its digits as a number of 8 digits, leading zeros first.
        const __m512i pointBytes = _mm512_movm_epi8(points);
        const __mmask8 pointed = _mm512_test_epi64_mask(pointBytes, pointBytes);
        const __m512i upToPoint = _mm512_or_si512(
            pointBytes, _mm512_maskz_sub_epi64(pointed, _mm512_and_si512(pointBytes, _mm512_set1_epi64(LaneBytes)),
                                               _mm512_set1_epi64(1)));
        const __m512i digitValues = _mm512_maskz_mov_epi8(digits, numerals);
        const __m512i closed = _mm512_or_si512(_mm512_and_si512(upToPoint, _mm512_slli_epi64(digitValues, 8)),
                                               _mm512_andnot_si512(upToPoint, digitValues));
        const __m512i pairs = _mm512_maddubs_epi16(closed, _mm512_set1_epi16(0x010A));
        const __m512i fours = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00010064));
        const __m512i whole = _mm512_add_epi64(_mm512_mul_epu32(fours, _mm512_set1_epi64(10000)),
                                               _mm512_srli_epi64(fours, 32));
        const __m512i fractionDigits = _mm512_srli_epi64(_mm512_lzcnt_epi64(pointBytes), 3);
        const __m512d product = _mm512_mul_pd(_mm512_cvtepi64_pd(whole), _mm512_permutexvar_pd(fractionDigits, powers));
        const __m256i singles = _mm256_castps_si256(_mm512_cvtpd_ps(product));
        const __m256i values = _mm256_mask_or_epi32(singles, static_cast<__mmask8>(_pext_u64(minus, LaneBytes)), singles,
                                                    _mm256_set1_epi32(static_cast<int>(0x80000000u)));

        // Into the slots, a record at a time.
        for (unsigned done = 0; done < taken;) {
            const unsigned part = std::min(taken - done, static_cast<unsigned>(variables - variable));
            const __m256i moved = _mm256_permutexvar_epi32(
                _mm256_add_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(static_cast<int>(done))),
                values);
            _mm256_mask_storeu_epi32(slot + variable, static_cast<__mmask8>((1u << part) - 1), moved);
            done += part;
            variable += static_cast<int>(part);
            if (variable == variables) {
                variable = 0;
                ++record;
                slot = index + done < cursor.Stored ? RecordSlot(record) : nullptr;
            }
        }
        index += taken;
        at += static_cast<std::size_t>(__builtin_ctzll(_pdep_u64(uint64_t{1} << (taken - 1), ends))) + 1;
    }
    cursor.At = at;
    cursor.Index = index;
    cursor.Variable = variable;
    cursor.Record = record;
    cursor.Slot = slot;
}

#else

void ConvertShortValues(PieceCursor&) {}

#endif
