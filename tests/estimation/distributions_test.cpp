/*
 * Checks the normal tail, the chi-square tail and the confidence limits that the fit reports rely
 * on. Expected values come from closed forms, table values and the R grid in the shared header,
 * and error codes and cut-offs are compared exactly. The tail functions are called with plain
 * arguments, while the limits read the confidence multiplier from the global ProgramParameters, so
 * that test sets the defaults first and restores them at its end.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "console/program_parameters.h"
#include "estimation/fit_state.h"
#include "tests/estimation/chisquare_grid.h"

namespace {

TEST(NormalTail, ValuesOfTheFormula)
{
    EXPECT_NEAR(NormalTail(0.0), 0.5, 7.5e-8);
    EXPECT_NEAR(NormalTail(1.96), 0.0249979, 7.5e-8);
    EXPECT_EQ(NormalTail(-1.96), NormalTail(1.96));
    EXPECT_EQ(NormalTail(5.0), 0.0);
    EXPECT_EQ(NormalTail(4.9999), NormalTail(4.9999)); // defined just below 5
    EXPECT_GT(NormalTail(4.9999), 0.0);
    EXPECT_EQ(NormalTail(std::nan("")), 0.0);
    EXPECT_EQ(NormalTail(-1e300), 0.0);
    // The formula against the exact tail over the range it is used in.
    for (double x = -6.0; x < 5.0; x += 0.01)
        EXPECT_NEAR(NormalTail(x), 0.5 * std::erfc(std::fabs(x) / std::sqrt(2.0)), 7.5e-8) << x;
}

TEST(ChiSquareTail, ValuesAndCodes)
{
    EXPECT_NEAR(ChiSquareTail(3.841, 1), 0.05, 1e-4);
    EXPECT_NEAR(ChiSquareTail(5.991, 2), 0.05, 1e-4);
    // With 2 degrees of freedom the tail is exp(-x/2), so x = 2 gives exp(-1); with 1 it is
    // erfc(sqrt(x/2)).
    EXPECT_DOUBLE_EQ(ChiSquareTail(2.0, 2), std::exp(-1.0));
    EXPECT_DOUBLE_EQ(ChiSquareTail(1.0, 1), std::erfc(std::sqrt(0.5)));
    EXPECT_NEAR(ChiSquareTail(43.773, 30), 0.05, 1e-4);
    EXPECT_EQ(ChiSquareTail(0.0, 5), 1.0);
    // Negative results are codes, not probabilities: -1 for too few degrees of freedom, -2 for
    // more than 30, -3 for a negative or NaN statistic.
    EXPECT_EQ(ChiSquareTail(1.0, 0), -1.0);
    EXPECT_EQ(ChiSquareTail(1.0, 31), -2.0);
    EXPECT_EQ(ChiSquareTail(-0.5, 2), -3.0);
    EXPECT_EQ(ChiSquareTail(-0.5, 0), -1.0); // checks in the order df, then x
}

TEST(ChiSquareTail, LargeStatisticsKeepTheirRelativeAccuracy)
{
    ExpectChiSquareTailsOfTheGrid("riskfit");
    // On out of the double range: falling to 0, never NaN or an infinity.
    for (int df = 1; df <= 30; ++df) {
        double before = ChiSquareTail(1500.0, df);
        for (double x = 1507.3; x < 4000.0; x += 7.3) {
            const double p = ChiSquareTail(x, df);
            // A NaN fails this too, since both comparisons with it are false.
            EXPECT_TRUE(p >= 0.0 && p <= before) << x << " " << df << " " << p;
            before = p;
        }
        EXPECT_EQ(before, 0.0) << df;
    }
    EXPECT_EQ(ChiSquareTail(HUGE_VAL, 3), 0.0);
    EXPECT_EQ(ChiSquareTail(1e300, 30), 0.0);
    EXPECT_EQ(ChiSquareTail(std::nan(""), 3), -3.0);
}

TEST(ConfidenceLimits, GuardsOfTheExponent)
{
    SetDefaultProgramParameters();
    EXPECT_EQ(UpperLimit(0, 0), 1.0);
    EXPECT_EQ(LowerLimit(0, 0), 1.0);
    EXPECT_EQ(UpperLimit(999, 1), NotDetermined);
    EXPECT_EQ(LowerLimit(-999, 1), 0.0);
    EXPECT_NEAR(UpperLimit(0.5, 0.1), std::exp(0.5 + 0.196), 1e-14);
    EXPECT_NEAR(LowerLimit(0.5, 0.1), std::exp(0.5 - 0.196), 1e-14);
    // Between the double range and 1000: not determined, not infinite.
    EXPECT_EQ(UpperLimit(709.0, 1.0), NotDetermined);
    EXPECT_EQ(LowerLimit(900.0, 0.0), NotDetermined);
    // The largest exponent a double can take is about 709.78: 707 + 1.96 = 708.96 stays below it,
    // 709 + 1.96 = 710.96 does not.
    EXPECT_NEAR(UpperLimit(707.0, 1.0), std::exp(708.96), std::exp(708.96) * 1e-12);
    EXPECT_EQ(UpperLimit(std::nan(""), 1.0), NotDetermined);
    ProgramParameters.ConfidenceZ = 2.576;
    EXPECT_NEAR(UpperLimit(0.0, 1.0), std::exp(2.576), 1e-12);
    SetDefaultProgramParameters();
}

} // namespace
