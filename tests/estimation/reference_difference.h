// The comparisons with R's numbers: relative differences, and the largest
// one per quantity over a test suite, printed (and forgotten) when the suite
// ends; the tests of a suite run together, shuffled or not.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

inline double Relative(double a, double b)
{
    return std::fabs(a - b) / std::max(std::fabs(b), 1e-300);
}

inline std::map<std::string, double>& LargestDifferences()
{
    static std::map<std::string, double> largest;
    return largest;
}

inline void Note(const std::string& quantity, double difference)
{
    double& d = LargestDifferences()[quantity];
    d = std::max(d, difference);
}

inline void PrintLargestDifferences()
{
    for (const auto& [quantity, difference] : LargestDifferences())
        std::printf("largest difference from R, %-22s %.3g\n", quantity.c_str(), difference);
    LargestDifferences().clear();
}
