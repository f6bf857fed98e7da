// A registry extract, made the same on every machine: survival times in
// whole days over ten years and ten covariates of the kinds a registry
// holds, for the tests at registry size (200000 records) and, with ten
// more normal covariates X11..X20, for the benchmark at 10^6 records.
//
//    1 TIME    days to the event or the end of follow-up; 0 for the records
//              withdrawn at entry (0.5 %), which make the last event-time
//              group, of nearly a thousand records
//    2 STATUS  1 event, 0 censored
//    3 AGE     30..90, one decimal
//    4 SEX     1, 2
//    5 STAGE   1..4
//    6 BMI     about 27, one decimal; 99 (not measured) for 4 %
//    7 SBP     whole mmHg
//    8 CHOL    two decimals
//    9 MARKER  log-normal, three decimals
//   10 SCORE   0..10
//   11 TREAT   0, 1
//   12 REGION  1..5
//
// The generator and transforms of tools/forward_data.h, with a seed of its
// own, so that no library's random engine can change the data.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "forward_data.h"

namespace registry_data {

constexpr int TestRecords = 200000;
constexpr int TestCovariates = 10;
constexpr int BenchRecords = 1000000;
constexpr int BenchCovariates = 20;

inline std::string VariableName(int v)
{
    static const char* const named[] = {"TIME", "STATUS", "AGE",   "SEX",   "STAGE", "BMI",
                                        "SBP",  "CHOL",   "MARKER", "SCORE", "TREAT", "REGION"};
    if (v <= 12)
        return named[v - 1];
    char name[8];
    std::snprintf(name, sizeof name, "X%02d", v - 2);
    return name;
}

inline int Whole(forward_data::Generator& random, int low, int high)
{
    return low + static_cast<int>(random.Uniform() * (high - low + 1));
}

// Rounded as the file writes it, so that both sides fit the file's numbers.
inline double Rounded(double x, int decimals)
{
    char field[48];
    std::snprintf(field, sizeof field, "%.*f", decimals, x);
    return std::strtod(field, nullptr);
}

// The data file: one record per line, 2 + covariates values.
inline std::string DataText(int records = TestRecords, int covariates = TestCovariates)
{
    forward_data::Generator random{20261225};
    std::string text;
    text.reserve(static_cast<std::size_t>(records) * (40 + 7 * static_cast<std::size_t>(covariates)));
    char field[64];
    constexpr double StageEffect[5] = {0, 0, 0.3, 0.6, 1.0};
    for (int r = 0; r < records; ++r) {
        const double age = Rounded(30 + 60 * random.Uniform(), 1);
        const int sex = Whole(random, 1, 2);
        const int stage = Whole(random, 1, 4);
        const double bmi = Rounded(27 + 4 * random.Normal(), 1);
        const bool bmiMissing = random.Uniform() < 0.04;
        const double sbp = Rounded(135 + 18 * random.Normal(), 0);
        const double chol = Rounded(5.5 + random.Normal(), 2);
        const double marker = Rounded(std::exp(0.5 * random.Normal()), 3);
        const int score = Whole(random, 0, 10);
        const int treat = Whole(random, 0, 1);
        const int region = Whole(random, 1, 5);
        double predictor = 0.03 * (age - 60) + 0.25 * (sex - 1) + StageEffect[stage] + 0.02 * (bmi - 27) +
                           0.005 * (sbp - 135) + 0.1 * (chol - 5.5) + 0.15 * std::log(marker) +
                           0.05 * (score - 5) - 0.3 * treat + 0.05 * region;
        std::string extra;
        for (int j = 11; j <= covariates; ++j) {
            const double x = Rounded(random.Normal(), 3);
            predictor += (j <= 15 ? 0.05 : 0.0) * x;
            std::snprintf(field, sizeof field, " %.3f", x);
            extra += field;
        }
        // Exponential event times of median about three years, uniform
        // censoring over ten, some withdrawn at entry.
        const double event = -std::log(random.Uniform()) * 1500.0 * std::exp(-predictor);
        const double censor = random.Uniform() < 0.005 ? 0.0 : random.Uniform() * 3650.0;
        const bool died = event < censor;
        const double days = std::ceil(died ? event : censor);
        std::snprintf(field, sizeof field, "%.0f %d %.1f %d %d", days, died ? 1 : 0, age, sex, stage);
        text += field;
        std::snprintf(field, sizeof field, " %.1f %.0f %.2f %.3f %d %d %d", bmiMissing ? 99.0 : bmi, sbp, chol,
                      marker, score, treat, region);
        text += field;
        text += extra;
        text += '\n';
    }
    return text;
}

} // namespace registry_data
