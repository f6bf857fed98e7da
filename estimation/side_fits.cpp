// Side fits: the Newton-Raphson cycles on arrays of their own, each cycle's
// likelihood pass on the fit's own pass state.
#if !defined(RISKFIT_COPROCESSOR)

#include "estimation/side_fits.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>

#include "estimation/fit_state.h"
#include "estimation/pass_state.h"
#include "model/model_terms.h"
#include "platform/platform.h"

struct SideFit {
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
    double ScoreStatistic = 0.0;
};

namespace {

// The work areas of the side fits lie side by side in one block, and the
// fits in another: taking them and giving them back is a mapping each, not
// two a fit, since each unmapping stops every core the workers run on. Its
// pages are taken by each fit's first pass, on the fit's own thread.
void* AreaBlock = nullptr;
std::size_t AreaRoom = 0;
constexpr std::size_t AreaAlignment = 64;

void SideFitPass(void* context, int cycle, double& logLikelihood, double* score)
{
    SideFit& fit = *static_cast<SideFit*>(context);
    // Prepared for the step by PrepareSideFits; a state that was not fails
    // the fit rather than run past its work area.
    if (!RunBlockedPass(fit.Pass, fit.Terms, fit.TermCount, fit.Parameters, fit.Coefficients, fit.Information,
                        cycle, logLikelihood, score)) {
        logLikelihood = std::nan("");
        return;
    }
    MarkOverflow(fit.Parameters, logLikelihood, score, fit.Information);
}

void StartSideFit(int k, void* fits)
{
    SideFit* fit = new (static_cast<SideFit**>(fits)[k]) SideFit{};
    fit->Pass.SharesZeroBase = true; // they serve the candidates of a model search only
}

// Blocks to give back in parts, one a thread each.
struct BlockParts {
    void* Blocks[2];
    std::size_t Bytes[2];
    int Count; // parts of each block
};

void ReleaseBlockPart(int k, void* context)
{
    const BlockParts& parts = *static_cast<const BlockParts*>(context);
    const int block = k / parts.Count, part = k % parts.Count;
    const std::size_t bytes = parts.Bytes[block];
    const std::size_t each = bytes / static_cast<std::size_t>(parts.Count) / 4096 * 4096;
    const std::size_t start = each * static_cast<std::size_t>(part);
    ReleaseBlockPages(static_cast<char*>(parts.Blocks[block]) + start,
                      part == parts.Count - 1 ? bytes - start : each);
}

} // namespace

bool NewSideFits(SideFit** fits, int count)
{
    void* block = AllocateBlock(sizeof(SideFit) * static_cast<std::size_t>(count));
    if (block == nullptr)
        return false;
    for (int k = 0; k < count; ++k)
        fits[k] = static_cast<SideFit*>(block) + k;
    // Each on a thread of its own: the first writes to a block's pages take them.
    RunOnWorkers(count, count, StartSideFit, fits, nullptr);
    return true;
}

void FreeSideFits(SideFit** fits, int count)
{
    if (count <= 0)
        return;
    // The pages go back on every thread at once: one thread alone gives
    // back the work areas' tens of megabytes at about 2 ms each 16 MB.
    const std::size_t areaBytes = AreaBlock == nullptr ? 0 : AreaRoom + AreaAlignment;
    BlockParts parts{{fits[0], AreaBlock}, {sizeof(SideFit) * static_cast<std::size_t>(count), areaBytes}, count};
    RunOnWorkers(2 * count, count, ReleaseBlockPart, &parts, nullptr);
    ReleaseBlock(fits[0]);
    ReleaseBlock(AreaBlock);
    AreaBlock = nullptr;
    AreaRoom = 0;
}

std::size_t SideFitAreaRoom()
{
    return AreaRoom;
}

bool LayOutSideFitAreas(SideFit* const* fits, int count, PassSize size, int p, std::size_t reserve)
{
    const std::size_t each = WorkAreaBytes(size, p);
    if (AreaRoom < each * static_cast<std::size_t>(count)) {
        for (int k = 0; k < count; ++k)
            ForgetRows(fits[k]->Pass);
        ReleaseBlock(AreaBlock);
        AreaRoom = 0;
        AreaBlock = AllocateBlock(reserve + AreaAlignment);
        if (AreaBlock == nullptr)
            return false;
        AreaRoom = reserve;
    }
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(AreaBlock);
    char* first = static_cast<char*>(AreaBlock) + (AreaAlignment - start % AreaAlignment) % AreaAlignment;
    for (int k = 0; k < count; ++k)
        LayOutWorkAreaIn(fits[k]->Pass, first + each * static_cast<std::size_t>(k), size, p);
    return true;
}

void FitOnSide(SideFit* fit, const ModelTerm* terms, int termCount, int16_t& cycles, bool& failed,
               double& logLikelihood)
{
    fit->TermCount = std::min(termCount, MaxTerms);
    std::copy(terms + 1, terms + fit->TermCount + 1, fit->Terms + 1);
    fit->Parameters = std::min(ParameterCountOf(fit->Terms, fit->TermCount), MaxParameters);
    const NewtonArrays arrays{fit->Parameters, fit->Coefficients, fit->Information, fit->Score,
                              fit->AcceptedCoefficients, fit->AcceptedStep, fit->AcceptedInverse,
                              &fit->InitialLogLikelihood, SideFitPass, fit};
    int16_t code = 0;
    fit->ScoreStatistic = 0.0;
    NewtonCycles(arrays, cycles, code, logLikelihood, fit->ScoreStatistic, nullptr);
    failed = code != 0;
}

double SideFitInitialLogLikelihood(const SideFit* fit)
{
    return fit->InitialLogLikelihood;
}

double SideFitScoreStatistic(const SideFit* fit)
{
    return fit->ScoreStatistic;
}

void CopySideFit(const SideFit* fit, double* coefficients, double* information)
{
    std::copy(fit->Coefficients, fit->Coefficients + MaxParameters + 1, coefficients);
    std::copy(fit->Information, fit->Information + PackedSize + 1, information);
}

void TakeSideFit(const SideFit* fit)
{
    CopySideFit(fit, Coefficients, InformationMatrix);
    InitialLogLikelihood = fit->InitialLogLikelihood;
}

#endif
