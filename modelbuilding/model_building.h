// Model building, main-menu item 3: batch mode, the automatic forward
// addition and its candidate fit.
#pragma once

#include <cstdint>
#include <string_view>

#include "model/parameter_limit.h"

// Log-likelihood of the model accepted at the last step; 0.0 before the first.
extern double AcceptedLogLikelihood;

// Main-menu item 3, option 2. The TermTable holds the candidates, the report
// is open and the records are prepared for a fit. Leaves the entered terms,
// in their order of entry, in the TermTable.
void ForwardAddition();

// The candidate to enter: the first of the smallest P-values (pValues
// [1..count]) that lies strictly below both 1.0 and the criterion; 0 when
// none does. The codes of ChiSquareTail (negative) count as 1.0. Between
// P-values too small for a normal double (0 or subnormal) the smaller
// logarithm (logPValues[1..count], from ChiSquareTail) decides, then the
// earlier.
int ChooseCandidate(const double* pValues, const double* logPValues, int count, double criterion);

// Fits the model laid out in the TermTable from zero coefficients, writing
// nothing to the screen during the cycles. failed: the information matrix
// could not be inverted (nothing is written then, the other results mean
// nothing). With report, a successful fit is followed by the condensed
// report on the screen and, for a printer or file destination, in the report.
void FitCandidate(double& logLikelihood, int16_t& cycles, bool& failed, bool report);

// A candidate model's silent fit as its report needs it: the fit state it
// left (coefficients, inverse, first cycle's L) and its figures.
struct FittedCandidate {
    bool Failed = true;
    int16_t Cycles = 0;
    double LogLikelihood = 0.0, ScoreStatistic = 0.0, InitialLogLikelihood = 0.0;
    double Coefficients[MaxParameters + 1];
    double Information[PackedSize + 1];
};
// The last silent fit of FitCandidate, from the program's fit state.
void KeepCandidateFit(FittedCandidate& kept);
// What FitCandidate with report does after the fit, for a model laid out in
// the TermTable that was fitted silently before: the fit state put back as
// that fit left it, the model kept for the checks and the condensed report;
// failed as the fit was.
void ReportFittedCandidate(const FittedCandidate& fit, double& logLikelihood, bool& failed);

// The screen of a forward addition: text written as by Write, but a line end
// on the bottom row first waits with the MORE marker and then goes on at row
// 2 of a cleared screen, so that no line scrolls away unread.
void WriteScreenPage(std::string_view text);

// Batch mode (main-menu item 3, option 1).
// The full-screen marking menu: marks[v] (v = 1..200) 1 for a marked variable.
void MarkVariables(const char* title, uint8_t* marks);
void RunBatchMode();
// Classifies, counts, lays out, prepares the records and fits the model in
// the TermTable; a model of more than 60 parameters is refused in the report.
void FitBatchModel();
