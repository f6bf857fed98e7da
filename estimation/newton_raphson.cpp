// The Newton-Raphson iteration of the current model. It writes nothing; the
// program's fit takes its resources first (fit_resources.cpp), which ends
// the program with the memory message when its work area cannot be had.
//
// Every fit starts at zero coefficients. A cycle runs the likelihood pass,
// hands its log-likelihood to the caller's report hook (the cycle display,
// or none for a silent fit), inverts the information matrix in place and
// adds the Newton step. Full steps can overshoot: a cycle whose log-likelihood
// falls below that of the last accepted cycle by more than rounding (a
// relative 1e-10), or is not finite, takes no step; the next cycle is
// evaluated halfway back towards the accepted coefficients, and so on until
// the log-likelihood no longer falls. The accepted cycle's coefficients,
// step, log-likelihood and inverse are kept so that a fit stopped by the
// limit in the middle of that reports a finite, consistent state.
#include <algorithm>
#include <cmath>

#include "console/program_parameters.h"
#include "estimation/fit_state.h"
#include "model/model_terms.h"

namespace {

double ScoreVector[MaxParameters + 1];
double AcceptedCoefficients[MaxParameters + 1];
double AcceptedStep[MaxParameters + 1];
double AcceptedInverse[PackedSize + 1];

void ProgramLikelihoodPass(void*, int cycle, double& logLikelihood, double* score)
{
    LikelihoodPass(cycle, logLikelihood, score);
}

} // namespace

void NewtonRaphson(int16_t& cycle, int16_t& singularityCode, double& logLikelihood, double& scoreStatistic,
                   CycleReport report)
{
    PrepareFitResources();
    const NewtonArrays program{ParameterLayout.ParameterCount, Coefficients, InformationMatrix, ScoreVector,
                               AcceptedCoefficients, AcceptedStep, AcceptedInverse, &InitialLogLikelihood,
                               ProgramLikelihoodPass, nullptr};
    NewtonCycles(program, cycle, singularityCode, logLikelihood, scoreStatistic, report);
}

void NewtonCycles(const NewtonArrays& fit, int16_t& cycle, int16_t& singularityCode, double& logLikelihood,
                  double& scoreStatistic, CycleReport report)
{
    const int p = fit.Parameters;
    const int size = p * (p + 1) / 2;
    // The cycles read as those of the program's own fit, on the arrays given.
    double* const Coefficients = fit.Coefficients;
    double* const InformationMatrix = fit.Information;
    double* const ScoreVector = fit.Score;
    double* const AcceptedCoefficients = fit.AcceptedCoefficients;
    double* const AcceptedStep = fit.AcceptedStep;
    double* const AcceptedInverse = fit.AcceptedInverse;

    cycle = 1;
    singularityCode = 0;
    std::fill(Coefficients, Coefficients + MaxParameters + 1, 0.0);

    bool accepted = false; // a cycle has been inverted and stepped from
    double acceptedLikelihood = 0.0;
    double score = 0.0;
    for (;;) {
        fit.Pass(fit.PassContext, cycle, logLikelihood, ScoreVector);
        if (cycle == 1)
            *fit.InitialLogLikelihood = logLikelihood;
        if (report != nullptr)
            report(cycle, logLikelihood);

        // A fall within the rounding of the sums is no fall: close to the
        // maximum a tiny step can come out a few units in the last place lower,
        // and halving it would only use up the cycles.
        const double rounding = 1e-10 * std::fabs(acceptedLikelihood);
        if (!std::isfinite(logLikelihood) || (accepted && logLikelihood < acceptedLikelihood - rounding)) {
            if (!accepted) {
                // Only non-finite design values do this at zero coefficients.
                singularityCode = -1;
                break;
            }
            if (cycle >= ProgramParameters.IterationLimit) {
                std::copy(AcceptedCoefficients, AcceptedCoefficients + p + 1, Coefficients);
                std::copy(AcceptedInverse, AcceptedInverse + size + 1, InformationMatrix);
                logLikelihood = acceptedLikelihood;
                break;
            }
            // Halving the step moves to the midpoint of the two coefficient
            // vectors, and reaches the accepted ones exactly in the end.
            for (int i = 1; i <= p; ++i) {
                AcceptedStep[i] *= 0.5;
                Coefficients[i] = AcceptedCoefficients[i] + AcceptedStep[i];
            }
            ++cycle;
            continue;
        }

        InvertSymmetric(InformationMatrix, p, ProgramParameters.InversionTolerance, singularityCode);
        if (singularityCode != 0)
            break;

        double largest = 0.0;
        bool finite = true;
        for (int i = 1; i <= p; ++i) {
            const int rowI = i * (i - 1) / 2;
            double delta = 0.0;
            for (int j = 1; j <= i; ++j)
                delta += InformationMatrix[rowI + j] * ScoreVector[j];
            for (int j = i + 1; j <= p; ++j)
                delta += InformationMatrix[j * (j - 1) / 2 + i] * ScoreVector[j];
            if (cycle == 1)
                score += delta * ScoreVector[i];
            if (std::fabs(delta) > largest)
                largest = std::fabs(delta);
            finite = finite && std::isfinite(delta);
            AcceptedStep[i] = delta;
        }
        if (!finite) {
            // An inverse that overflowed is no better than a failed one.
            singularityCode = -1;
            break;
        }
        std::copy(Coefficients, Coefficients + p + 1, AcceptedCoefficients);
        std::copy(InformationMatrix, InformationMatrix + size + 1, AcceptedInverse);
        acceptedLikelihood = logLikelihood;
        accepted = true;
        for (int i = 1; i <= p; ++i)
            Coefficients[i] += AcceptedStep[i];
        if (cycle == 1)
            scoreStatistic = score;

        if (largest <= ProgramParameters.ConvergenceCriterion)
            break;
        if (cycle < ProgramParameters.IterationLimit)
            ++cycle;
        else
            break;
    }
}
