// The candidate fit of the forward addition: the Newton-Raphson cycles of
// every fit with no report hook, and on request the condensed report of
// the fitted model, which fits on one screen.
//
// Reads the ParameterLayout, the event-time groups, the ProgramParameters,
// AcceptedLogLikelihood and PreviousParameterCount; writes Coefficients,
// InformationMatrix and InitialLogLikelihood as every fit does, but neither
// PreviousParameterCount nor PreviousLikelihoodRatio.
#include <algorithm>
#include <string>

#include "console/program_parameters.h"
#include "console/report.h"
#include "console/text.h"
#include "estimation/fit_state.h"
#include "estimation/report_pieces.h"
#include "model/model_terms.h"
#include "modelbuilding/model_building.h"

namespace {

std::string NonConvergenceLine(int16_t cycles)
{
    if (cycles != ProgramParameters.IterationLimit)
        return {};
    return "NO CONVERGENCE AFTER " + IntegerText(cycles) + " ITERATIONS.\n\n";
}

// From the end of the last parameter row to the two closing line ends.
std::string LikelihoodBlock(double logLikelihood, double scoreStatistic, int16_t cycles)
{
    const int p = ParameterLayout.ParameterCount;
    std::string text = "\n\n" + LikelihoodLines(logLikelihood, cycles) + "\n\n" + TestHeadings(false);
    text += TestLine("SCORE                ", scoreStatistic, p) + "\n";
    text += TestLine("LIKELIHOOD RATIO     ", 2.0 * (logLikelihood - InitialLogLikelihood), p) + "\n";
    if (AcceptedLogLikelihood != 0.0)
        text += TestLine("LIKELIHOOD RATIO     ", 2.0 * (logLikelihood - AcceptedLogLikelihood),
                         p - PreviousParameterCount) +
                "\n";
    return text + "\n\n";
}

void WriteCondensedReport(double logLikelihood, double scoreStatistic, int16_t cycles)
{
    const int p = ParameterLayout.ParameterCount;
    const std::string block = LikelihoodBlock(logLikelihood, scoreStatistic, cycles);

    std::string screen = NonConvergenceLine(cycles) + "\n\n" + RightAligned("TERM", 18) + CoefficientHeadings() +
                         RightAligned("EXP(COEFF)", 12) + "\n" + RightAligned("----", 18) +
                         CoefficientUnderlines() + RightAligned("----------", 12);
    for (int k = 1; k <= p; ++k) {
        const ParameterRow row = RowOf(k);
        screen += "\n" + RightAligned(ParameterLayout.TermLabel[k], 18) + EstimateFields(row) +
                  RatioOrNotDetermined(row.RelativeRisk);
    }
    WriteScreenPage(screen + block);

    if (DestinationIsConsole())
        return;
    std::string report = NonConvergenceLine(cycles) + "\n" + WideTableHeadings();
    for (int k = 1; k <= p; ++k) {
        const ParameterRow row = RowOf(k);
        report += "\n" + CutpointAndTerm(k) + EstimateFields(row) + RatioOrNotDetermined(row.RelativeRisk) +
                  RatioOrNotDetermined(row.Lower) + RatioOrNotDetermined(row.Upper) + ReferenceField(k);
    }
    ReportWrite(report + block);
}

} // namespace

namespace {

// The figures of the last silent fit, for KeepCandidateFit.
FittedCandidate LastFit;

// The report fit is the model the forward addition has accepted.
void ReportAccepted(double logLikelihood, double scoreStatistic, int16_t cycles, bool failed)
{
    if (failed) {
        ForgetLastModel();
        return;
    }
    KeepLastModel(cycles != ProgramParameters.IterationLimit);
    WriteCondensedReport(logLikelihood, scoreStatistic, cycles);
}

} // namespace

void FitCandidate(double& logLikelihood, int16_t& cycles, bool& failed, bool report)
{
    int16_t singularityCode = 0;
    double scoreStatistic = 0.0;
    ShareFirstCycleSums(true);
    NewtonRaphson(cycles, singularityCode, logLikelihood, scoreStatistic, nullptr);
    ShareFirstCycleSums(false);
    failed = singularityCode != 0;
    LastFit.Failed = failed;
    LastFit.Cycles = cycles;
    LastFit.LogLikelihood = logLikelihood;
    LastFit.ScoreStatistic = scoreStatistic;
    if (report)
        ReportAccepted(logLikelihood, scoreStatistic, cycles, failed);
}

void KeepCandidateFit(FittedCandidate& kept)
{
    kept.Failed = LastFit.Failed;
    kept.Cycles = LastFit.Cycles;
    kept.LogLikelihood = LastFit.LogLikelihood;
    kept.ScoreStatistic = LastFit.ScoreStatistic;
    kept.InitialLogLikelihood = InitialLogLikelihood;
    std::copy(Coefficients, Coefficients + MaxParameters + 1, kept.Coefficients);
    std::copy(InformationMatrix, InformationMatrix + PackedSize + 1, kept.Information);
}

void ReportFittedCandidate(const FittedCandidate& fit, double& logLikelihood, bool& failed)
{
    std::copy(fit.Coefficients, fit.Coefficients + MaxParameters + 1, Coefficients);
    std::copy(fit.Information, fit.Information + PackedSize + 1, InformationMatrix);
    InitialLogLikelihood = fit.InitialLogLikelihood;
    logLikelihood = fit.LogLikelihood;
    failed = fit.Failed;
    ReportAccepted(fit.LogLikelihood, fit.ScoreStatistic, fit.Cycles, fit.Failed);
}
