// FitState and the Cox estimation: likelihood pass, Newton-Raphson fit,
// inversion, distribution functions, fitted-model report, covariance listing;
// with them the fit's resources and the side fits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "estimation/fit_resources.h"
#include "estimation/side_fits.h"
#include "model/parameter_limit.h"

constexpr double NotDetermined = 1e30;

extern double Coefficients[MaxParameters + 1];   // [1..ParameterCount]
extern double InformationMatrix[PackedSize + 1]; // packed lower triangle, [1..p(p+1)/2]
extern double InitialLogLikelihood;
extern double PreviousLikelihoodRatio;
extern int16_t PreviousParameterCount;

// Position of element (i, j), j <= i, in a packed lower triangle.
inline int PackedIndex(int i, int j) { return i * (i - 1) / 2 + j; }

void FitModel(bool showReport);
void ListCovariance();

double NormalTail(double x);
double ChiSquareTail(double x, int df);
// The same tail, and its natural logarithm in logTail, accurate also where
// the tail itself underflows to 0 (down to about -DBL_MAX); 0.0 with a
// code, as for a tail of 1.
double ChiSquareTail(double x, int df, double& logTail);
double UpperLimit(double b, double se);
double LowerLimit(double b, double se);

// Likelihood pass at the current Coefficients: L and U (score, [1..p]) to the
// caller, the information matrix left in InformationMatrix.
void LikelihoodPass(int cycle, double& logLikelihood, double* score);
// Makes L NaN when the score or the information overflowed, so that a finite
// L always comes with a finite score and information.
void MarkOverflow(int p, double& logLikelihood, const double* score, const double* information);
// The two ways of computing it, without the check for overflowed sums: the
// step-by-step pass over the groups (the coprocessor build's), and riskfit's
// blocked products over fixed chunks of records.
void ReferenceLikelihoodPass(int cycle, double& logLikelihood, double* score);
#if !defined(RISKFIT_COPROCESSOR)
void BlockedLikelihoodPass(int cycle, double& logLikelihood, double* score);
#endif
// One event-time group of the pass: records first..last with d >= 1 events.
// Adds the group's records to the cumulative risk-set sums s0, s1 and s2
// (packed), and its terms to L, the score and the packed information matrix.
// Vectors [1..p]; scratch holds the group's mean vector on return.
void AccumulateGroup(double* score, double* s1, double* s2, double* scratch, double& logLikelihood, double& s0,
                     int first, int last, int cycle, int d, double* information = InformationMatrix);

// Packed symmetric inversion; singularityCode 0, -1, or k - 1 for the first
// column k whose pivot failed the tolerance.
void CholeskyFactor(double* matrix, int n, double tolerance, int16_t& singularityCode);
void InvertSymmetric(double* matrix, int n, double tolerance, int16_t& singularityCode);

// Called after each cycle's likelihood pass with the cycle number and its L.
using CycleReport = void (*)(int cycle, double logLikelihood);
// The fit of the program's model from zero coefficients, after its
// resources (PrepareFitResources: without the memory for its work area,
// the memory stop). The cycles themselves write nothing: report, when not
// nullptr, is told of every cycle (the candidate fits pass nullptr). A
// cycle whose log-likelihood falls below the last accepted cycle's (by more
// than rounding), or is not finite, is followed by one halfway back (a
// cycle of its own) instead of a Newton step. When the limit comes in the
// middle of that, the last accepted cycle's coefficients, L and inverse are
// left as the result.
void NewtonRaphson(int16_t& cycle, int16_t& singularityCode, double& logLikelihood, double& scoreStatistic,
                   CycleReport report);
// The cycles themselves, on arrays of the caller's: the program's fit state
// or a side fit's. Every array is [1..] of MaxParameters + 1 or
// PackedSize + 1 entries; pass computes L, the score and the information
// (into Information) at Coefficients.
struct NewtonArrays {
    int Parameters;
    double* Coefficients;
    double* Information;
    double* Score;
    double* AcceptedCoefficients;
    double* AcceptedStep;
    double* AcceptedInverse;
    double* InitialLogLikelihood;
    void (*Pass)(void* context, int cycle, double& logLikelihood, double* score);
    void* PassContext;
};
void NewtonCycles(const NewtonArrays& fit, int16_t& cycle, int16_t& singularityCode, double& logLikelihood,
                  double& scoreStatistic, CycleReport report);
// NewtonRaphson with the cycle display on the console and the WAIT marker:
// the fit of the menu and of batch mode.
void NewtonRaphsonWithCycleDisplay(int16_t& cycle, int16_t& singularityCode, double& logLikelihood,
                                   double& scoreStatistic);
void ReportFit(bool showReport, int32_t t0, int32_t t1, double logLikelihood, double scoreStatistic, int16_t cycle);

// The model of the last fit of the menu (items 1 and 2, and the report fit
// of the final model of a forward addition): a copy of its terms, its
// parameter count and its coefficients, kept for the checks of that model
// when the fit state has moved on. Its records are the first RecordCount
// of the store as the fit left them; RecordsGeneration tells that nothing
// has moved them since.
struct LastModelState {
    bool Present;
    bool Converged;
    int16_t TermCount;
    uint8_t FirstVariable[MaxParameters + 1]; // [1..TermCount]: at most one term a parameter
    uint8_t SecondVariable[MaxParameters + 1];
    uint8_t TermKind[MaxParameters + 1];
    int16_t ParameterCount;
    double Coefficients[MaxParameters + 1]; // [1..ParameterCount]
    int32_t RecordCount;
    uint32_t RecordsGeneration;
};
extern LastModelState LastModel;
// Copies the model laid out in the TermTable and the fit's Coefficients.
void KeepLastModel(bool converged);
void ForgetLastModel();
// The kept model when it still stands for its records and design, else nullptr.
const LastModelState* CurrentLastModel();
