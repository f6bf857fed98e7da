// The likelihood pass of riskfit as blocked symmetric products. The sums of
// the step-by-step pass (likelihood.cpp), rearranged:
//
//   I = sum_g d_g (S2(g) / S0(g) - S1(g) S1(g)' / S0(g)^2)
//     = sum_i w_i c_i x_i x_i' - sum_g (d_g / S0(g)^2) S1(g) S1(g)'
//
// with c_i the sum of d_g / S0(g) over the groups whose risk set holds record
// i. Both sums are rank-k updates, run as blocked products: 4 x 12 tiles of
// the triangle kept in registers over a block of rows, with AVX2 and FMA
// where the processor has them (chosen at run time, so the one binary runs
// on any x86-64).
//
// The design values are centred on the mean of the whole risk set, weighted
// by the risks (the information does not change under a shift of x), so that
// the two sums stay of the size of the result instead of cancelling.
//
// Sweep 1 gives each record's risk w_i, and with it every S0(g) and c_g;
// sweep 2 forms the products. The records are split into chunks of about
// equal work that depend on the records, their groups and p, never on the
// number of threads; each chunk has its own sums, and the chunks are added
// in their order: the results are the same, bit for bit, on one core or on
// many.
//
// The coprocessor build keeps the step-by-step pass.
#if !defined(RISKFIT_COPROCESSOR)

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "console/memory_stop.h"
#include "console/program_parameters.h"
#include "data/data_set.h"
#include "estimation/fit_state.h"
#include "model/model_terms.h"
#include "platform/platform.h"

namespace {

// The records are cut into MaxChunks chunks (fewer for a small pass, one
// for every 280 records): 48 shares out evenly over 2, 3, 4, 6, 8 or 12
// threads; with 30 eight threads waited a quarter of the last round for
// two of them.
constexpr int MaxChunks = 48;
constexpr int SmallestChunk = 4 * DesignRows;
constexpr int ProductRows = DesignRows;       // rows of one rank-k update (they stay in cache)
constexpr int TileRows = 4, TileColumns = 12; // of the triangle, summed in registers
constexpr int Stride = 64;                    // MaxParameters rounded up to whole tiles
// The rows of a product are RowStride apart: at 64 doubles (512 bytes) the
// same columns of every row would fall in 8 of the 64 sets of the level-1
// cache and push each other out.
constexpr int RowStride = Stride + 8;

// A pass runs on the threads from this much work on: its multiply-adds and
// about 40 p per record for the design rows and the sweeps. Measured with
// each thread on the same chunks in every sweep (riskfit_bench SmallPass):
// 1000 records at 1 parameter (4e4) run 1.26 to 1.45 times as fast on 2, 4
// or 8 threads; 500 (2e4) gain on two threads and lose on eight.
constexpr double ParallelWork = 4e4;

// A design row in the work area: p floats and zeros up to the next multiple
// of 8, so that every vector load of a row (8 floats at most) is a whole
// one and the rows lie close together.
int RowFloatsFor(int p) { return (p + 7) / 8 * 8; }
// The rows and columns of a chunk's triangle (rows Stride apart) and of the
// product rows that the kernels reach: whole strips of 8 rows, whole tiles
// of 12 or of 16 columns.
int TriangleRowsFor(int p) { return (p + 7) / 8 * 8; }
int ColumnsReached(int p) { return std::min(Stride, std::max((p + 11) / 12 * 12, (p + 15) / 16 * 16)); }

// The pass's work area: one block, sized by the records in analysis and the
// model's parameters, taken (and its pages touched) before a fit's first
// pass, and kept while it holds the next fits. A pass writes everything it
// reads there first, so the block need not start zero.
struct WorkArea {
    void* Block = nullptr;
    std::size_t Bytes = 0;
    int RecordRoom = 0; // records [1..RecordRoom]
    int GroupRoom = 0;  // groups [1..GroupRoom]
    int RowFloats = 0;
    int TriangleRows = 0;
    // Per record: its risk (0 for a record in no risk set) and its group;
    // per group: its last record, S0, c and ln S0.
    double* RecordRisk = nullptr;
    int* RecordGroup = nullptr;
    int* GroupEnd = nullptr;
    double* GroupS0 = nullptr;
    double* GroupWeight = nullptr;
    double* GroupLog = nullptr;
    // Per chunk, its part of the information: the lower triangle in rows of
    // Stride, TriangleRows rows.
    double* ChunkInformation = nullptr;
    // The design rows, built in runs of at most 70 by the first sweep and
    // read again by the second: record i's row starts at (i - 1) RowFloats.
    float* PassRows = nullptr;
};
// The design rows of a pass serve the next ones as far as what they were
// built from still holds: inside a fit only the coefficients move, and the
// fits of a model search share the columns of their first terms. Each
// column is stamped with the generation counts of what it was built from:
// the records and key variables for all of them, and the definitions of
// its term's variables. A pass builds the columns from the first term
// whose stamp differs; when none does, the chunks' cut and event sums of
// the last pass hold as well.
struct TermStamp {
    ModelTerm Term;
    uint32_t FirstDesign, FirstMissing, SecondDesign, SecondMissing;
};

TermStamp StampOf(const ModelTerm& term)
{
    return TermStamp{term, DesignGeneration[term.FirstVariable], MissingValueGeneration[term.FirstVariable],
                     DesignGeneration[term.SecondVariable], MissingValueGeneration[term.SecondVariable]};
}

bool SameStamp(const TermStamp& a, const TermStamp& b)
{
    return a.Term.FirstVariable == b.Term.FirstVariable && a.Term.SecondVariable == b.Term.SecondVariable &&
           a.Term.TermKind == b.Term.TermKind && a.FirstDesign == b.FirstDesign &&
           a.FirstMissing == b.FirstMissing && a.SecondDesign == b.SecondDesign &&
           a.SecondMissing == b.SecondMissing;
}

struct PassShape;

// Everything a pass keeps and works in, apart from the records: the
// program's fits have one, each candidate fit on a worker its own.
struct PassState {
    WorkArea Work;
    // Per chunk: the event sums of eta and of x, S0 and S1 of its records
    // and the group terms of the score.
    double ChunkEventEta[MaxChunks];
    double ChunkEventScore[MaxChunks][MaxParameters];
    double ChunkS0[MaxChunks];
    double ChunkS1[MaxChunks][MaxParameters];
    double ChunkGroupScore[MaxChunks][MaxParameters];
    double ChunkGroupLog[MaxChunks]; // sum of d ln S0 over the groups that end in it
    // Chunk k holds records ChunkStart[k] .. ChunkStart[k + 1] - 1. The
    // groups that end in it are ChunkFirstGroup[k] .. [k + 1] - 1;
    // ChunkWeight[k] is their sum of d / S0.
    int ChunkStart[MaxChunks + 1];
    int ChunkFirstGroup[MaxChunks + 1];
    double ChunkWeight[MaxChunks];
    double Centre[MaxParameters];

    // PassRows hold the columns of RowTerms [1..RowTermCount] for records
    // 1..KeptRecords, as they stood at these generations.
    int RowTermCount = 0;
    TermStamp RowTerms[MaxTerms + 1];
    int KeptRecords = 0;
    uint32_t KeptRecordsGeneration = 0;
    uint32_t KeptKeysGeneration = 0;
    int KeptParameters = 0;
    int KeptChunks = 0; // the cut of those chunks stays in ChunkStart and ChunkFirstGroup

    // The threads of its passes, and the vector unit of the pass running.
    int Threads = 1;
    VectorUnit Unit = PlainVectors;

    // The pass running: its shape, model and results.
    const PassShape* Shape = nullptr;
    const ModelTerm* Terms = nullptr; // [1..TermCount]
    int TermCount = 0;
    const double* Beta = nullptr; // [1..p]
    double* Information = nullptr; // packed [1..p(p+1)/2]
};

// The state of the program's own fits.
PassState ProgramPass;

struct PassShape {
    int Parameters;
    int Records; // the last record of the last group with events
    int Chunks;
    int Cycle;
    bool RowsKept;  // PassRows hold all of this model's columns, the chunks their cut and event sums
    int FirstTerm;  // the first term whose columns PassRows lack
};

// triangle += alpha * rows' rows over the tiles that hold the lower
// triangle; rows are RowStride apart and zero from p up to the next multiple
// of 12 (a tile may reach past p, never past Stride: its columns start at
// most at 48), and alpha is 1 or -1. A tile's upper part lands in the unused
// upper triangle.

inline __attribute__((always_inline)) void RankUpdateTiles(const double* rows, int count, int p, double alpha,
                                                            double* triangle)
{
    typedef double Vector __attribute__((vector_size(32)));
    for (int i0 = 0; i0 < p; i0 += TileRows)
        for (int j0 = 0; j0 <= i0 + TileRows - 1 && j0 < p; j0 += TileColumns) {
            // Twelve sums in flight: enough to keep both multiply-add units busy.
            Vector s00 = {}, s01 = {}, s02 = {}, s10 = {}, s11 = {}, s12 = {};
            Vector s20 = {}, s21 = {}, s22 = {}, s30 = {}, s31 = {}, s32 = {};
            for (int r = 0; r < count; ++r) {
                const double* y = rows + r * RowStride;
                Vector b0, b1, b2;
                std::memcpy(&b0, y + j0, sizeof b0);
                std::memcpy(&b1, y + j0 + 4, sizeof b1);
                std::memcpy(&b2, y + j0 + 8, sizeof b2);
                const Vector x0 = Vector{} + y[i0], x1 = Vector{} + y[i0 + 1];
                s00 += x0 * b0, s01 += x0 * b1, s02 += x0 * b2;
                s10 += x1 * b0, s11 += x1 * b1, s12 += x1 * b2;
                const Vector x2 = Vector{} + y[i0 + 2], x3 = Vector{} + y[i0 + 3];
                s20 += x2 * b0, s21 += x2 * b1, s22 += x2 * b2;
                s30 += x3 * b0, s31 += x3 * b1, s32 += x3 * b2;
            }
            const Vector sums[TileRows][TileColumns / 4] = {
                {s00, s01, s02}, {s10, s11, s12}, {s20, s21, s22}, {s30, s31, s32}};
            for (int a = 0; a < TileRows; ++a)
                for (int k = 0; k < TileColumns / 4; ++k) {
                    double* c = triangle + (i0 + a) * Stride + j0 + 4 * k;
                    Vector t;
                    std::memcpy(&t, c, sizeof t);
                    t += alpha * sums[a][k];
                    std::memcpy(c, &t, sizeof t);
                }
        }
}

// The same with AVX2 and FMA, written out in the processor's terms so that
// every i value is one broadcast load: tiles of 4 x 12 along each strip of
// four rows, then one of 4 x 8 or 4 x 4 up to the diagonal.
__attribute__((target("avx2,fma"))) inline void AddTile(double* c, __m256d scale, __m256d sum)
{
    _mm256_storeu_pd(c, _mm256_fmadd_pd(scale, sum, _mm256_loadu_pd(c)));
}

__attribute__((target("avx2,fma"))) void RankUpdateFma(const double* rows, int count, int p, double alpha,
                                                         double* triangle)
{
    const __m256d scale = _mm256_set1_pd(alpha);
    for (int i0 = 0; i0 < p; i0 += TileRows) {
        double* c = triangle + i0 * Stride;
        const int wide = (i0 + TileRows) / TileColumns * TileColumns;
        for (int j0 = 0; j0 < wide; j0 += TileColumns) {
            __m256d s00 = _mm256_setzero_pd(), s01 = s00, s02 = s00, s10 = s00, s11 = s00, s12 = s00;
            __m256d s20 = s00, s21 = s00, s22 = s00, s30 = s00, s31 = s00, s32 = s00;
            for (int r = 0; r < count; ++r) {
                const double* y = rows + r * RowStride;
                const __m256d b0 = _mm256_loadu_pd(y + j0), b1 = _mm256_loadu_pd(y + j0 + 4);
                const __m256d b2 = _mm256_loadu_pd(y + j0 + 8);
                __m256d x = _mm256_broadcast_sd(y + i0);
                s00 = _mm256_fmadd_pd(x, b0, s00), s01 = _mm256_fmadd_pd(x, b1, s01);
                s02 = _mm256_fmadd_pd(x, b2, s02);
                x = _mm256_broadcast_sd(y + i0 + 1);
                s10 = _mm256_fmadd_pd(x, b0, s10), s11 = _mm256_fmadd_pd(x, b1, s11);
                s12 = _mm256_fmadd_pd(x, b2, s12);
                x = _mm256_broadcast_sd(y + i0 + 2);
                s20 = _mm256_fmadd_pd(x, b0, s20), s21 = _mm256_fmadd_pd(x, b1, s21);
                s22 = _mm256_fmadd_pd(x, b2, s22);
                x = _mm256_broadcast_sd(y + i0 + 3);
                s30 = _mm256_fmadd_pd(x, b0, s30), s31 = _mm256_fmadd_pd(x, b1, s31);
                s32 = _mm256_fmadd_pd(x, b2, s32);
            }
            AddTile(c + j0, scale, s00), AddTile(c + j0 + 4, scale, s01), AddTile(c + j0 + 8, scale, s02);
            AddTile(c + Stride + j0, scale, s10), AddTile(c + Stride + j0 + 4, scale, s11);
            AddTile(c + Stride + j0 + 8, scale, s12);
            AddTile(c + 2 * Stride + j0, scale, s20), AddTile(c + 2 * Stride + j0 + 4, scale, s21);
            AddTile(c + 2 * Stride + j0 + 8, scale, s22);
            AddTile(c + 3 * Stride + j0, scale, s30), AddTile(c + 3 * Stride + j0 + 4, scale, s31);
            AddTile(c + 3 * Stride + j0 + 8, scale, s32);
        }
        const int j0 = wide;
        if (i0 + TileRows - j0 == 8) {
            __m256d s00 = _mm256_setzero_pd(), s01 = s00, s10 = s00, s11 = s00;
            __m256d s20 = s00, s21 = s00, s30 = s00, s31 = s00;
            for (int r = 0; r < count; ++r) {
                const double* y = rows + r * RowStride;
                const __m256d b0 = _mm256_loadu_pd(y + j0), b1 = _mm256_loadu_pd(y + j0 + 4);
                __m256d x = _mm256_broadcast_sd(y + i0);
                s00 = _mm256_fmadd_pd(x, b0, s00), s01 = _mm256_fmadd_pd(x, b1, s01);
                x = _mm256_broadcast_sd(y + i0 + 1);
                s10 = _mm256_fmadd_pd(x, b0, s10), s11 = _mm256_fmadd_pd(x, b1, s11);
                x = _mm256_broadcast_sd(y + i0 + 2);
                s20 = _mm256_fmadd_pd(x, b0, s20), s21 = _mm256_fmadd_pd(x, b1, s21);
                x = _mm256_broadcast_sd(y + i0 + 3);
                s30 = _mm256_fmadd_pd(x, b0, s30), s31 = _mm256_fmadd_pd(x, b1, s31);
            }
            AddTile(c + j0, scale, s00), AddTile(c + j0 + 4, scale, s01);
            AddTile(c + Stride + j0, scale, s10), AddTile(c + Stride + j0 + 4, scale, s11);
            AddTile(c + 2 * Stride + j0, scale, s20), AddTile(c + 2 * Stride + j0 + 4, scale, s21);
            AddTile(c + 3 * Stride + j0, scale, s30), AddTile(c + 3 * Stride + j0 + 4, scale, s31);
        } else if (i0 + TileRows - j0 == 4) {
            __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
            for (int r = 0; r < count; ++r) {
                const double* y = rows + r * RowStride;
                const __m256d b = _mm256_loadu_pd(y + j0);
                s0 = _mm256_fmadd_pd(_mm256_broadcast_sd(y + i0), b, s0);
                s1 = _mm256_fmadd_pd(_mm256_broadcast_sd(y + i0 + 1), b, s1);
                s2 = _mm256_fmadd_pd(_mm256_broadcast_sd(y + i0 + 2), b, s2);
                s3 = _mm256_fmadd_pd(_mm256_broadcast_sd(y + i0 + 3), b, s3);
            }
            AddTile(c + j0, scale, s0), AddTile(c + Stride + j0, scale, s1);
            AddTile(c + 2 * Stride + j0, scale, s2), AddTile(c + 3 * Stride + j0, scale, s3);
        }
    }
}

// The same with AVX-512: strips of eight rows, tiles of 8 x 16 (sixteen
// sums in flight, two loads and eight broadcasts for sixteen multiply-adds),
// then one of 8 x 8 up to the diagonal; the last strip only as many rows as
// are left, so that a narrow model does not pay for rows past p.
__attribute__((target("avx512f,avx512dq"))) inline void AddTile512(double* c, __m512d scale, __m512d sum)
{
    _mm512_storeu_pd(c, _mm512_fmadd_pd(scale, sum, _mm512_loadu_pd(c)));
}

template <int Rows>
__attribute__((target("avx512f,avx512dq"), always_inline)) inline void StripAvx512(const double* rows, int count,
                                                                                    int i0, __m512d scale,
                                                                                    double* triangle)
{
    double* c = triangle + i0 * Stride;
    const int columns = i0 + Rows; // to the diagonal, in whole vectors of 8
    int j0 = 0;
    for (; j0 + 8 < columns; j0 += 16) {
        __m512d s[Rows][2];
#pragma GCC unroll 8
        for (int a = 0; a < Rows; ++a)
            s[a][0] = s[a][1] = _mm512_setzero_pd();
        for (int r = 0; r < count; ++r) {
            const double* y = rows + r * RowStride;
            const __m512d b0 = _mm512_loadu_pd(y + j0), b1 = _mm512_loadu_pd(y + j0 + 8);
#pragma GCC unroll 8
            for (int a = 0; a < Rows; ++a) {
                const __m512d x = _mm512_set1_pd(y[i0 + a]);
                s[a][0] = _mm512_fmadd_pd(x, b0, s[a][0]);
                s[a][1] = _mm512_fmadd_pd(x, b1, s[a][1]);
            }
        }
#pragma GCC unroll 8
        for (int a = 0; a < Rows; ++a) {
            AddTile512(c + a * Stride + j0, scale, s[a][0]);
            AddTile512(c + a * Stride + j0 + 8, scale, s[a][1]);
        }
    }
    if (j0 < columns) {
        __m512d s[Rows];
#pragma GCC unroll 8
        for (int a = 0; a < Rows; ++a)
            s[a] = _mm512_setzero_pd();
        for (int r = 0; r < count; ++r) {
            const double* y = rows + r * RowStride;
            const __m512d b = _mm512_loadu_pd(y + j0);
#pragma GCC unroll 8
            for (int a = 0; a < Rows; ++a)
                s[a] = _mm512_fmadd_pd(_mm512_set1_pd(y[i0 + a]), b, s[a]);
        }
#pragma GCC unroll 8
        for (int a = 0; a < Rows; ++a)
            AddTile512(c + a * Stride + j0, scale, s[a]);
    }
}

__attribute__((target("avx512f,avx512dq"))) void RankUpdateAvx512(const double* rows, int count, int p,
                                                                   double alpha, double* triangle)
{
    const __m512d scale = _mm512_set1_pd(alpha);
    int i0 = 0;
    for (; i0 + 8 <= p; i0 += 8)
        StripAvx512<8>(rows, count, i0, scale, triangle);
    switch (p - i0) {
    case 1: StripAvx512<1>(rows, count, i0, scale, triangle); break;
    case 2: StripAvx512<2>(rows, count, i0, scale, triangle); break;
    case 3: StripAvx512<3>(rows, count, i0, scale, triangle); break;
    case 4: StripAvx512<4>(rows, count, i0, scale, triangle); break;
    case 5: StripAvx512<5>(rows, count, i0, scale, triangle); break;
    case 6: StripAvx512<6>(rows, count, i0, scale, triangle); break;
    case 7: StripAvx512<7>(rows, count, i0, scale, triangle); break;
    default: break;
    }
}

void RankUpdatePlain(const double* rows, int count, int p, double alpha, double* triangle)
{
    RankUpdateTiles(rows, count, p, alpha, triangle);
}

void RankUpdate(VectorUnit unit, const double* rows, int count, int p, double alpha, double* triangle)
{
    if (count <= 0)
        return;
    if (unit == Avx512Vectors)
        RankUpdateAvx512(rows, count, p, alpha, triangle);
    else if (unit == Avx2Vectors)
        RankUpdateFma(rows, count, p, alpha, triangle);
    else
        RankUpdatePlain(rows, count, p, alpha, triangle);
}

// The vector helpers below are always inlined into the functions compiled
// for their vector unit, where the wide registers pass them.
#pragma GCC diagnostic ignored "-Wpsabi"

// A run's per-record values, with room for the last vector of N.
constexpr int RunSlots = (DesignRows + 7) / 8 * 8 + 8;

// The sweeps' arithmetic on vectors of N doubles (and of the N floats they
// come from): 8 for AVX-512, 4 for AVX2, 2 (SSE2) for the plain path.
template <int N> struct Lanes;
template <> struct Lanes<2> {
    typedef double Doubles __attribute__((vector_size(16)));
    typedef float Floats __attribute__((vector_size(8)));
};
template <> struct Lanes<4> {
    typedef double Doubles __attribute__((vector_size(32)));
    typedef float Floats __attribute__((vector_size(16)));
};
template <> struct Lanes<8> {
    typedef double Doubles __attribute__((vector_size(64)));
    typedef float Floats __attribute__((vector_size(32)));
};

template <class V, class T> inline __attribute__((always_inline)) V LoadLanes(const T* from)
{
    V v;
    std::memcpy(&v, from, sizeof v);
    return v;
}
template <class V, class T> inline __attribute__((always_inline)) void StoreLanes(T* to, V v)
{
    std::memcpy(to, &v, sizeof v);
}

template <class V> inline __attribute__((always_inline)) double SumOfLanes(V v)
{
    if constexpr (sizeof(V) == 64)
        return ((v[0] + v[4]) + (v[1] + v[5])) + ((v[2] + v[6]) + (v[3] + v[7]));
    else if constexpr (sizeof(V) == 32)
        return (v[0] + v[2]) + (v[1] + v[3]);
    else
        return v[0] + v[1];
}

} // namespace

// glibc's vector exp and log (libmvec, within 4 units in the last place).
extern "C" {
__attribute__((target("avx2"))) __m256d _ZGVdN4v_exp(__m256d);
__attribute__((target("avx2"))) __m256d _ZGVdN4v_log(__m256d);
__attribute__((target("avx512f"))) __m512d _ZGVeN8v_exp(__m512d);
__attribute__((target("avx512f"))) __m512d _ZGVeN8v_log(__m512d);
}

namespace {

// exp, ln and the square root of N values in place; the plain path takes
// the scalar functions. Their arguments are addresses, not vectors, so that
// the sweeps' bodies call them the same way whatever unit they are built for.
struct PlainMath {
    static void Exp(double* v) { v[0] = std::exp(v[0]), v[1] = std::exp(v[1]); }
    static void Log(double* v) { v[0] = std::log(v[0]), v[1] = std::log(v[1]); }
    static void Sqrt(double* v) { v[0] = std::sqrt(v[0]), v[1] = std::sqrt(v[1]); }
};
struct Avx2Math {
    __attribute__((target("avx2,fma"))) static void Exp(double* v) { _mm256_storeu_pd(v, _ZGVdN4v_exp(_mm256_loadu_pd(v))); }
    __attribute__((target("avx2,fma"))) static void Log(double* v) { _mm256_storeu_pd(v, _ZGVdN4v_log(_mm256_loadu_pd(v))); }
    __attribute__((target("avx2,fma"))) static void Sqrt(double* v) { _mm256_storeu_pd(v, _mm256_sqrt_pd(_mm256_loadu_pd(v))); }
};
// GCC 12 takes the undefined register _mm512_sqrt_pd starts from for an unset value.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
struct Avx512Math {
    __attribute__((target("avx512f,avx512dq"))) static void Exp(double* v)
    {
        _mm512_storeu_pd(v, _ZGVeN8v_exp(_mm512_loadu_pd(v)));
    }
    __attribute__((target("avx512f,avx512dq"))) static void Log(double* v)
    {
        _mm512_storeu_pd(v, _ZGVeN8v_log(_mm512_loadu_pd(v)));
    }
    __attribute__((target("avx512f,avx512dq"))) static void Sqrt(double* v)
    {
        _mm512_storeu_pd(v, _mm512_sqrt_pd(_mm512_loadu_pd(v)));
    }
};
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Blocks: the vectors of N a row takes, fixed at compile time for the
// narrow models (their sums then stay in registers), 0 for as many as p needs.
template <int N, class Math, int Blocks = 0>
inline __attribute__((always_inline)) void FirstSweepBody(PassState& s, int chunk, const PassShape& shape)
{
    typedef typename Lanes<N>::Doubles Doubles;
    typedef typename Lanes<N>::Floats Floats;
    constexpr int MaxBlocks = Stride / N;
    WorkArea& work = s.Work;
    const int p = shape.Parameters;
    const int blocks = Blocks > 0 ? Blocks : (p + N - 1) / N;
    const int rowFloats = work.RowFloats;
    const Doubles riskFloor = Doubles{} + ProgramParameters.RiskFloor;
    const Doubles one = Doubles{} + 1.0;
    const int first = s.ChunkStart[chunk];
    const int last = s.ChunkStart[chunk + 1] - 1;

    Doubles beta[MaxBlocks];
    {
        alignas(64) double padded[Stride] = {};
        std::copy(s.Beta + 1, s.Beta + p + 1, padded);
        for (int k = 0; k < blocks; ++k)
            beta[k] = LoadLanes<Doubles>(padded + k * N);
    }
    Doubles eventScore[MaxBlocks] = {}, s1[MaxBlocks] = {};
    double eventEta = 0.0;
    double s0 = 0.0;
    alignas(64) double eta[RunSlots];
    alignas(64) double risk[RunSlots];

    for (int runFirst = first; runFirst <= last; runFirst += DesignRows) {
        const int runLast = std::min(runFirst + DesignRows - 1, last);
        const int count = runLast - runFirst + 1;
        float* const rows = work.PassRows + static_cast<std::size_t>(runFirst - 1) * rowFloats;
        if (shape.FirstTerm <= s.TermCount) {
            BuildTermColumnsInto(s.Terms, s.TermCount, runFirst, runLast, rows, rowFloats, shape.FirstTerm);
            for (int r = 0; r < count; ++r)
                std::fill(rows + r * rowFloats + p, rows + (r + 1) * rowFloats, 0.0f);
        }
        for (int r = 0; r < count; ++r) {
            const float* x = rows + r * rowFloats;
            Doubles sum = {};
            for (int k = 0; k < blocks; ++k)
                sum += __builtin_convertvector(LoadLanes<Floats>(x + k * N), Doubles) * beta[k];
            eta[r] = SumOfLanes(sum);
        }
        for (int r = count; r < (count + N - 1) / N * N; ++r)
            eta[r] = 0.0;
        std::copy(eta, eta + (count + N - 1) / N * N, risk);
        for (int r = 0; r < count; r += N) {
            Math::Exp(risk + r);
            const Doubles e = LoadLanes<Doubles>(eta + r);
            Doubles w = LoadLanes<Doubles>(risk + r);
            w = e == 0.0 ? one : w;
            w = w <= 0.0 ? riskFloor : w; // underflow; a NaN stays NaN
            StoreLanes(risk + r, w);
        }
        for (int r = 0; r < count; ++r) {
            const int i = runFirst + r;
            if (EventGroups.Events[work.RecordGroup[i]] == 0) {
                work.RecordRisk[i] = 0.0;
                continue;
            }
            const float* x = rows + r * rowFloats;
            const double w = risk[r];
            work.RecordRisk[i] = w;
            if (EventFlags[i] != 0) {
                eventEta += eta[r];
                if (!shape.RowsKept)
                    for (int k = 0; k < blocks; ++k)
                        eventScore[k] += __builtin_convertvector(LoadLanes<Floats>(x + k * N), Doubles);
            }
            s0 += w;
            const Doubles weight = Doubles{} + w;
            for (int k = 0; k < blocks; ++k)
                s1[k] += __builtin_convertvector(LoadLanes<Floats>(x + k * N), Doubles) * weight;
        }
    }
    s.ChunkEventEta[chunk] = shape.Cycle >= 2 ? eventEta : 0.0;
    alignas(64) double sums[Stride];
    // With the rows, the chunk's event sums of x are those of the fit's last pass.
    if (!shape.RowsKept) {
        for (int k = 0; k < blocks; ++k)
            StoreLanes(sums + k * N, eventScore[k]);
        std::copy(sums, sums + p, s.ChunkEventScore[chunk]);
    }
    s.ChunkS0[chunk] = s0;
    for (int k = 0; k < blocks; ++k)
        StoreLanes(sums + k * N, s1[k]);
    std::copy(sums, sums + p, s.ChunkS1[chunk]);
}

// ln S0 of the groups first..last into GroupLog.
template <int N, class Math> inline __attribute__((always_inline)) void GroupLogs(WorkArea& work, int first, int last)
{
    int g = first;
    for (; g + N - 1 <= last; g += N) {
        std::copy(work.GroupS0 + g, work.GroupS0 + g + N, work.GroupLog + g);
        Math::Log(work.GroupLog + g);
    }
    if (g <= last) {
        double tail[N];
        for (int k = 0; k < N; ++k)
            tail[k] = g + k <= last ? work.GroupS0[g + k] : 1.0;
        Math::Log(tail);
        std::copy(tail, tail + (last - g + 1), work.GroupLog + g);
    }
}

template <int N, class Math, int Blocks = 0>
inline __attribute__((always_inline)) void SecondSweepBody(PassState& s, int chunk, const PassShape& shape)
{
    typedef typename Lanes<N>::Doubles Doubles;
    typedef typename Lanes<N>::Floats Floats;
    constexpr int MaxBlocks = Stride / N;
    WorkArea& work = s.Work;
    const int p = shape.Parameters;
    const int blocks = Blocks > 0 ? Blocks : (p + N - 1) / N;
    const int rowFloats = work.RowFloats;
    const int first = s.ChunkStart[chunk];
    const int last = s.ChunkStart[chunk + 1] - 1;
    alignas(64) double records[ProductRows * RowStride]; // sqrt(w c) (x - centre)
    alignas(64) double groups[ProductRows * RowStride];  // sqrt(d) S1 / S0
    // The kernels read no further than the next whole tile of columns.
    const int padded = ColumnsReached(p);
    for (int r = 0; r < ProductRows; ++r)
        for (int j = blocks * N; j < padded; ++j)
            records[r * RowStride + j] = groups[r * RowStride + j] = 0.0;
    int recordRows = 0, groupRows = 0;
    double* information = work.ChunkInformation + static_cast<std::size_t>(chunk) * work.TriangleRows * Stride;
    for (int i = 0; i < work.TriangleRows; ++i)
        std::fill(information + i * Stride, information + i * Stride + padded, 0.0);

    // The centred S1 of the records before the chunk, from the chunks before
    // it in order.
    Doubles s1[MaxBlocks], centre[MaxBlocks];
    {
        alignas(64) double before[Stride] = {}, middle[Stride] = {};
        for (int k = 0; k < chunk; ++k)
            for (int j = 0; j < p; ++j)
                before[j] += s.ChunkS1[k][j] - s.Centre[j] * s.ChunkS0[k];
        std::copy(s.Centre, s.Centre + p, middle);
        for (int k = 0; k < blocks; ++k) {
            s1[k] = LoadLanes<Doubles>(before + k * N);
            centre[k] = LoadLanes<Doubles>(middle + k * N);
        }
    }
    Doubles groupScore[MaxBlocks] = {};
    double groupLog = 0.0;
    GroupLogs<N, Math>(work, s.ChunkFirstGroup[chunk], s.ChunkFirstGroup[chunk + 1] - 1);

    alignas(64) double roots[RunSlots];
    for (int runFirst = first; runFirst <= last; runFirst += DesignRows) {
        const int runLast = std::min(runFirst + DesignRows - 1, last);
        const int count = runLast - runFirst + 1;
        for (int r = 0; r < count; ++r)
            roots[r] = work.RecordRisk[runFirst + r] * work.GroupWeight[work.RecordGroup[runFirst + r]];
        for (int r = count; r < (count + N - 1) / N * N; ++r)
            roots[r] = 0.0;
        for (int r = 0; r < count; r += N)
            Math::Sqrt(roots + r);
        const float* const rows = work.PassRows + static_cast<std::size_t>(runFirst - 1) * rowFloats;
        for (int r = 0; r < count; ++r) {
            const int i = runFirst + r;
            const int g = work.RecordGroup[i];
            const int d = EventGroups.Events[g];
            if (d == 0)
                continue;
            const float* x = rows + r * rowFloats;
            const Doubles w = Doubles{} + work.RecordRisk[i];
            const Doubles root = Doubles{} + roots[r];
            double* out = records + recordRows * RowStride;
            for (int k = 0; k < blocks; ++k) {
                const Doubles centred = __builtin_convertvector(LoadLanes<Floats>(x + k * N), Doubles) - centre[k];
                s1[k] += w * centred;
                StoreLanes(out + k * N, root * centred);
            }
            if (++recordRows == ProductRows) {
                RankUpdate(s.Unit, records, recordRows, p, 1.0, information);
                recordRows = 0;
            }
            if (i == work.GroupEnd[g]) {
                groupLog += d * work.GroupLog[g];
                const double inverse = 1.0 / work.GroupS0[g];
                const Doubles events = Doubles{} + static_cast<double>(d);
                const Doubles scale = Doubles{} + std::sqrt(static_cast<double>(d)) * inverse;
                const Doubles inverses = Doubles{} + inverse;
                double* row = groups + groupRows * RowStride;
                for (int k = 0; k < blocks; ++k) {
                    groupScore[k] += events * (s1[k] * inverses);
                    StoreLanes(row + k * N, scale * s1[k]);
                }
                if (++groupRows == ProductRows) {
                    RankUpdate(s.Unit, groups, groupRows, p, -1.0, information);
                    groupRows = 0;
                }
            }
        }
    }
    RankUpdate(s.Unit, records, recordRows, p, 1.0, information);
    RankUpdate(s.Unit, groups, groupRows, p, -1.0, information);
    alignas(64) double sums[Stride];
    for (int k = 0; k < blocks; ++k)
        StoreLanes(sums + k * N, groupScore[k]);
    std::copy(sums, sums + p, s.ChunkGroupScore[chunk]);
    s.ChunkGroupLog[chunk] = groupLog;
}

// Row i of the information, summed over the chunks in their order.
template <int N> inline __attribute__((always_inline)) void InformationRowBody(PassState& s, int i)
{
    typedef typename Lanes<N>::Doubles Doubles;
    constexpr int MaxBlocks = Stride / N;
    const WorkArea& work = s.Work;
    const int blocks = (i + N) / N; // columns 0..i
    Doubles sums[MaxBlocks] = {};
    for (int k = 0; k < s.Shape->Chunks; ++k) {
        const double* row =
            work.ChunkInformation + (static_cast<std::size_t>(k) * work.TriangleRows + i) * Stride;
        for (int b = 0; b < blocks; ++b)
            sums[b] += LoadLanes<Doubles>(row + b * N);
    }
    alignas(64) double out[Stride];
    for (int b = 0; b < blocks; ++b)
        StoreLanes(out + b * N, sums[b]);
    std::copy(out, out + i + 1, s.Information + PackedIndex(i + 1, 1));
}

// Each path compiled for its vector unit.
// The sweep of a model of `blocks` vectors a row, with the count fixed at
// compile time from one up to Fixed, beyond that as a variable.
#define RISKFIT_SWEEP_BY_BLOCKS(body, n, math, fixed)                                                          \
    switch (fixed >= 1 ? (shape.Parameters + n - 1) / n : 0) {                                               \
    case 1: body<n, math, 1>(s, chunk, shape); break;                                                        \
    case 2: body<n, math, (fixed >= 2 ? 2 : 0)>(s, chunk, shape); break;                                     \
    case 3: body<n, math, (fixed >= 3 ? 3 : 0)>(s, chunk, shape); break;                                     \
    case 4: body<n, math, (fixed >= 4 ? 4 : 0)>(s, chunk, shape); break;                                     \
    case 5: body<n, math, (fixed >= 5 ? 5 : 0)>(s, chunk, shape); break;                                     \
    case 6: body<n, math, (fixed >= 6 ? 6 : 0)>(s, chunk, shape); break;                                     \
    case 7: body<n, math, (fixed >= 7 ? 7 : 0)>(s, chunk, shape); break;                                     \
    case 8: body<n, math, (fixed >= 8 ? 8 : 0)>(s, chunk, shape); break;                                     \
    default: body<n, math, 0>(s, chunk, shape); break;                                                       \
    }

__attribute__((target("avx512f,avx512dq"))) void FirstSweepAvx512(PassState& s, int chunk, const PassShape& shape)
{
    RISKFIT_SWEEP_BY_BLOCKS(FirstSweepBody, 8, Avx512Math, 8)
}
__attribute__((target("avx512f,avx512dq"))) void SecondSweepAvx512(PassState& s, int chunk, const PassShape& shape)
{
    RISKFIT_SWEEP_BY_BLOCKS(SecondSweepBody, 8, Avx512Math, 8)
}
__attribute__((target("avx512f,avx512dq"))) void InformationRowAvx512(PassState& s, int i)
{
    InformationRowBody<8>(s, i);
}
__attribute__((target("avx2,fma"))) void FirstSweepFma(PassState& s, int chunk, const PassShape& shape)
{
    RISKFIT_SWEEP_BY_BLOCKS(FirstSweepBody, 4, Avx2Math, 4)
}
__attribute__((target("avx2,fma"))) void SecondSweepFma(PassState& s, int chunk, const PassShape& shape)
{
    RISKFIT_SWEEP_BY_BLOCKS(SecondSweepBody, 4, Avx2Math, 4)
}
__attribute__((target("avx2,fma"))) void InformationRowFma(PassState& s, int i) { InformationRowBody<4>(s, i); }
void FirstSweepPlain(PassState& s, int chunk, const PassShape& shape) { FirstSweepBody<2, PlainMath>(s, chunk, shape); }
void SecondSweepPlain(PassState& s, int chunk, const PassShape& shape)
{
    SecondSweepBody<2, PlainMath>(s, chunk, shape);
}
void InformationRowPlain(PassState& s, int i) { InformationRowBody<2>(s, i); }
#undef RISKFIT_SWEEP_BY_BLOCKS

void FirstSweep(PassState& s, int chunk, const PassShape& shape)
{
    // The group of each record, from the group ends (a fit's records keep theirs).
    const int first = s.ChunkStart[chunk];
    const int last = shape.RowsKept ? first - 1 : s.ChunkStart[chunk + 1] - 1;
    for (int i = first, g = s.ChunkFirstGroup[chunk]; i <= last; ++i) {
        while (s.Work.GroupEnd[g] < i)
            ++g;
        s.Work.RecordGroup[i] = g;
    }
    if (s.Unit == Avx512Vectors)
        FirstSweepAvx512(s, chunk, shape);
    else if (s.Unit == Avx2Vectors)
        FirstSweepFma(s, chunk, shape);
    else
        FirstSweepPlain(s, chunk, shape);
}
void SecondSweep(PassState& s, int chunk, const PassShape& shape)
{
    if (s.Unit == Avx512Vectors)
        SecondSweepAvx512(s, chunk, shape);
    else if (s.Unit == Avx2Vectors)
        SecondSweepFma(s, chunk, shape);
    else
        SecondSweepPlain(s, chunk, shape);
}

// S0 of the groups that end in the chunk: the risks of the chunks before it,
// in their order, then its own records one by one.
void GroupRiskSums(PassState& s, int chunk)
{
    double s0 = 0.0;
    for (int k = 0; k < chunk; ++k)
        s0 += s.ChunkS0[k];
    double weight = 0.0;
    int i = s.ChunkStart[chunk];
    for (int g = s.ChunkFirstGroup[chunk]; g < s.ChunkFirstGroup[chunk + 1]; ++g) {
        for (; i <= s.Work.GroupEnd[g]; ++i)
            s0 += s.Work.RecordRisk[i];
        s.Work.GroupS0[g] = s0;
    }
    for (int g = s.ChunkFirstGroup[chunk + 1] - 1; g >= s.ChunkFirstGroup[chunk]; --g)
        if (EventGroups.Events[g] != 0)
            weight += EventGroups.Events[g] / s.Work.GroupS0[g];
    s.ChunkWeight[chunk] = weight;
}

// c of the groups that end in the chunk, from the shortest time back: the
// chunks after it, from the last, then its own groups.
void GroupWeights(PassState& s, int chunk, const PassShape& shape)
{
    double weight = 0.0;
    for (int k = shape.Chunks - 1; k > chunk; --k)
        weight += s.ChunkWeight[k];
    for (int g = s.ChunkFirstGroup[chunk + 1] - 1; g >= s.ChunkFirstGroup[chunk]; --g) {
        if (EventGroups.Events[g] != 0)
            weight += EventGroups.Events[g] / s.Work.GroupS0[g];
        s.Work.GroupWeight[g] = weight;
    }
}

// Chunks of equal work, not of equal records: a group with events costs a
// row of the second product as a record does, and where the times are tied
// the long times hold many small groups, the short ones few large ones.
// The cut depends on the records, their groups and p, never on the threads.
void CutIntoChunks(PassState& s, PassShape& shape, int groups, int eventGroups)
{
    const int p = shape.Parameters;
    const double product = p * (p + 1) / 2.0;
    const double groupCost = product / (product + 40.0 * p); // a record's cost is 1
    const double total = shape.Records + groupCost * eventGroups;

    s.ChunkStart[0] = 1;
    int k = 1;
    double before = 0.0; // the cost of the records before group g
    for (int g = 1, a = 1; g <= groups && k < shape.Chunks; a = s.Work.GroupEnd[g] + 1, ++g) {
        const int b = s.Work.GroupEnd[g];
        const double end = before + (b - a + 1) + (EventGroups.Events[g] != 0 ? groupCost : 0.0);
        // Every cut that falls in the group: after the record whose cost reaches it.
        for (double target = total * k / shape.Chunks; target <= end && k < shape.Chunks;
             target = total * k / shape.Chunks) {
            const int i = std::min(b, a - 1 + static_cast<int>(std::ceil(target - before)));
            s.ChunkStart[k] = std::max(i + 1, s.ChunkStart[k - 1] + 1);
            ++k;
        }
        before = end;
    }
    // Never an empty chunk, nor one past the last record.
    shape.Chunks = k;
    while (shape.Chunks > 1 && s.ChunkStart[shape.Chunks - 1] > shape.Records)
        --shape.Chunks;
    s.ChunkStart[shape.Chunks] = shape.Records + 1;

    s.ChunkFirstGroup[0] = 1;
    for (int c = 1; c < shape.Chunks; ++c)
        s.ChunkFirstGroup[c] = static_cast<int>(
            std::lower_bound(s.Work.GroupEnd + 1, s.Work.GroupEnd + groups + 1, s.ChunkStart[c]) - s.Work.GroupEnd);
    s.ChunkFirstGroup[shape.Chunks] = groups + 1;
}

// The sweeps as jobs of the workers, on the pass state given.
void FirstSweepJob(int chunk, void* state)
{
    PassState& s = *static_cast<PassState*>(state);
    FirstSweep(s, chunk, *s.Shape);
}
void GroupRiskSumsJob(int chunk, void* state) { GroupRiskSums(*static_cast<PassState*>(state), chunk); }
void GroupWeightsJob(int chunk, void* state)
{
    PassState& s = *static_cast<PassState*>(state);
    GroupWeights(s, chunk, *s.Shape);
}
void SecondSweepJob(int chunk, void* state)
{
    PassState& s = *static_cast<PassState*>(state);
    SecondSweep(s, chunk, *s.Shape);
}

void InformationRowJob(int n, void* state)
{
    PassState& s = *static_cast<PassState*>(state);
    const int i = s.Shape->Parameters - 1 - n;
    if (s.Unit == Avx512Vectors)
        InformationRowAvx512(s, i);
    else if (s.Unit == Avx2Vectors)
        InformationRowFma(s, i);
    else
        InformationRowPlain(s, i);
}

// The records and groups a pass of the program's records may reach.
struct PassSize {
    int Records, Groups;
};
PassSize ProgramRecords() { return PassSize{std::max<int>(RecordCount, 1), std::max<int>(GroupCount, 1)}; }

std::size_t Aligned(std::size_t bytes) { return (bytes + 63) / 64 * 64; }

// Lays the work area out for records [1..records] and p parameters in a
// block of `bytes` at `block`, or tells the size (block nullptr).
std::size_t LayOutWorkArea(WorkArea& work, char* block, PassSize size, int p)
{
    const int rowFloats = RowFloatsFor(p), triangleRows = TriangleRowsFor(p);
    const std::size_t records = static_cast<std::size_t>(size.Records) + 2;
    const std::size_t groups = static_cast<std::size_t>(size.Groups) + 2;
    std::size_t at = 0;
    const auto take = [&](std::size_t bytes) {
        char* place = block == nullptr ? nullptr : block + at;
        at += Aligned(bytes);
        return place;
    };
    char* rows = take(static_cast<std::size_t>(size.Records) * rowFloats * sizeof(float));
    char* triangles = take(static_cast<std::size_t>(MaxChunks) * triangleRows * Stride * sizeof(double));
    char* risk = take(records * sizeof(double));
    char* recordGroup = take(records * sizeof(int));
    char* s0 = take(groups * sizeof(double));
    char* weight = take(groups * sizeof(double));
    char* logs = take(groups * sizeof(double));
    char* groupEnd = take(groups * sizeof(int));
    if (block != nullptr) {
        work.RecordRoom = size.Records;
        work.GroupRoom = size.Groups;
        work.RowFloats = rowFloats;
        work.TriangleRows = triangleRows;
        work.PassRows = reinterpret_cast<float*>(rows);
        work.ChunkInformation = reinterpret_cast<double*>(triangles);
        work.RecordRisk = reinterpret_cast<double*>(risk);
        work.GroupS0 = reinterpret_cast<double*>(s0);
        work.GroupWeight = reinterpret_cast<double*>(weight);
        work.GroupLog = reinterpret_cast<double*>(logs);
        work.RecordGroup = reinterpret_cast<int*>(recordGroup);
        work.GroupEnd = reinterpret_cast<int*>(groupEnd);
    }
    return at;
}

bool WorkAreaHolds(const WorkArea& work, PassSize size, int p)
{
    return work.Block != nullptr && size.Records <= work.RecordRoom && size.Groups <= work.GroupRoom &&
           work.RowFloats == RowFloatsFor(p) &&
           work.TriangleRows >= TriangleRowsFor(p);
}

std::size_t WorkAreaBytes(PassSize size, int p)
{
    WorkArea layout;
    return LayOutWorkArea(layout, nullptr, size, p);
}

// Makes the state's work area hold a pass over so many records and groups
// at p parameters: as it is, laid out again in its block, or a new block
// taken and its pages touched. False when the memory does not hold it.
bool PrepareWorkArea(PassState& s, PassSize size, int p)
{
    p = std::clamp(p, 1, MaxParameters);
    if (WorkAreaHolds(s.Work, size, p))
        return true;
    // Another layout: the rows kept no longer stand where a pass reads them.
    s.RowTermCount = 0;
    s.KeptRecords = 0;
    const std::size_t bytes = WorkAreaBytes(size, p);
    if (s.Work.Block == nullptr || s.Work.Bytes < bytes) {
        ReleaseBlock(s.Work.Block);
        s.Work = WorkArea{};
        void* block = AllocateTouchedBlock(bytes);
        if (block == nullptr)
            return false;
        s.Work.Block = block;
        s.Work.Bytes = bytes;
    }
    LayOutWorkArea(s.Work, static_cast<char*>(s.Work.Block), size, p);
    return true;
}

// The same for the program's records, where nothing waits on the area yet
// (a fit beside the program's, the area taken ahead at the menu): a new
// block only while the free memory holds it twice, since its pages are
// taken at once.
bool PrepareWithRoomToSpare(PassState& s, int p)
{
    p = std::clamp(p, 1, MaxParameters);
    const PassSize size = ProgramRecords();
    if (WorkAreaHolds(s.Work, size, p))
        return true;
    const std::size_t bytes = WorkAreaBytes(size, p);
    if (s.Work.Bytes < bytes && FreeMemoryBytes() < 2 * static_cast<int64_t>(bytes))
        return false;
    return PrepareWorkArea(s, size, p);
}

// The pass at beta of the model terms [1..termCount] with p parameters,
// the information into `information`, on the state's work area and its
// threads; false, with nothing done, when the work area was not prepared
// for the program's records at p.
bool PassOn(PassState& s, const ModelTerm* terms, int termCount, int p, const double* beta, double* information,
            int cycle, double& logLikelihood, double* score)
{
    if (p < 1) {
        std::fill(information, information + PackedSize + 1, 0.0);
        logLikelihood = 0.0;
        return true;
    }
    if (GroupCount > s.Work.GroupRoom || !WorkAreaHolds(s.Work, PassSize{1, 1}, p))
        return false;
    s.Unit = VectorUnitInUse();
    s.Terms = terms;
    s.TermCount = std::min(termCount, MaxTerms);
    s.Beta = beta;
    s.Information = information;
    std::fill(information, information + PackedSize + 1, 0.0);
    for (int j = 1; j <= p; ++j)
        score[j] = 0.0;

    PassShape shape{p, 0, 0, cycle, false, 1};
    int last = 0, eventCount = 0, groups = 0, eventGroups = 0;
    for (int g = 1; g <= GroupCount; ++g) {
        last += EventGroups.Records[g];
        s.Work.GroupEnd[g] = last;
        if (EventGroups.Events[g] != 0) {
            shape.Records = last;
            groups = g;
            ++eventGroups;
        }
        eventCount += EventGroups.Events[g];
    }
    if (shape.Records == 0) {
        logLikelihood = 0.0;
        return true;
    }
    if (shape.Records > s.Work.RecordRoom)
        return false;
    // With the empty groups at the end of the last risk set.
    while (groups < GroupCount && s.Work.GroupEnd[groups + 1] <= shape.Records)
        ++groups;
    const int termTotal = s.TermCount;
    if (s.KeptRecords == shape.Records && s.KeptRecordsGeneration == RecordsGeneration &&
        s.KeptKeysGeneration == KeyVariablesGeneration)
        while (shape.FirstTerm <= termTotal && shape.FirstTerm <= s.RowTermCount &&
               SameStamp(StampOf(terms[shape.FirstTerm]), s.RowTerms[shape.FirstTerm]))
            ++shape.FirstTerm;
    shape.RowsKept = shape.FirstTerm > termTotal && termTotal == s.RowTermCount && s.KeptParameters == p;
    if (shape.RowsKept)
        shape.Chunks = s.KeptChunks; // and their cut, from the last pass
    else {
        shape.Chunks = std::clamp((shape.Records + SmallestChunk - 1) / SmallestChunk, 1, MaxChunks);
        CutIntoChunks(s, shape, groups, eventGroups);
    }
    const double work = (shape.Records + static_cast<double>(groups)) * p * (p + 1) / 2 + 40.0 * shape.Records * p;
    const bool parallel = work >= ParallelWork;

    // Each sweep hands its chunks to the threads as they ask for them, so a
    // thread that loses its core does less; the sums of the chunks are
    // added in their order, whoever did them. Between the sweeps only the
    // centre runs, on the caller.
    const int team = parallel ? std::min(s.Threads, shape.Chunks) : 1;
    s.Shape = &shape;
    RunOnWorkers(shape.Chunks, team, FirstSweepJob, &s);
    {
        double total0 = 0.0, total1[MaxParameters] = {};
        for (int k = 0; k < shape.Chunks; ++k) {
            total0 += s.ChunkS0[k];
            for (int j = 0; j < p; ++j)
                total1[j] += s.ChunkS1[k][j];
        }
        for (int j = 0; j < p; ++j) {
            s.Centre[j] = total1[j] / total0;
            if (!std::isfinite(s.Centre[j]))
                s.Centre[j] = 0.0;
        }
    }
    RunOnWorkers(shape.Chunks, team, GroupRiskSumsJob, &s);
    RunOnWorkers(shape.Chunks, team, GroupWeightsJob, &s);
    RunOnWorkers(shape.Chunks, team, SecondSweepJob, &s);
    // Each element of I summed over the chunks in their order; the long rows first.
    RunOnWorkers(p, team, InformationRowJob, &s);
    s.Shape = nullptr;

    s.KeptRecords = shape.Records;
    s.KeptRecordsGeneration = RecordsGeneration;
    s.KeptKeysGeneration = KeyVariablesGeneration;
    s.KeptParameters = p;
    s.KeptChunks = shape.Chunks;
    s.RowTermCount = termTotal;
    for (int t = 1; t <= termTotal; ++t)
        s.RowTerms[t] = StampOf(terms[t]);

    // U = sum of x over the events - sum_g d (centred S1 / S0 + centre).
    double likelihood = 0.0;
    double events[MaxParameters] = {}, sums[MaxParameters] = {};
    for (int k = 0; k < shape.Chunks; ++k) {
        likelihood += s.ChunkEventEta[k];
        for (int j = 0; j < p; ++j)
            events[j] += s.ChunkEventScore[k][j];
    }
    for (int k = 0; k < shape.Chunks; ++k) {
        likelihood -= s.ChunkGroupLog[k];
        for (int j = 0; j < p; ++j)
            sums[j] += s.ChunkGroupScore[k][j];
    }
    for (int j = 1; j <= p; ++j)
        score[j] = (events[j - 1] - eventCount * s.Centre[j - 1]) - sums[j - 1];
    logLikelihood = likelihood;
    return true;
}

} // namespace

namespace {

#if defined(RISKFIT_TEST_HOOKS)
int ThreadsOverride = 0;
#endif

int ChooseThreads()
{
#if defined(RISKFIT_TEST_HOOKS)
    if (ThreadsOverride > 0)
        return PrepareWorkers(ThreadsOverride);
#endif
    if (const int fixed = FixedThreads(); fixed > 0)
        return PrepareWorkers(fixed);
    return PrepareWorkers(std::min(ThreadLimit(), FreeCores()));
}

} // namespace

void PrepareFitThreads()
{
    ProgramPass.Threads = ChooseThreads();
}

int PrepareSideBySideThreads()
{
    return ChooseThreads();
}

#if defined(RISKFIT_TEST_HOOKS)
void SetPassThreads(int threads)
{
    ThreadsOverride = threads;
    ProgramPass.Threads = threads > 0 ? PrepareWorkers(threads) : 1;
}

void ReleaseFitWorkArea()
{
    ReleaseBlock(ProgramPass.Work.Block);
    ProgramPass.Work = WorkArea{};
    ProgramPass.RowTermCount = 0;
    ProgramPass.KeptRecords = 0;
}
#endif

struct SeparateFit {
    PassState Pass; // on one thread
    ModelTerm Terms[MaxTerms + 1];
    int TermCount = 0;
    int Parameters = 0;
    double Coefficients[MaxParameters + 1];
    double Information[PackedSize + 1];
    double Score[MaxParameters + 1];
    double AcceptedCoefficients[MaxParameters + 1];
    double AcceptedStep[MaxParameters + 1];
    double AcceptedInverse[PackedSize + 1];
    double InitialLogLikelihood = 0.0;
};

namespace {

void SeparatePass(void* context, int cycle, double& logLikelihood, double* score)
{
    SeparateFit& fit = *static_cast<SeparateFit*>(context);
    // Prepared for the step by PrepareSeparateFit; a state that was not
    // fails the fit rather than run past its work area.
    if (!PassOn(fit.Pass, fit.Terms, fit.TermCount, fit.Parameters, fit.Coefficients, fit.Information, cycle,
                logLikelihood, score)) {
        logLikelihood = std::nan("");
        return;
    }
    MarkOverflow(fit.Parameters, logLikelihood, score, fit.Information);
}

} // namespace

SeparateFit* NewSeparateFit()
{
    void* block = AllocateBlock(sizeof(SeparateFit));
    if (block == nullptr)
        return nullptr;
    return new (block) SeparateFit{};
}

std::size_t SeparateFitBytes(int parameters)
{
    return WorkAreaBytes(ProgramRecords(), std::clamp(parameters, 1, MaxParameters));
}

bool PrepareSeparateFit(SeparateFit* fit, int parameters)
{
    return PrepareWithRoomToSpare(fit->Pass, parameters);
}

void FreeSeparateFit(SeparateFit* fit)
{
    if (fit == nullptr)
        return;
    ReleaseBlock(fit->Pass.Work.Block);
    ReleaseBlock(fit);
}

void FitSeparately(SeparateFit* fit, const ModelTerm* terms, int termCount, int16_t& cycles, bool& failed,
                   double& logLikelihood)
{
    fit->TermCount = std::min(termCount, MaxTerms);
    std::copy(terms + 1, terms + fit->TermCount + 1, fit->Terms + 1);
    fit->Parameters = std::min(ParameterCountOf(fit->Terms, fit->TermCount), MaxParameters);
    const NewtonArrays arrays{fit->Parameters, fit->Coefficients, fit->Information, fit->Score,
                              fit->AcceptedCoefficients, fit->AcceptedStep, fit->AcceptedInverse,
                              &fit->InitialLogLikelihood, SeparatePass, fit};
    int16_t code = 0;
    double scoreStatistic = 0.0;
    NewtonCycles(arrays, cycles, code, logLikelihood, scoreStatistic, nullptr);
    failed = code != 0;
}

double SeparateInitialLogLikelihood(const SeparateFit* fit)
{
    return fit->InitialLogLikelihood;
}

void TakeSeparateFit(const SeparateFit* fit)
{
    std::copy(fit->Coefficients, fit->Coefficients + MaxParameters + 1, Coefficients);
    std::copy(fit->Information, fit->Information + PackedSize + 1, InformationMatrix);
    InitialLogLikelihood = fit->InitialLogLikelihood;
}

void PrepareFitWorkAreaAhead()
{
    // The current model's parameters, else those of a model of every
    // variable but the time and the status: most models need no more.
    int p = ParameterLayout.ParameterCount;
    if (TermTable.TermCount == 0 || p < 1)
        p = VariableCount - 2;
    if (RecordCount >= 1 && p >= 1)
        PrepareWithRoomToSpare(ProgramPass, p);
}

void PrepareFitWorkArea()
{
    if (!PrepareWorkArea(ProgramPass, ProgramRecords(), ParameterLayout.ParameterCount))
        MemoryFailureReport();
}

void BlockedLikelihoodPass(int cycle, double& logLikelihood, double* score)
{
    const int p = ParameterLayout.ParameterCount;
    // Without room for the work area, the step-by-step pass, which needs none.
    if (!PrepareWorkArea(ProgramPass, ProgramRecords(), p) ||
        !PassOn(ProgramPass, TermTable.Terms, TermTable.TermCount, p, Coefficients, InformationMatrix, cycle,
                logLikelihood, score))
        ReferenceLikelihoodPass(cycle, logLikelihood, score);
}

#else

// The coprocessor build's pass runs on one thread and needs no work area.
void PrepareFitThreads() {}
void PrepareFitWorkArea() {}
void PrepareFitWorkAreaAhead() {}
#if defined(RISKFIT_TEST_HOOKS)
void SetPassThreads(int) {}
void ReleaseFitWorkArea() {}
#endif

#endif
