// ChiSquareTail against R's pchisq(x, df, lower.tail = FALSE), and its
// logarithm against pchisq(..., log.p = TRUE), on the grid of
// tools/chisquare_reference.R, for both builds.
#pragma once

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <fstream>
#include <iostream>
#include <string>

#include "estimation/fit_state.h"

// Where R's tail is a normal double, a relative error of 1e-12 at most;
// below that 0 or a subnormal. The logarithm everywhere within 1e-12
// relative, and exactly 0 for a tail of 1. Prints the largest relative
// errors found.
inline void ExpectChiSquareTailsOfTheGrid(const char* build)
{
    std::ifstream grid(std::string(RISKFIT_SOURCE_DIR) + "/tests/estimation/fixtures/chisquare_tail.grid");
    ASSERT_TRUE(grid) << "the grid fixture is missing";
    double x = 0.0, reference = 0.0, logReference = 0.0;
    int df = 0, points = 0;
    double largest = 0.0, largestX = 0.0, largestLog = 0.0, largestLogX = 0.0;
    int largestDf = 0, largestLogDf = 0;
    while (grid >> x >> df >> reference >> logReference) {
        ++points;
        double logTail = 1.0;
        const double tail = ChiSquareTail(x, df, logTail);
        EXPECT_EQ(tail, ChiSquareTail(x, df)) << "x " << x << " df " << df;
        if (logReference == 0.0) {
            EXPECT_EQ(logTail, 0.0) << "x " << x << " df " << df;
        } else {
            const double logError = std::fabs(logTail - logReference) / -logReference;
            EXPECT_LE(logError, 1e-12) << "x " << x << " df " << df << ": log " << logTail << " against R's "
                                       << logReference;
            if (logError > largestLog)
                largestLog = logError, largestLogX = x, largestLogDf = df;
        }
        if (reference < DBL_MIN) {
            EXPECT_TRUE(tail >= 0.0 && tail < DBL_MIN) << "x " << x << " df " << df << ": " << tail;
            continue;
        }
        const double error = std::fabs(tail - reference) / reference;
        EXPECT_LE(error, 1e-12) << "x " << x << " df " << df << ": " << tail << " against R's " << reference;
        if (error > largest)
            largest = error, largestX = x, largestDf = df;
    }
    EXPECT_EQ(points, 11010) << "the grid was not read whole";
    std::cout << build << ": largest relative error against R " << largest << " (x " << largestX << ", df "
              << largestDf << "), of its logarithm " << largestLog << " (x " << largestLogX << ", df "
              << largestLogDf << ")\n";
}
