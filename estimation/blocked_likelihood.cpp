// The likelihood pass of riskfit as blocked symmetric products. The sums of
// the step-by-step pass (likelihood.cpp), rearranged:
//
//   I = sum_g d_g (S2(g) / S0(g) - S1(g) S1(g)' / S0(g)^2)
//     = sum_i w_i c_i x_i x_i' - sum_g (d_g / S0(g)^2) S1(g) S1(g)'
//
// with c_i the sum of d_g / S0(g) over the groups whose risk set holds record
// i. Both sums are rank-k updates, run as blocked products: tiles of the
// triangle kept in registers over a block of rows (pass_rank_update.h),
// with AVX2 and FMA or with AVX-512 where the processor has them. Each
// vector unit's kernels are compiled for it in a file of their own
// (pass_kernels_*.cpp); the pass takes the table of the processor's, so
// that the one binary runs on any x86-64.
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
// This file drives the pass: the chunks, the sums between the sweeps, the
// jobs of the workers and the results. The work area, the threads and the
// memory are the caller's, prepared before the fit (fit_resources.cpp).
//
// The coprocessor build keeps the step-by-step pass.
#if !defined(RISKFIT_COPROCESSOR)

#include <algorithm>
#include <cmath>

#include "data/data_set.h"
#include "estimation/fit_state.h"
#include "estimation/pass_state.h"
#include "model/model_terms.h"
#include "platform/platform.h"

PassState ProgramPassState;

namespace {

// A pass runs on the threads from this much work on: its multiply-adds and
// about 40 p per record for the design rows and the sweeps. Measured with
// each thread on the same chunks in every sweep (riskfit_bench SmallPass):
// 1000 records at 1 parameter (4e4) run 1.26 to 1.45 times as fast on 2, 4
// or 8 threads; 500 (2e4) gain on two threads and lose on eight.
constexpr double ParallelWork = 4e4;

// The kernels of the processor's vector unit, chosen once; the tests may
// ask for a lesser unit.
const PassKernels& KernelsOf(VectorUnit unit)
{
    return unit == Avx512Vectors ? Avx512Kernels : unit == Avx2Vectors ? Avx2Kernels : PlainKernels;
}

const PassKernels& ChosenKernels()
{
#if defined(RISKFIT_TEST_HOOKS)
    if (VectorUnitInUse() != ProcessorVectorUnit())
        return KernelsOf(VectorUnitInUse());
#endif
    static const PassKernels& processor = KernelsOf(ProcessorVectorUnit());
    return processor;
}

// S0 of the groups that end in the chunk: the risks of the chunks before it,
// in their order (summed once for all chunks), then its own records one by
// one.
void GroupRiskSums(PassState& s, int chunk)
{
    double s0 = s.ChunkS0Before[chunk];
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
// chunks after it, from the last (summed once for all chunks), then its own
// groups.
void GroupWeights(PassState& s, int chunk)
{
    double weight = s.ChunkWeightAfter[chunk];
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

// The group of each record, from the group ends (the records of the last
// pass keep theirs).
void GroupTheRecords(PassState& s, int chunk)
{
    const int first = s.ChunkStart[chunk];
    const int last = s.Shape->GroupsKept ? first - 1 : s.ChunkStart[chunk + 1] - 1;
    for (int i = first, g = s.ChunkFirstGroup[chunk]; i <= last; ++i) {
        while (s.Work.GroupEnd[g] < i)
            ++g;
        s.Work.RecordGroup[i] = g;
    }
}

// The sweeps as jobs of the workers, on the pass state given.
void FirstSweepJob(int chunk, void* state)
{
    PassState& s = *static_cast<PassState*>(state);
    GroupTheRecords(s, chunk);
    s.Kernels->FirstSweep(s, chunk, *s.Shape);
}
void NewColumnsFirstSweepJob(int chunk, void* state)
{
    PassState& s = *static_cast<PassState*>(state);
    GroupTheRecords(s, chunk);
    s.Kernels->NewColumnsFirstSweep(s, chunk, *s.Shape);
}
void GroupRiskSumsJob(int chunk, void* state) { GroupRiskSums(*static_cast<PassState*>(state), chunk); }
void GroupWeightsJob(int chunk, void* state) { GroupWeights(*static_cast<PassState*>(state), chunk); }
void SecondSweepJob(int chunk, void* state)
{
    PassState& s = *static_cast<PassState*>(state);
    s.Kernels->SecondSweep(s, chunk, *s.Shape);
}
void NewColumnsSecondSweepJob(int chunk, void* state)
{
    PassState& s = *static_cast<PassState*>(state);
    s.Kernels->NewColumnsSecondSweep(s, chunk, *s.Shape);
}

bool AllZero(const double* beta, int p)
{
    for (int j = 1; j <= p; ++j)
        if (beta[j] != 0.0)
            return false;
    return true;
}

// The zero base's sums in the chunks, as its pass left them.
void TakeZeroBase(PassState& s, const PassShape& shape)
{
    const ZeroBase& base = s.Base;
    for (int k = 0; k < shape.Chunks; ++k) {
        s.ChunkS0[k] = base.ChunkS0[k];
        s.ChunkGroupLog[k] = base.ChunkGroupLog[k];
        std::copy(base.ChunkS1[k], base.ChunkS1[k] + base.Columns, s.ChunkS1[k]);
        std::copy(base.ChunkEventScore[k], base.ChunkEventScore[k] + base.Columns, s.ChunkEventScore[k]);
    }
}

void InformationRowJob(int n, void* state)
{
    PassState& s = *static_cast<PassState*>(state);
    s.Kernels->InformationRow(s, s.Shape->Parameters - 1 - n);
}

} // namespace

bool RunBlockedPass(PassState& s, const ModelTerm* terms, int termCount, int p, const double* beta,
                    double* information, int cycle, double& logLikelihood, double* score)
{
    if (p < 1) {
        std::fill(information, information + PackedSize + 1, 0.0);
        logLikelihood = 0.0;
        return true;
    }
    if (GroupCount > s.Work.GroupRoom || !WorkAreaHolds(s.Work, PassSize{1, 1}, p))
        return false;
    s.Kernels = &ChosenKernels();
    s.Terms = terms;
    s.TermCount = std::min(termCount, MaxTerms);
    s.Beta = beta;
    s.Information = information;
    std::fill(information, information + PackedSize + 1, 0.0);
    for (int j = 1; j <= p; ++j)
        score[j] = 0.0;

    PassShape shape{p, 0, 0, cycle, false, false, 1, 0};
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
    shape.FirstTerm = FirstTermToBuild(s, terms, termTotal, shape.Records);
    shape.RowsKept = shape.FirstTerm > termTotal && termTotal == s.RowTermCount && s.KeptParameters == p;
    shape.GroupsKept = RecordsKept(s, shape.Records);
    if (shape.RowsKept)
        shape.Chunks = s.KeptChunks; // and their cut, from the last pass
    else {
        shape.Chunks = std::clamp((shape.Records + SmallestChunk - 1) / SmallestChunk, 1, MaxChunks);
        CutIntoChunks(s, shape, groups, eventGroups);
    }
    // At zero, a model search's candidate may have its first terms' sums
    // from the pass before: the same base, another last term.
    const bool sharedAtZero = s.SharesZeroBase && cycle == 1 && AllZero(beta, p);
    const bool fromBase = sharedAtZero && termTotal >= 1 && ZeroBaseHolds(s, terms, termTotal, shape);
    if (fromBase) {
        shape.FirstNewColumn = s.Base.Columns;
        TakeZeroBase(s, shape);
    }
    const double work = (shape.Records + static_cast<double>(groups)) * p * (p + 1) / 2 + 40.0 * shape.Records * p;
    const bool parallel = work >= ParallelWork;

    // Each sweep hands its chunks to the threads as they ask for them, so a
    // thread that loses its core does less; the sums of the chunks are
    // added in their order, whoever did them. Between the sweeps only the
    // centre runs, on the caller.
    const int team = parallel ? std::min(s.Threads, shape.Chunks) : 1;
    s.Shape = &shape;
    RunOnWorkers(shape.Chunks, team, fromBase ? NewColumnsFirstSweepJob : FirstSweepJob, &s);
    {
        double total0 = 0.0, total1[MaxParameters] = {};
        for (int k = 0; k < shape.Chunks; ++k) {
            s.ChunkS0Before[k] = total0;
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
    {
        double weight = 0.0;
        for (int k = shape.Chunks - 1; k >= 0; --k) {
            s.ChunkWeightAfter[k] = weight;
            weight += s.ChunkWeight[k];
        }
    }
    RunOnWorkers(shape.Chunks, team, GroupWeightsJob, &s);
    RunOnWorkers(shape.Chunks, team, fromBase ? NewColumnsSecondSweepJob : SecondSweepJob, &s);
    // Each element of I summed over the chunks in their order; the long rows first.
    RunOnWorkers(p - shape.FirstNewColumn, team, InformationRowJob, &s);
    s.Shape = nullptr;
    if (fromBase) {
        const int columns = s.Base.Columns;
        std::copy(s.Base.Information + 1, s.Base.Information + columns * (columns + 1) / 2 + 1, information + 1);
    }

    KeepRows(s, terms, termTotal, shape.Records, p, shape.Chunks);
    if (sharedAtZero && !fromBase && termTotal >= 1)
        KeepZeroBase(s, terms, termTotal, shape);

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

void BlockedLikelihoodPass(int cycle, double& logLikelihood, double* score)
{
    const int p = ParameterLayout.ParameterCount;
    // The program's fits take their work area before the first pass; a
    // pass on its own (the tests', the benchmark's) takes it here, and
    // without the memory for it runs the step-by-step pass, which needs none.
    if (!TakeWorkArea(ProgramPassState, ProgramRecords(), p) ||
        !RunBlockedPass(ProgramPassState, TermTable.Terms, TermTable.TermCount, p, Coefficients, InformationMatrix,
                        cycle, logLikelihood, score))
        ReferenceLikelihoodPass(cycle, logLikelihood, score);
}

#endif
