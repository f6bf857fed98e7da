// The fit's resources, decided here before a fit or a step of a model
// search: how many threads its passes run on, whether a work area is taken
// and how much the side fits may take, and the memory stop when the
// program's fit cannot have its work area.
#include "estimation/fit_resources.h"

#if !defined(RISKFIT_COPROCESSOR)

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "console/memory_stop.h"
#include "data/data_set.h"
#include "estimation/fit_state.h"
#include "estimation/pass_state.h"
#include "model/model_terms.h"
#include "platform/platform.h"

namespace {

// The work areas of the side fits together take no more than this. Records
// enough to need more (a registry extract) are also enough for one fit's
// pass to keep every thread busy: the candidates then run one after
// another on all of them, in one work area, rather than in a copy of the
// design rows for each thread.
constexpr std::size_t SideFitsBytes = std::size_t{256} << 20;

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

// The program's work area taken ahead, where nothing waits on it yet: a
// new block only while the free memory holds it twice, since its pages are
// taken at once.
bool TakeWithRoomToSpare(int p)
{
    p = std::clamp(p, 1, MaxParameters);
    PassState& s = ProgramPassState;
    const PassSize size = ProgramRecords();
    if (WorkAreaHolds(s.Work, size, p))
        return true;
    const std::size_t bytes = WorkAreaBytes(size, p);
    if (s.Work.Bytes < bytes && FreeMemoryBytes() < 2 * static_cast<int64_t>(bytes))
        return false;
    return TakeWorkArea(s, size, p);
}

// Up to so many records a pass of one term costs a few tenths of a
// millisecond on one thread; beyond, the first fit's own work hides what
// warming up would save.
constexpr int WarmUpRecords = 1 << 16;

bool WarmedUp = false;

// One pass at zero of a model of the first covariate alone, on the fit's
// threads, in the work area taken ahead, once: the threads' first run of
// the pass otherwise costs a session's first fit about a fifth of its time
// on all cores. Its results go nowhere, it allocates nothing, and it runs
// only while the work area keeps no rows it would lay out anew.
void WarmUpThePass()
{
    PassState& s = ProgramPassState;
    const PassSize size = ProgramRecords();
    if (WarmedUp || RecordCount < 1 || RecordCount > WarmUpRecords || s.Work.Block == nullptr ||
        s.RowTermCount != 0 || s.Work.Bytes < WorkAreaBytes(size, 1))
        return;
    int covariate = 1;
    while (covariate == TimeVariable || covariate == CensorVariable)
        ++covariate;
    if (covariate > VariableCount || !TakeWorkArea(s, size, 1))
        return;
    WarmedUp = true;
    const ModelTerm terms[2] = {{}, {static_cast<uint8_t>(covariate), 0, Continuous}};
    double beta[MaxParameters + 1] = {}, information[PackedSize + 1], score[MaxParameters + 1];
    double logLikelihood = 0.0;
    RunBlockedPass(s, terms, 1, 1, beta, information, 1, logLikelihood, score);
}

} // namespace

void PrepareFitThreads()
{
    ProgramPassState.Threads = ChooseThreads();
}

void PrepareFitResources()
{
    PrepareFitThreads();
    const PassSize size = ProgramRecords();
    const int p = ParameterLayout.ParameterCount;
    if (TakeWorkArea(ProgramPassState, size, p))
        return;
    // The columns kept for a search only save time: the fit comes first.
    if (KeptColumns.Block != nullptr) {
        ReleaseKeptColumns();
        if (TakeWorkArea(ProgramPassState, size, p))
            return;
    }
    MemoryFailureReport();
}

void PrepareFitWorkAreaAhead()
{
    // The current model's parameters, else those of a model of every
    // variable but the time and the status: most models need no more.
    int p = ParameterLayout.ParameterCount;
    if (TermTable.TermCount == 0 || p < 1)
        p = VariableCount - 2;
    if (RecordCount >= 1 && p >= 1 && TakeWithRoomToSpare(p))
        WarmUpThePass();
}

int SideFitThreads()
{
    return ChooseThreads();
}

int PrepareSideFits(SideFit* const* fits, int count, int parameters)
{
    // The fits were made for the threads chosen for the search: that choice
    // stands for all its steps.
    const PassSize size = ProgramRecords();
    const std::size_t each = WorkAreaBytes(size, parameters);
    int wanted = count;
    if (wanted < 2 || each * static_cast<std::size_t>(wanted) > SideFitsBytes)
        return 0;
    std::size_t reserve = each * static_cast<std::size_t>(wanted);
    if (SideFitAreaRoom() < reserve) {
        // Its pages are taken as the fits use them: room for the rows of
        // the next models' width costs nothing until a step needs it.
        const int64_t free = FreeMemoryBytes();
        const int wider = (std::clamp(parameters, 1, MaxParameters) + 7) / 8 * 8 + 8;
        const std::size_t roomy = WorkAreaBytes(size, wider) * static_cast<std::size_t>(wanted);
        if (roomy <= SideFitsBytes && free >= 2 * static_cast<int64_t>(roomy)) {
            reserve = roomy;
        } else {
            wanted = static_cast<int>(std::min<int64_t>(wanted, free / (2 * static_cast<int64_t>(each))));
            if (wanted < 2)
                return 0;
            reserve = each * static_cast<std::size_t>(wanted);
        }
    }
    return LayOutSideFitAreas(fits, wanted, size, parameters, reserve) ? wanted : 0;
}

void ShareFirstCycleSums(bool share)
{
    ProgramPassState.SharesZeroBase = share;
}

void PrepareCandidateColumns(const ModelTerm* candidates, int count)
{
    // A copy of so many columns only while the free memory holds it twice;
    // without it the passes build the columns from the records.
    const std::size_t bytes = ColumnStoreBytes(count, RecordCount);
    if (FreeMemoryBytes() < 2 * static_cast<int64_t>(bytes) || !KeepColumns(candidates, count, RecordCount))
        ReleaseKeptColumns();
}

void ReleaseCandidateColumns()
{
    ReleaseKeptColumns();
}

#if defined(RISKFIT_TEST_HOOKS)
void SetPassThreads(int threads)
{
    ThreadsOverride = threads;
    ProgramPassState.Threads = threads > 0 ? PrepareWorkers(threads) : 1;
}

void ReleaseFitWorkArea()
{
    ReleaseWorkArea(ProgramPassState);
    WarmedUp = false;
}
#endif

#else

// The coprocessor build's pass runs on one thread and needs no work area.
void PrepareFitThreads() {}
void PrepareFitResources() {}
void PrepareFitWorkAreaAhead() {}
void ShareFirstCycleSums(bool) {}
void PrepareCandidateColumns(const ModelTerm*, int) {}
void ReleaseCandidateColumns() {}
#if defined(RISKFIT_TEST_HOOKS)
void SetPassThreads(int) {}
void ReleaseFitWorkArea() {}
#endif

#endif
