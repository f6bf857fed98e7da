// The likelihood pass: log partial likelihood, score and information of the
// Cox model (Breslow ties) at the current Coefficients, in one sweep over
// the records from the longest time to the shortest.
//
// Inputs: Coefficients [1..p], EventGroups/GroupCount, EventFlags, and the
// design rows that BuildDesignRows makes for runs of at most 70 records.
// Outputs: L and the score U to the caller, the information matrix in
// InformationMatrix (packed). Work: the cumulative risk-set sums S0, S1 [p],
// S2 (packed) and a scratch vector, all static: the pass allocates nothing
// and holds nothing per record.
//
// riskfit runs the same sums as blocked products (blocked_likelihood.cpp);
// this step-by-step pass is the coprocessor build's and the tests' reference.
//
// A predictor above the range of the exponential makes S0 infinite, so L
// comes out non-finite; the pass also makes L NaN whenever the score or the
// information overflowed. A finite L therefore always comes with a finite
// score and information, and the fit backs off from any other.
#include <algorithm>
#include <cmath>

#include "console/program_parameters.h"
#include "estimation/fit_state.h"
#include "model/model_terms.h"

namespace {

double RiskSetS1[MaxParameters + 1];
double RiskSetS2[PackedSize + 1];
double MeanVector[MaxParameters + 1];

} // namespace

void AccumulateGroup(double* score, double* s1, double* s2, double* scratch, double& logLikelihood, double& s0,
                     int first, int last, int cycle, int d, double* information)
{
    const int p = ParameterLayout.ParameterCount;
    const double riskFloor = ProgramParameters.RiskFloor;
    const double* beta = Coefficients;
    double sum0 = s0;
    double likelihood = logLikelihood;
    double xd[MaxParameters]; // the record's design values as doubles

    for (int chunkFirst = first; chunkFirst <= last; chunkFirst += DesignRows) {
        const int chunkLast = std::min(chunkFirst + DesignRows - 1, last);
        BuildDesignRows(chunkFirst, chunkLast);
        for (int i = chunkFirst; i <= chunkLast; ++i) {
            const float* x = DesignRowBuffer[i - chunkFirst]; // x[j - 1]: parameter j
            const bool event = EventFlags[i] != 0;

            double eta = 0.0;
            for (int j = 1; j <= p; ++j)
                eta += beta[j] * x[j - 1];
            if (event)
                for (int j = 1; j <= p; ++j)
                    score[j] += x[j - 1];

            double w = 1.0;
            if (eta != 0.0) {
                w = std::exp(eta);
                if (w <= 0.0) // underflow; a NaN stays NaN
                    w = riskFloor;
            }
            if (cycle >= 2 && event)
                likelihood += eta;
            sum0 += w;
            for (int j = 1; j <= p; ++j) {
                s1[j] += x[j - 1] * w;
                xd[j - 1] = x[j - 1];
            }

            // The packed triangle row by row: row j gets t * x[1..j]. Four
            // at a time, loads before stores, so that the compiler can pair
            // them in vector registers (xd is local: it aliases nothing).
            double* row = s2 + 1;
            for (int j = 1; j <= p; ++j) {
                const double t = xd[j - 1] * w;
                int m = 0;
                for (; m + 4 <= j; m += 4) {
                    const double a0 = xd[m], a1 = xd[m + 1], a2 = xd[m + 2], a3 = xd[m + 3];
                    const double r0 = row[m] + t * a0, r1 = row[m + 1] + t * a1;
                    const double r2 = row[m + 2] + t * a2, r3 = row[m + 3] + t * a3;
                    row[m] = r0, row[m + 1] = r1, row[m + 2] = r2, row[m + 3] = r3;
                }
                for (; m < j; ++m)
                    row[m] += t * xd[m];
                row += j;
            }
        }
    }

    s0 = sum0;
    likelihood -= d * std::log(sum0);
    logLikelihood = likelihood;

    for (int j = 1; j <= p; ++j) {
        scratch[j] = s1[j] / sum0;
        xd[j - 1] = scratch[j];
    }

    // Row i of the triangle: I(i, j) += d S2(i, j) / S0 - d mean(i) mean(j),
    // four at a time as above.
    const double events = d;
    double* info = information + 1;
    const double* s2row = s2 + 1;
    for (int i = 1; i <= p; ++i) {
        const double t = events * xd[i - 1];
        score[i] -= t;
        int j = 0;
        for (; j + 4 <= i; j += 4) {
            const double i0 = info[j], i1 = info[j + 1], i2 = info[j + 2], i3 = info[j + 3];
            const double q0 = s2row[j], q1 = s2row[j + 1], q2 = s2row[j + 2], q3 = s2row[j + 3];
            const double r0 = i0 + events * q0 / sum0 - t * xd[j];
            const double r1 = i1 + events * q1 / sum0 - t * xd[j + 1];
            const double r2 = i2 + events * q2 / sum0 - t * xd[j + 2];
            const double r3 = i3 + events * q3 / sum0 - t * xd[j + 3];
            info[j] = r0, info[j + 1] = r1, info[j + 2] = r2, info[j + 3] = r3;
        }
        for (; j < i; ++j)
            info[j] = info[j] + events * s2row[j] / sum0 - t * xd[j];
        info += i;
        s2row += i;
    }
}

void ReferenceLikelihoodPass(int cycle, double& logLikelihood, double* score)
{
    const int p = ParameterLayout.ParameterCount;
    std::fill(InformationMatrix, InformationMatrix + PackedSize + 1, 0.0);
    std::fill(RiskSetS1, RiskSetS1 + MaxParameters + 1, 0.0);
    std::fill(RiskSetS2, RiskSetS2 + PackedSize + 1, 0.0);
    for (int j = 1; j <= p; ++j)
        score[j] = 0.0;
    double likelihood = 0.0;
    double s0 = 0.0;

    int last = 0;
    for (int g = 1; g <= GroupCount; ++g) {
        const int first = last + 1;
        last += EventGroups.Records[g];
        if (EventGroups.Events[g] != 0)
            AccumulateGroup(score, RiskSetS1, RiskSetS2, MeanVector, likelihood, s0, first, last, cycle,
                            EventGroups.Events[g]);
    }
    logLikelihood = likelihood;
}

void LikelihoodPass(int cycle, double& logLikelihood, double* score)
{
#if defined(RISKFIT_COPROCESSOR)
    ReferenceLikelihoodPass(cycle, logLikelihood, score);
#else
    BlockedLikelihoodPass(cycle, logLikelihood, score);
#endif
    MarkOverflow(ParameterLayout.ParameterCount, logLikelihood, score, InformationMatrix);
}

void MarkOverflow(int p, double& logLikelihood, const double* score, const double* information)
{
    if (!std::isfinite(logLikelihood))
        return;
    bool finite = true;
    for (int j = 1; j <= p; ++j)
        finite = finite && std::isfinite(score[j]);
    const int size = p * (p + 1) / 2;
    for (int k = 1; k <= size; ++k)
        finite = finite && std::isfinite(information[k]);
    if (!finite)
        logLikelihood = std::nan("");
}
