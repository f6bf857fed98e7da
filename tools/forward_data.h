// Survival data sets for the forward-addition checks at scale, made the
// same on every machine: 16000 records of TIME (whole days, with ties),
// STATUS (1 event, 0 censored) and 40 candidates X01..X40 drawn from the
// standard normal, of which X01..X10 act on the hazard with falling
// strength (one-term chi-squares from several hundred down to a few) and
// the rest are noise. Our own generator and transforms, so that neither a
// library's random engine nor its distributions can change the data.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace forward_data {

constexpr int RecordCount = 16000;
constexpr int CandidateCount = 40;
constexpr int VariableCount = CandidateCount + 2; // TIME, STATUS, X01..X40
constexpr double Effects[10] = {0.26, 0.20, 0.16, 0.13, 0.105, 0.085, 0.07, 0.055, 0.045, 0.035};

struct Generator {
    uint64_t State = 20261224;

    uint64_t Next() // splitmix64
    {
        uint64_t z = (State += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // In (0, 1): never 0, so that its logarithm is finite.
    double Uniform() { return (static_cast<double>(Next() >> 11) + 0.5) / 9007199254740992.0; }
    double Normal() // Box-Muller, one of the pair
    {
        const double u = Uniform(), v = Uniform();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
    }
};

inline std::string VariableName(int v)
{
    if (v == 1)
        return "TIME";
    if (v == 2)
        return "STATUS";
    char name[16];
    std::snprintf(name, sizeof name, "X%02d", v - 2);
    return name;
}

// The data file: one record per line, the candidates with 3 decimals, so
// that the file's numbers are what both sides read.
inline std::string DataText()
{
    Generator random;
    std::string text;
    char field[32];
    double x[CandidateCount];
    for (int r = 0; r < RecordCount; ++r) {
        double predictor = 0.0;
        for (int j = 0; j < CandidateCount; ++j) {
            std::snprintf(field, sizeof field, "%.3f", random.Normal());
            x[j] = std::strtod(field, nullptr);
            if (j < 10)
                predictor += Effects[j] * x[j];
        }
        // Exponential event time of median about two years, uniform
        // censoring over five: about two thirds are events.
        const double event = -std::log(random.Uniform()) * 1050.0 * std::exp(-predictor);
        const double censor = random.Uniform() * 1826.0;
        const double days = std::ceil(event < censor ? event : censor);
        std::snprintf(field, sizeof field, "%.0f %d", days, event < censor ? 1 : 0);
        text += field;
        for (int j = 0; j < CandidateCount; ++j) {
            std::snprintf(field, sizeof field, " %.3f", x[j]);
            text += field;
        }
        text += '\n';
    }
    return text;
}

// The data set where both one-term P-values underflow: 16000 records of
// TIME, STATUS, X (standard normal, 3 decimals) and G (categories 1..9
// drawn evenly, log hazard rising by 0.1635 a category), with effects
// tuned so that G on 8 degrees of freedom has the larger chi-square (about
// 1512 against 1498) and X on 1 the smaller P-value (log P about -753
// against -738).
constexpr int UnderflowVariableCount = 4;
constexpr double UnderflowEffectOfX = 0.41;
constexpr double UnderflowStepOfG = 0.1635;

inline std::string UnderflowDataText()
{
    Generator random;
    random.State = 20270103;
    std::string text;
    char field[64];
    for (int r = 0; r < RecordCount; ++r) {
        std::snprintf(field, sizeof field, "%.3f", random.Normal());
        const double x = std::strtod(field, nullptr);
        const int g = 1 + static_cast<int>(random.Uniform() * 9.0);
        const double predictor = UnderflowEffectOfX * x + UnderflowStepOfG * (g - 1);
        const double event = -std::log(random.Uniform()) * 1050.0 * std::exp(-predictor);
        const double censor = random.Uniform() * 1826.0;
        const double days = std::ceil(event < censor ? event : censor);
        std::snprintf(field, sizeof field, "%.0f %d %.3f %d\n", days, event < censor ? 1 : 0, x, g);
        text += field;
    }
    return text;
}

} // namespace forward_data
