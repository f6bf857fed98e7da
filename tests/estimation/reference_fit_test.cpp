// Fits of real data sets against R's survival package (coxph, Breslow ties),
// from the case files that tools/cox_reference.R writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "estimation/fit_state.h"
#include "fit_fixture.h"
#include "reference_case.h"
#include "reference_difference.h"

namespace {

// One test runs per case file name. Each sets up the program's global state, fits the model, and
// compares the globals and the returned values with R's.
class ReferenceFit : public ::testing::TestWithParam<const char*> {
public:
    // Runs once after the last data set, so the printed maxima span all of them.
    static void TearDownTestSuite()
    {
        PrintLargestDifferences();
    }
};

TEST_P(ReferenceFit, AgreesWithCoxph)
{
    const ReferenceCase c = ReadCase(GetParam());
    // A missing case file reads as an empty case without an error, and stops here.
    ASSERT_FALSE(c.Terms.empty()) << GetParam();
    FitData data(ReadNumbers(c.DataPath, static_cast<int>(c.Names.size()), c.Exclude), c.Time, c.Censor,
                 c.Response);
    ASSERT_EQ(RecordCount, c.Records);
    for (std::size_t v = 0; v < c.Names.size(); ++v)
        VariableNames[v + 1] = c.Names[v];
    // The first value is the contrast, the rest are the cuts: 1 2 3 gives contrast 1 and cuts 2
    // and 3.
    for (const auto& [v, values] : c.Factors)
        SetFactor(v, static_cast<int>(values[0]), std::vector<float>(values.begin() + 1, values.end()));
    SetModel(c.Terms);
    const int p = ParameterLayout.ParameterCount;
    // The loop below indexes Parameters up to p, so a mismatch has to end the test.
    ASSERT_EQ(p, static_cast<int>(c.Parameters.size()));
    ProgramParameters.ConvergenceCriterion = 1e-9;

    // The code starts at 99, so the 0 expected below must come from the fit.
    int16_t cycle = 0, code = 99;
    double logLikelihood = 0, score = 0;
    NewtonRaphson(cycle, code, logLikelihood, score, nullptr);
    ASSERT_EQ(code, 0);
    ASSERT_LT(cycle, ProgramParameters.IterationLimit);

    // Cycle 1 at zero coefficients: L0 = -sum of d_g ln(last_g).
    double expected0 = 0;
    int last = 0;
    // The running total is the risk set of group g. Records 2, 3 with events 1, 2 give -(ln 2 + 2
    // ln 5) = -3.912.
    for (int g = 1; g <= GroupCount; ++g) {
        last += EventGroups.Records[g];
        expected0 -= EventGroups.Events[g] * std::log(static_cast<double>(last));
    }
    EXPECT_NEAR(InitialLogLikelihood, expected0, 1e-12 * std::fabs(expected0));

    const double tolerance = 1e-6;
    const auto check = [&](const std::string& quantity, double ours, double theirs) {
        const double d = Relative(ours, theirs);
        // Noted before the check, so failing differences also reach the printed table.
        Note(quantity, d);
        EXPECT_LE(d, tolerance) << GetParam() << " " << quantity << ": " << ours << " against " << theirs;
    };
    check("loglik0", InitialLogLikelihood, c.LogLikelihood0);
    check("loglik", logLikelihood, c.LogLikelihood);
    check("score", score, c.Score);
    check("LR", 2 * (logLikelihood - InitialLogLikelihood), c.LikelihoodRatio);
    for (int k = 1; k <= p; ++k) {
        const std::vector<double>& r = c.Parameters[k - 1];
        const double b = Coefficients[k];
        // After the fit the matrix holds covariances: a diagonal of 0.04 gives a standard error of
        // 0.2.
        const double se = std::sqrt(InformationMatrix[PackedIndex(k, k)]);
        const std::string at = " " + std::to_string(k);
        check("coef", b, r[0]);
        check("se", se, r[1]);
        check("z", b / se, r[2]);
        check("exp(coef)", std::exp(b), r[4]);
        // The normal tail formula is good to 7.5e-8 absolute, so the
        // two-sided p-value to 1.5e-7 (plus what z carries).
        const double pValue = 2 * NormalTail(b / se);
        // Compared absolutely, as a tiny p-value would make the relative difference huge.
        Note("p (absolute)", std::fabs(pValue - r[3]));
        EXPECT_NEAR(pValue, r[3], 1.6e-7) << GetParam() << at;
    }
}

INSTANTIATE_TEST_SUITE_P(DataSets, ReferenceFit,
                         ::testing::Values("kidney", "stanford", "stanford_factor", "myeloid", "lung", "veteran",
                                           "ovarian"));

} // namespace
