// Side fits: fits of their own, apart from the program's fit state, for the
// candidate models of forward addition that run side by side on the
// workers, each with its model, its results and a likelihood pass's state
// with a work area of its own, on one thread (side_fits.cpp). Their work
// areas, in one block they share, are prepared before each step by
// PrepareSideFits (fit_resources.h).
#pragma once

#if !defined(RISKFIT_COPROCESSOR)

#include <cstdint>

struct ModelTerm;
struct SideFit;
// Makes fits [0..count) in one block; false, and none, when the memory
// does not hold them.
bool NewSideFits(SideFit** fits, int count);
// Gives back the fits NewSideFits made and their work areas.
void FreeSideFits(SideFit** fits, int count);
// Fits the model terms [1..termCount] from zero coefficients as the silent
// candidate fit does, to the last bit the same numbers; touches nothing of
// the program's state.
void FitOnSide(SideFit* fit, const ModelTerm* terms, int termCount, int16_t& cycles, bool& failed,
               double& logLikelihood);
double SideFitInitialLogLikelihood(const SideFit* fit);
double SideFitScoreStatistic(const SideFit* fit);
// The fit's coefficients [0..MaxParameters] and information (the inverse
// after a fit) [0..PackedSize].
void CopySideFit(const SideFit* fit, double* coefficients, double* information);
// Puts the fit's coefficients, its information (the inverse after a fit)
// and its first cycle's L in the program's fit state, as if it had been
// fitted there.
void TakeSideFit(const SideFit* fit);

#endif
