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

#include "data/data_set.h"
#include "estimation/fit_state.h"
#include "model/model_terms.h"
#include "platform/platform.h"
#include "ui/program_parameters.h"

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

// The pass's work area, taken from the heap on the first pass (the program
// starts without it) and kept.
struct WorkArea {
    // Per record [1..RecordCount]: its risk (0 for a record in no risk set)
    // and its group; per group [1..GroupCount]: its last record, S0 and c.
    double RecordRisk[MaxRecords + 1];
    int RecordGroup[MaxRecords + 1];
    int GroupEnd[MaxRecords + 1];
    double GroupS0[MaxRecords + 1];
    double GroupWeight[MaxRecords + 1];
    // Per chunk, its part of the information (lower triangle, row-major,
    // rows of Stride).
    double ChunkInformation[MaxChunks][Stride * Stride];
    // The design rows, built in runs of at most 70 by the first sweep and
    // read again by the second: [i - 1] is record i.
    float PassRows[MaxRecords][MaxParameters];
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
    WorkArea* Work = nullptr;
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

    // The threads of its passes.
    int Threads = 1;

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

void RankUpdatePlain(const double* rows, int count, int p, double alpha, double* triangle)
{
    RankUpdateTiles(rows, count, p, alpha, triangle);
}

void RankUpdate(const double* rows, int count, int p, double alpha, double* triangle)
{
    if (count > 0)
        (VectorUnitHasFma() ? RankUpdateFma : RankUpdatePlain)(rows, count, p, alpha, triangle);
}

inline __attribute__((always_inline)) void FirstSweepBody(PassState& s, int chunk, const PassShape& shape)
{
    const int p = shape.Parameters;
    const double riskFloor = ProgramParameters.RiskFloor;
    const double* beta = s.Beta;
    const int first = s.ChunkStart[chunk];
    const int last = s.ChunkStart[chunk + 1] - 1;
    double eventEta = 0.0;
    double eventScore[MaxParameters] = {};
    double s0 = 0.0;
    double s1[MaxParameters] = {};

    for (int runFirst = first; runFirst <= last; runFirst += DesignRows) {
        const int runLast = std::min(runFirst + DesignRows - 1, last);
        if (shape.FirstTerm <= s.TermCount)
            BuildTermColumnsInto(s.Terms, s.TermCount, runFirst, runLast, s.Work->PassRows + (runFirst - 1),
                                 shape.FirstTerm);
        for (int i = runFirst; i <= runLast; ++i) {
            if (EventGroups.Events[s.Work->RecordGroup[i]] == 0) {
                s.Work->RecordRisk[i] = 0.0;
                continue;
            }
            const float* __restrict x = s.Work->PassRows[i - 1];
            // Eight sums side by side: one running sum would wait for every add.
            double part[8] = {};
            int j = 0;
            for (; j + 8 <= p; j += 8)
                for (int k = 0; k < 8; ++k)
                    part[k] += beta[j + k + 1] * x[j + k];
            for (; j < p; ++j)
                part[0] += beta[j + 1] * x[j];
            const double eta = ((part[0] + part[4]) + (part[1] + part[5])) + ((part[2] + part[6]) + (part[3] + part[7]));
            double w = 1.0;
            if (eta != 0.0) {
                w = std::exp(eta);
                if (w <= 0.0) // underflow; a NaN stays NaN
                    w = riskFloor;
            }
            s.Work->RecordRisk[i] = w;
            if (EventFlags[i] != 0) {
                eventEta += eta;
                if (!shape.RowsKept)
                    for (int k = 0; k < p; ++k)
                        eventScore[k] += x[k];
            }
            s0 += w;
            for (int k = 0; k < p; ++k)
                s1[k] += x[k] * w;
        }
    }
    s.ChunkEventEta[chunk] = shape.Cycle >= 2 ? eventEta : 0.0;
    // With the rows, the chunk's event sums of x are those of the fit's last pass.
    if (!shape.RowsKept)
        std::copy(eventScore, eventScore + p, s.ChunkEventScore[chunk]);
    s.ChunkS0[chunk] = s0;
    std::copy(s1, s1 + p, s.ChunkS1[chunk]);
}

inline __attribute__((always_inline)) void SecondSweepBody(PassState& s, int chunk, const PassShape& shape)
{
    const int p = shape.Parameters;
    const int first = s.ChunkStart[chunk];
    const int last = s.ChunkStart[chunk + 1] - 1;
    double records[ProductRows * RowStride]; // sqrt(w c) (x - centre)
    double groups[ProductRows * RowStride];  // sqrt(d) S1 / S0
    // The tiles read no further than the next whole tile of columns.
    const int padded = std::min(Stride, (p + TileColumns - 1) / TileColumns * TileColumns);
    for (int r = 0; r < ProductRows; ++r)
        for (int j = p; j < padded; ++j)
            records[r * RowStride + j] = groups[r * RowStride + j] = 0.0;
    int recordRows = 0, groupRows = 0;
    double* information = s.Work->ChunkInformation[chunk];
    // Only what the tiles reach: whole strips of four rows, whole tiles of columns.
    for (int i = 0; i < (p + TileRows - 1) / TileRows * TileRows; ++i)
        std::fill(information + i * Stride, information + i * Stride + padded, 0.0);

    // The centred S1 of the records before the chunk, from the chunks before
    // it in order.
    double s1[MaxParameters] = {};
    for (int k = 0; k < chunk; ++k)
        for (int j = 0; j < p; ++j)
            s1[j] += s.ChunkS1[k][j] - s.Centre[j] * s.ChunkS0[k];
    double groupScore[MaxParameters] = {};
    double groupLog = 0.0;

    {
        for (int i = first; i <= last; ++i) {
            const int g = s.Work->RecordGroup[i];
            const int d = EventGroups.Events[g];
            if (d == 0)
                continue;
            const float* __restrict x = s.Work->PassRows[i - 1];
            const double* __restrict centre = s.Centre;
            const double w = s.Work->RecordRisk[i];
            const double root = std::sqrt(w * s.Work->GroupWeight[g]);
            double* __restrict out = records + recordRows * RowStride;
            for (int j = 0; j < p; ++j) {
                const double centred = x[j] - centre[j];
                s1[j] += w * centred;
                out[j] = root * centred;
            }
            if (++recordRows == ProductRows) {
                RankUpdate(records, recordRows, p, 1.0, information);
                recordRows = 0;
            }
            if (i == s.Work->GroupEnd[g]) {
                groupLog += d * std::log(s.Work->GroupS0[g]);
                const double inverse = 1.0 / s.Work->GroupS0[g];
                const double scale = std::sqrt(static_cast<double>(d)) * inverse;
                double* __restrict row = groups + groupRows * RowStride;
                for (int j = 0; j < p; ++j) {
                    groupScore[j] += d * (s1[j] * inverse);
                    row[j] = scale * s1[j];
                }
                if (++groupRows == ProductRows) {
                    RankUpdate(groups, groupRows, p, -1.0, information);
                    groupRows = 0;
                }
            }
        }
    }
    RankUpdate(records, recordRows, p, 1.0, information);
    RankUpdate(groups, groupRows, p, -1.0, information);
    std::copy(groupScore, groupScore + p, s.ChunkGroupScore[chunk]);
    s.ChunkGroupLog[chunk] = groupLog;
}

// The sweeps with the processor's vector unit where it has AVX2 and FMA.
__attribute__((target("avx2,fma"))) void FirstSweepFma(PassState& s, int chunk, const PassShape& shape)
{
    FirstSweepBody(s, chunk, shape);
}
__attribute__((target("avx2,fma"))) void SecondSweepFma(PassState& s, int chunk, const PassShape& shape)
{
    SecondSweepBody(s, chunk, shape);
}
void FirstSweepPlain(PassState& s, int chunk, const PassShape& shape) { FirstSweepBody(s, chunk, shape); }
void SecondSweepPlain(PassState& s, int chunk, const PassShape& shape) { SecondSweepBody(s, chunk, shape); }


void FirstSweep(PassState& s, int chunk, const PassShape& shape)
{
    // The group of each record, from the group ends (a fit's records keep theirs).
    const int first = s.ChunkStart[chunk];
    const int last = shape.RowsKept ? first - 1 : s.ChunkStart[chunk + 1] - 1;
    for (int i = first, g = s.ChunkFirstGroup[chunk]; i <= last; ++i) {
        while (s.Work->GroupEnd[g] < i)
            ++g;
        s.Work->RecordGroup[i] = g;
    }
    (VectorUnitHasFma() ? FirstSweepFma : FirstSweepPlain)(s, chunk, shape);
}
void SecondSweep(PassState& s, int chunk, const PassShape& shape)
{
    (VectorUnitHasFma() ? SecondSweepFma : SecondSweepPlain)(s, chunk, shape);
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
        for (; i <= s.Work->GroupEnd[g]; ++i)
            s0 += s.Work->RecordRisk[i];
        s.Work->GroupS0[g] = s0;
    }
    for (int g = s.ChunkFirstGroup[chunk + 1] - 1; g >= s.ChunkFirstGroup[chunk]; --g)
        if (EventGroups.Events[g] != 0)
            weight += EventGroups.Events[g] / s.Work->GroupS0[g];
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
            weight += EventGroups.Events[g] / s.Work->GroupS0[g];
        s.Work->GroupWeight[g] = weight;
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
    for (int g = 1, a = 1; g <= groups && k < shape.Chunks; a = s.Work->GroupEnd[g] + 1, ++g) {
        const int b = s.Work->GroupEnd[g];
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
            std::lower_bound(s.Work->GroupEnd + 1, s.Work->GroupEnd + groups + 1, s.ChunkStart[c]) - s.Work->GroupEnd);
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
    double sums[Stride] = {};
    for (int k = 0; k < s.Shape->Chunks; ++k) {
        const double* row = s.Work->ChunkInformation[k] + i * Stride;
        for (int j = 0; j <= i; ++j)
            sums[j] += row[j];
    }
    std::copy(sums, sums + i + 1, s.Information + PackedIndex(i + 1, 1));
}

// The pass at beta of the model terms [1..termCount] with p parameters,
// the information into `information`, on the state's work area (which
// must be there) and its threads.
void PassOn(PassState& s, const ModelTerm* terms, int termCount, int p, const double* beta, double* information,
            int cycle, double& logLikelihood, double* score)
{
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
        s.Work->GroupEnd[g] = last;
        if (EventGroups.Events[g] != 0) {
            shape.Records = last;
            groups = g;
            ++eventGroups;
        }
        eventCount += EventGroups.Events[g];
    }
    if (shape.Records == 0 || p < 1) {
        logLikelihood = 0.0;
        return;
    }
    // With the empty groups at the end of the last risk set.
    while (groups < GroupCount && s.Work->GroupEnd[groups + 1] <= shape.Records)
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
    PassOn(fit.Pass, fit.Terms, fit.TermCount, fit.Parameters, fit.Coefficients, fit.Information, cycle,
           logLikelihood, score);
    MarkOverflow(fit.Parameters, logLikelihood, score, fit.Information);
}

} // namespace

SeparateFit* NewSeparateFit()
{
    void* block = AllocateBlock(sizeof(SeparateFit));
    if (block == nullptr)
        return nullptr;
    SeparateFit* fit = new (block) SeparateFit{};
    fit->Pass.Work = static_cast<WorkArea*>(AllocateBlock(sizeof(WorkArea)));
    if (fit->Pass.Work == nullptr) {
        ReleaseBlock(block);
        return nullptr;
    }
    return fit;
}

void FreeSeparateFit(SeparateFit* fit)
{
    if (fit == nullptr)
        return;
    ReleaseBlock(fit->Pass.Work);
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

void BlockedLikelihoodPass(int cycle, double& logLikelihood, double* score)
{
    // Without room for the work area, the step-by-step pass, which needs none.
    if (ProgramPass.Work == nullptr)
        ProgramPass.Work = static_cast<WorkArea*>(AllocateBlock(sizeof(WorkArea)));
    if (ProgramPass.Work == nullptr) {
        ReferenceLikelihoodPass(cycle, logLikelihood, score);
        return;
    }
    PassOn(ProgramPass, TermTable.Terms, TermTable.TermCount, ParameterLayout.ParameterCount, Coefficients,
           InformationMatrix, cycle, logLikelihood, score);
}

#else

// The coprocessor build's pass runs on one thread.
void PrepareFitThreads() {}
#if defined(RISKFIT_TEST_HOOKS)
void SetPassThreads(int) {}
#endif

#endif
