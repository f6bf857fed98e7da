// The sweeps of the blocked pass on vectors of N doubles, templates that
// each unit's kernel file (pass_kernels_*.cpp) instantiates with its own
// vectors, its vector exp, ln and square root (Math) and its rank-k update
// (Rank, pass_rank_update.h), all compiled for that unit.
//
// Everything here is in a nameless namespace, and the sweeps call no
// library template: each kernel file's copy is its own, and none compiled
// for one unit can stand in for another's at link time.
#pragma once

#if !defined(RISKFIT_COPROCESSOR)

#include <cmath>
#include <cstddef>
#include <cstring>

#include "console/program_parameters.h"
#include "data/data_set.h"
#include "estimation/pass_rank_update.h"
#include "estimation/pass_state.h"

namespace {

template <class T> inline __attribute__((always_inline)) void CopyValues(const T* from, const T* end, T* to)
{
    while (from != end)
        *to++ = *from++;
}
template <class T> inline __attribute__((always_inline)) void FillValues(T* to, T* end, T value)
{
    while (to != end)
        *to++ = value;
}
inline __attribute__((always_inline)) int Smaller(int a, int b) { return a < b ? a : b; }

// The rows and columns of the product rows that the rank updates reach:
// whole tiles of 12 or of 16 columns.
inline __attribute__((always_inline)) int ColumnsReached(int p)
{
    const int twelves = (p + 11) / 12 * 12, sixteens = (p + 15) / 16 * 16;
    const int tiles = twelves > sixteens ? twelves : sixteens;
    return tiles < Stride ? tiles : Stride;
}

// The scales of the rank updates' sums: the records' are added, the groups' taken off.
constexpr double PlusOne = 1.0, MinusOne = -1.0;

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

// The sums of lanes of N vectors at once, sums[r] = SumOfLanes(v[r]): the
// same additions in the same order, lane by lane, the vectors' lanes
// brought together by shuffles instead of one record at a time.
template <class V> inline __attribute__((always_inline)) void SumsOfLanes(const V* v, double* sums)
{
    if constexpr (sizeof(V) == 64) {
        // ((v0 + v4) + (v1 + v5)) + ((v2 + v6) + (v3 + v7)): first a_k = v_k + v_k+4 ...
        V a[4], b[2];
        for (int m = 0; m < 4; ++m)
            a[m] = __builtin_shufflevector(v[2 * m], v[2 * m + 1], 0, 1, 2, 3, 8, 9, 10, 11) +
                   __builtin_shufflevector(v[2 * m], v[2 * m + 1], 4, 5, 6, 7, 12, 13, 14, 15);
        // ... then a0 + a1 and a2 + a3 ...
        for (int q = 0; q < 2; ++q)
            b[q] = __builtin_shufflevector(a[2 * q], a[2 * q + 1], 0, 8, 2, 10, 4, 12, 6, 14) +
                   __builtin_shufflevector(a[2 * q], a[2 * q + 1], 1, 9, 3, 11, 5, 13, 7, 15);
        // ... and their sum, the records back in order.
        StoreLanes(sums, __builtin_shufflevector(b[0], b[1], 0, 4, 1, 5, 8, 12, 9, 13) +
                             __builtin_shufflevector(b[0], b[1], 2, 6, 3, 7, 10, 14, 11, 15));
    } else if constexpr (sizeof(V) == 32) {
        // (v0 + v2) + (v1 + v3)
        V a[2];
        for (int m = 0; m < 2; ++m)
            a[m] = __builtin_shufflevector(v[2 * m], v[2 * m + 1], 0, 1, 4, 5) +
                   __builtin_shufflevector(v[2 * m], v[2 * m + 1], 2, 3, 6, 7);
        StoreLanes(sums, __builtin_shufflevector(a[0], a[1], 0, 2, 4, 6) +
                             __builtin_shufflevector(a[0], a[1], 1, 3, 5, 7));
    } else {
        StoreLanes(sums, __builtin_shufflevector(v[0], v[1], 0, 2) + __builtin_shufflevector(v[0], v[1], 1, 3));
    }
}

// The design rows of records first..last (one run) from shape.FirstTerm
// on, and zeros past p in each row's last 8 floats (their bits masked, the
// values below p kept as built).
inline __attribute__((always_inline)) void BuildRunRows(PassState& s, int first, int last, float* rows,
                                                        const PassShape& shape)
{
    typedef int EightMasks __attribute__((vector_size(32)));
    const int rowFloats = s.Work.RowFloats, p = shape.Parameters;
    const int tailStart = rowFloats - 8;
    const EightMasks tailMask = EightMasks{tailStart,     tailStart + 1, tailStart + 2, tailStart + 3,
                                           tailStart + 4, tailStart + 5, tailStart + 6, tailStart + 7} < p;
    BuildPassColumns(s, first, last, rows, rowFloats, shape.FirstTerm);
    for (int r = 0; r < last - first + 1; ++r) {
        float* tail = rows + (r + 1) * rowFloats - 8;
        StoreLanes(tail, LoadLanes<EightMasks>(tail) & tailMask);
    }
}

// The centred S1 of the records before the chunk, from the chunks before
// it in order, and the centre, in vectors of N.
template <class Doubles>
inline __attribute__((always_inline)) void CentredSumsBefore(const PassState& s, int chunk, int p, int blocks,
                                                             Doubles* s1, Doubles* centre)
{
    constexpr int N = sizeof(Doubles) / sizeof(double);
    alignas(64) double before[Stride] = {}, middle[Stride] = {};
    for (int k = 0; k < chunk; ++k)
        for (int j = 0; j < p; ++j)
            before[j] += s.ChunkS1[k][j] - s.Centre[j] * s.ChunkS0[k];
    CopyValues(s.Centre, s.Centre + p, middle);
    for (int k = 0; k < blocks; ++k) {
        s1[k] = LoadLanes<Doubles>(before + k * N);
        centre[k] = LoadLanes<Doubles>(middle + k * N);
    }
}

// sqrt(w c) of the run's records, zeros up to the last vector of N.
template <int N, class Math>
inline __attribute__((always_inline)) void RootsOfRun(const WorkArea& work, int first, int count, double* roots)
{
    for (int r = 0; r < count; ++r)
        roots[r] = work.RecordRisk[first + r] * work.GroupWeight[work.RecordGroup[first + r]];
    for (int r = count; r < (count + N - 1) / N * N; ++r)
        roots[r] = 0.0;
    for (int r = 0; r < count; r += N)
        Math::Sqrt(roots + r);
}

// Blocks: the vectors of N a row takes, fixed at compile time for the
// narrow models (their sums then stay in registers), 0 for as many as p needs.
template <int N, class Math, class Rank, int Blocks>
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
        CopyValues(s.Beta + 1, s.Beta + p + 1, padded);
        for (int k = 0; k < blocks; ++k)
            beta[k] = LoadLanes<Doubles>(padded + k * N);
    }
    Doubles eventScore[MaxBlocks] = {}, s1[MaxBlocks] = {};
    double eventEta = 0.0;
    double s0 = 0.0;
    alignas(64) double eta[RunSlots];
    alignas(64) double risk[RunSlots];

    for (int runFirst = first; runFirst <= last; runFirst += DesignRows) {
        const int runLast = Smaller(runFirst + DesignRows - 1, last);
        const int count = runLast - runFirst + 1;
        float* const rows = work.PassRows + static_cast<std::size_t>(runFirst - 1) * rowFloats;
        if (shape.FirstTerm <= s.TermCount)
            BuildRunRows(s, runFirst, runLast, rows, shape);
        // eta of N records at a time; the rows past the run's end give sums
        // that no record takes.
        for (int r = 0; r < count; r += N) {
            Doubles sums[N];
            for (int n = 0; n < N; ++n) {
                const float* x = rows + (r + n < count ? r + n : r) * rowFloats;
                Doubles sum = {};
                for (int k = 0; k < blocks; ++k)
                    sum += __builtin_convertvector(LoadLanes<Floats>(x + k * N), Doubles) * beta[k];
                sums[n] = sum;
            }
            SumsOfLanes(sums, eta + r);
        }
        for (int r = count; r < (count + N - 1) / N * N; ++r)
            eta[r] = 0.0;
        CopyValues(eta, eta + (count + N - 1) / N * N, risk);
        for (int r = 0; r < count; r += N) {
            const Doubles e = LoadLanes<Doubles>(eta + r);
            // At zero coefficients (a fit's first pass) every risk is 1
            // without an exp.
            bool zeros = true;
            for (int k = 0; k < N; ++k)
                zeros = zeros && e[k] == 0.0;
            if (zeros) {
                StoreLanes(risk + r, one);
                continue;
            }
            Math::Exp(risk + r);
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
        CopyValues(sums, sums + p, s.ChunkEventScore[chunk]);
    }
    s.ChunkS0[chunk] = s0;
    for (int k = 0; k < blocks; ++k)
        StoreLanes(sums + k * N, s1[k]);
    CopyValues(sums, sums + p, s.ChunkS1[chunk]);
}

// The first sweep at zero coefficients for the columns from
// shape.FirstNewColumn on: their rows built, every risk 1 (0 out of the risk
// sets), and their sums of x over the records and over the events. At a
// risk of 1, x w (or its multiply-add) is x itself, so the plain sums give
// the bits of the whole sweep's.
template <int N, class Math, class Rank, bool OneColumn>
inline __attribute__((always_inline)) void NewColumnsFirstSweepBody(PassState& s, int chunk, const PassShape& shape)
{
    WorkArea& work = s.Work;
    const int p = shape.Parameters, from = shape.FirstNewColumn;
    const int rowFloats = work.RowFloats;
    const int first = s.ChunkStart[chunk];
    const int last = s.ChunkStart[chunk + 1] - 1;
    double s1[MaxParameters] = {}, events[MaxParameters] = {};
    double s1One = 0.0, eventsOne = 0.0; // the one new column's, kept in registers
    for (int runFirst = first; runFirst <= last; runFirst += DesignRows) {
        const int runLast = Smaller(runFirst + DesignRows - 1, last);
        const int count = runLast - runFirst + 1;
        float* const rows = work.PassRows + static_cast<std::size_t>(runFirst - 1) * rowFloats;
        if (shape.FirstTerm <= s.TermCount)
            BuildRunRows(s, runFirst, runLast, rows, shape);
        for (int r = 0; r < count; ++r) {
            const int i = runFirst + r;
            if (EventGroups.Events[work.RecordGroup[i]] == 0) {
                work.RecordRisk[i] = 0.0;
                continue;
            }
            work.RecordRisk[i] = 1.0;
            const float* x = rows + r * rowFloats;
            if constexpr (OneColumn) {
                const double value = x[from];
                s1One += value;
                if (EventFlags[i] != 0)
                    eventsOne += value;
            } else {
                for (int j = from; j < p; ++j)
                    s1[j] += static_cast<double>(x[j]);
                if (EventFlags[i] != 0)
                    for (int j = from; j < p; ++j)
                        events[j] += static_cast<double>(x[j]);
            }
        }
    }
    if constexpr (OneColumn) {
        s1[from] = s1One;
        events[from] = eventsOne;
    }
    s.ChunkEventEta[chunk] = 0.0;
    CopyValues(s1 + from, s1 + p, s.ChunkS1[chunk] + from);
    CopyValues(events + from, events + p, s.ChunkEventScore[chunk] + from);
}

// ln S0 of the groups first..last into GroupLog.
template <int N, class Math> inline __attribute__((always_inline)) void GroupLogs(WorkArea& work, int first, int last)
{
    int g = first;
    for (; g + N - 1 <= last; g += N) {
        CopyValues(work.GroupS0 + g, work.GroupS0 + g + N, work.GroupLog + g);
        Math::Log(work.GroupLog + g);
    }
    if (g <= last) {
        double tail[N];
        for (int k = 0; k < N; ++k)
            tail[k] = g + k <= last ? work.GroupS0[g + k] : 1.0;
        Math::Log(tail);
        CopyValues(tail, tail + (last - g + 1), work.GroupLog + g);
    }
}

// The second sweep's walk over a chunk's records: each record in a risk
// set has its row sqrt(w c) (x - centre) written at recordRow() and then
// recordDone(); at the last record of a group with events, the group's row
// sqrt(d) S1 / S0 at groupRow() and then groupDone(g, d). The centred S1
// and the group terms of U go along.
template <int N, class Math, int Blocks, class RecordRow, class RecordDone, class GroupRow, class GroupDone>
inline __attribute__((always_inline)) void WalkSecondSweep(PassState& s, int chunk, const PassShape& shape,
                                                           RecordRow recordRow, RecordDone recordDone,
                                                           GroupRow groupRow, GroupDone groupDone)
{
    typedef typename Lanes<N>::Doubles Doubles;
    typedef typename Lanes<N>::Floats Floats;
    constexpr int MaxBlocks = Stride / N;
    const WorkArea& work = s.Work;
    const int p = shape.Parameters;
    const int blocks = Blocks > 0 ? Blocks : (p + N - 1) / N;
    const int rowFloats = work.RowFloats;
    const int first = s.ChunkStart[chunk];
    const int last = s.ChunkStart[chunk + 1] - 1;
    Doubles s1[MaxBlocks], centre[MaxBlocks];
    CentredSumsBefore(s, chunk, p, blocks, s1, centre);
    Doubles groupScore[MaxBlocks] = {};

    alignas(64) double roots[RunSlots];
    for (int runFirst = first; runFirst <= last; runFirst += DesignRows) {
        const int runLast = Smaller(runFirst + DesignRows - 1, last);
        const int count = runLast - runFirst + 1;
        RootsOfRun<N, Math>(work, runFirst, count, roots);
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
            double* out = recordRow();
            for (int k = 0; k < blocks; ++k) {
                const Doubles centred = __builtin_convertvector(LoadLanes<Floats>(x + k * N), Doubles) - centre[k];
                s1[k] += w * centred;
                StoreLanes(out + k * N, root * centred);
            }
            recordDone();
            if (i == work.GroupEnd[g]) {
                const double inverse = 1.0 / work.GroupS0[g];
                const Doubles events = Doubles{} + static_cast<double>(d);
                const Doubles scale = Doubles{} + std::sqrt(static_cast<double>(d)) * inverse;
                const Doubles inverses = Doubles{} + inverse;
                double* row = groupRow();
                for (int k = 0; k < blocks; ++k) {
                    groupScore[k] += events * (s1[k] * inverses);
                    StoreLanes(row + k * N, scale * s1[k]);
                }
                groupDone(g, d);
            }
        }
    }
    alignas(64) double sums[Stride];
    for (int k = 0; k < blocks; ++k)
        StoreLanes(sums + k * N, groupScore[k]);
    CopyValues(sums, sums + p, s.ChunkGroupScore[chunk]);
}

template <int N, class Math, class Rank, int Blocks>
inline __attribute__((always_inline)) void SecondSweepBody(PassState& s, int chunk, const PassShape& shape)
{
    typedef typename Lanes<N>::Doubles Doubles;
    WorkArea& work = s.Work;
    const int p = shape.Parameters;
    const int blocks = Blocks > 0 ? Blocks : (p + N - 1) / N;
    alignas(64) double records[ProductRows * RowStride]; // sqrt(w c) (x - centre)
    alignas(64) double groups[ProductRows * RowStride];  // sqrt(d) S1 / S0
    // The kernels read no further than the next whole tile of columns.
    // Whole vectors of zeros (a row has room for them: padded <= Stride <
    // RowStride), not a loop the compiler turns into a string store per row.
    const int padded = ColumnsReached(p);
    const int zeroVectors = (padded + N - 1) / N;
    const Doubles zero = {};
    for (int r = 0; r < ProductRows; ++r)
        for (int k = blocks; k < zeroVectors; ++k) {
            StoreLanes(records + r * RowStride + k * N, zero);
            StoreLanes(groups + r * RowStride + k * N, zero);
        }
    int recordRows = 0, groupRows = 0;
    double* information = work.ChunkInformation + static_cast<std::size_t>(chunk) * work.TriangleRows * Stride;
    for (int i = 0; i < work.TriangleRows; ++i)
        for (int k = 0; k < zeroVectors; ++k)
            StoreLanes(information + i * Stride + k * N, zero);
    double groupLog = 0.0;
    GroupLogs<N, Math>(work, s.ChunkFirstGroup[chunk], s.ChunkFirstGroup[chunk + 1] - 1);

    WalkSecondSweep<N, Math, Blocks>(
        s, chunk, shape, [&] { return records + recordRows * RowStride; },
        [&] {
            if (++recordRows == ProductRows) {
                RankUpdate<Rank>(records, recordRows, p, 1.0, information);
                recordRows = 0;
            }
        },
        [&] { return groups + groupRows * RowStride; },
        [&](int g, int d) {
            groupLog += d * work.GroupLog[g];
            if (++groupRows == ProductRows) {
                RankUpdate<Rank>(groups, groupRows, p, -1.0, information);
                groupRows = 0;
            }
        });
    RankUpdate<Rank>(records, recordRows, p, 1.0, information);
    RankUpdate<Rank>(groups, groupRows, p, -1.0, information);
    s.ChunkGroupLog[chunk] = groupLog;
}

// The second sweep at zero coefficients for the rows of the information
// from shape.FirstNewColumn on: the records' and the groups' rows formed as
// the whole sweep forms them, and of each product only those rows, every
// element summed over the same rows in the same order with the unit's
// multiply-add and added to the chunk's triangle at the same points as the
// rank updates add theirs. The group terms of U as the whole sweep; the
// group terms of L are the base's.
template <int N, class Math, class Rank, int Blocks, bool OneRow>
inline __attribute__((always_inline)) void NewColumnsSecondSweepBody(PassState& s, int chunk, const PassShape& shape)
{
    typedef typename Rank::Vector Vector;
    constexpr int L = Rank::Lanes;
    WorkArea& work = s.Work;
    const int p = shape.Parameters, from = shape.FirstNewColumn;
    // One record's or group's row, zero past its blocks up to whole vectors of the unit.
    alignas(64) double record[Stride + 8] = {}, group[Stride + 8] = {};
    const Vector plus = Rank::Broadcast(&PlusOne), minus = Rank::Broadcast(&MinusOne);
    // Row i's sums of the products over the rows of the block running:
    // vectors 0..i / L of columns. One new row of a fixed count of vectors
    // has its sums in registers.
    constexpr int RowVectors = OneRow && Blocks > 0 && N == L ? Blocks : 0;
    constexpr int SumRows = RowVectors > 0 ? 1 : MaxParameters;
    constexpr int SumVectors = RowVectors > 0 ? RowVectors : Stride / L;
    Vector recordSums[SumRows][SumVectors], groupSums[SumRows][SumVectors];
    const int newRows = p - from;
    // The vectors of new row a: p - 1 < RowVectors L for the last row.
    const auto vectorsOf = [&](int a) { return RowVectors > 0 ? RowVectors : (from + a) / L + 1; };
    for (int a = 0; a < newRows; ++a)
        for (int v = 0; v < vectorsOf(a); ++v)
            recordSums[a][v] = groupSums[a][v] = Rank::Zero();
    int recordRows = 0, groupRows = 0;
    double* information = work.ChunkInformation + static_cast<std::size_t>(chunk) * work.TriangleRows * Stride;
    for (int i = from; i < p; ++i)
        FillValues(information + i * Stride, information + (i + 1) * Stride, 0.0);
    const auto addRow = [&](Vector(*sums)[SumVectors], const double* row) {
        for (int a = 0; a < newRows; ++a) {
            const Vector y = Rank::Broadcast(row + from + a);
            for (int v = 0; v < vectorsOf(a); ++v)
                sums[a][v] = Rank::MultiplyAdd(y, Rank::Load(row + v * L), sums[a][v]);
        }
    };
    const auto addSums = [&](Vector(*sums)[SumVectors], const Vector& scale) {
        for (int a = 0; a < newRows; ++a)
            for (int v = 0; v < vectorsOf(a); ++v) {
                Rank::AddScaled(information + (from + a) * Stride + v * L, scale, sums[a][v]);
                sums[a][v] = Rank::Zero();
            }
    };

    WalkSecondSweep<N, Math, Blocks>(
        s, chunk, shape, [&] { return record; },
        [&] {
            addRow(recordSums, record);
            if (++recordRows == ProductRows) {
                addSums(recordSums, plus);
                recordRows = 0;
            }
        },
        [&] { return group; },
        [&](int, int) {
            addRow(groupSums, group);
            if (++groupRows == ProductRows) {
                addSums(groupSums, minus);
                groupRows = 0;
            }
        });
    if (recordRows > 0)
        addSums(recordSums, plus);
    if (groupRows > 0)
        addSums(groupSums, minus);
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
    CopyValues(out, out + i + 1, s.Information + (i + 1) * i / 2 + 1);
}

// The sweeps of a unit as the kernels' table takes them. A sweep of a model
// of `blocks` vectors a row has the count fixed at compile time from one up
// to Fixed (its sums then stay in registers), beyond that as a variable.
template <int N, class Math, class Rank, int Fixed> struct UnitSweeps {
    template <int Blocks = 1>
    static inline __attribute__((always_inline)) void First(int blocks, PassState& s, int chunk, const PassShape& shape)
    {
        if constexpr (Blocks > Fixed)
            FirstSweepBody<N, Math, Rank, 0>(s, chunk, shape);
        else if (blocks == Blocks)
            FirstSweepBody<N, Math, Rank, Blocks>(s, chunk, shape);
        else
            First<Blocks + 1>(blocks, s, chunk, shape);
    }
    template <int Blocks = 1>
    static inline __attribute__((always_inline)) void Second(int blocks, PassState& s, int chunk, const PassShape& shape)
    {
        if constexpr (Blocks > Fixed)
            SecondSweepBody<N, Math, Rank, 0>(s, chunk, shape);
        else if (blocks == Blocks)
            SecondSweepBody<N, Math, Rank, Blocks>(s, chunk, shape);
        else
            Second<Blocks + 1>(blocks, s, chunk, shape);
    }
    static void FirstSweep(PassState& s, int chunk, const PassShape& shape)
    {
        First((shape.Parameters + N - 1) / N, s, chunk, shape);
    }
    static void SecondSweep(PassState& s, int chunk, const PassShape& shape)
    {
        Second((shape.Parameters + N - 1) / N, s, chunk, shape);
    }
    template <int Blocks = 1>
    static inline __attribute__((always_inline)) void NewSecond(int blocks, PassState& s, int chunk,
                                                                const PassShape& shape)
    {
        if constexpr (Blocks > Fixed)
            NewColumnsSecondSweepBody<N, Math, Rank, 0, false>(s, chunk, shape);
        else if (blocks == Blocks) {
            if (shape.Parameters - shape.FirstNewColumn == 1)
                NewColumnsSecondSweepBody<N, Math, Rank, Blocks, true>(s, chunk, shape);
            else
                NewColumnsSecondSweepBody<N, Math, Rank, Blocks, false>(s, chunk, shape);
        } else
            NewSecond<Blocks + 1>(blocks, s, chunk, shape);
    }
    static void NewColumnsFirstSweep(PassState& s, int chunk, const PassShape& shape)
    {
        if (shape.Parameters - shape.FirstNewColumn == 1)
            NewColumnsFirstSweepBody<N, Math, Rank, true>(s, chunk, shape);
        else
            NewColumnsFirstSweepBody<N, Math, Rank, false>(s, chunk, shape);
    }
    static void NewColumnsSecondSweep(PassState& s, int chunk, const PassShape& shape)
    {
        NewSecond((shape.Parameters + N - 1) / N, s, chunk, shape);
    }
    static void InformationRow(PassState& s, int i) { InformationRowBody<N>(s, i); }
};

} // namespace

#endif
