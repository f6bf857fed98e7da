// Distribution functions of the reports: the normal upper tail, the
// chi-square upper tail and the confidence limits of a relative risk.
// None of them returns NaN or an infinity.
#include <cfloat>
#include <cmath>

#include "estimation/fit_state.h"
#include "ui/program_parameters.h"

namespace {

constexpr double Pi = 3.14159265358979323846;

// exp(c) with the guards of the limit functions: 0 below -1000, NotDetermined
// above 1000 and wherever the exponential leaves the double range.
double GuardedExp(double c)
{
    if (c < -1000.0)
        return 0.0;
    if (!(c <= 1000.0)) // also a NaN exponent
        return NotDetermined;
    const double value = std::exp(c);
    return value > DBL_MAX ? NotDetermined : value;
}

} // namespace

// Abramowitz and Stegun 26.2.17; absolute error below 7.5e-8.
double NormalTail(double x)
{
    if (!(5.0 > x))
        return 0.0;
    const double phi = std::exp(-x * x / 2.0) / std::sqrt(2.0 * Pi);
    const double t = 1.0 / (1.0 + 0.2316419 * std::fabs(x));
    const double lnT = std::log(t);
    return phi * (0.319381530 * t + -0.356563782 * std::exp(2.0 * lnT) + 1.781477937 * std::exp(3.0 * lnT) +
                  -1.821255978 * std::exp(4.0 * lnT) + 1.330274429 * std::exp(5.0 * lnT));
}

// Series of the lower incomplete gamma function. Beyond about 1420 the series
// leaves the double range; the tail is then far below anything printed, so
// the result is 0.
double ChiSquareTail(double x, int df)
{
    if (df < 1)
        return -1.0;
    if (df > 30)
        return -2.0;
    if (x < 0.0)
        return -3.0;
    if (x == 0.0)
        return 1.0;
    if (std::isnan(x))
        return -3.0;

    double sum = 1.0;
    double term = 1.0;
    double k = df;
    do {
        k += 2.0;
        term = term * x / k;
        sum += term;
        if (sum > DBL_MAX)
            return 0.0;
    } while (!(term < 1e-8));

    double f = (df % 2 == 1) ? 1.0 : 2.0;
    double prod = f;
    while (f < df) {
        f += 2.0;
        prod *= f;
    }

    double g;
    if (df % 2 == 1)
        g = std::sqrt(2.0 / (Pi * x)) * std::exp(((df + 1) / 2.0) * std::log(x) - x / 2.0);
    else
        g = std::exp((df / 2.0) * std::log(x) - x / 2.0);

    const double tail = std::fabs(1.0 - g * sum / prod);
    return std::isfinite(tail) ? tail : 0.0;
}

double UpperLimit(double b, double se)
{
    return GuardedExp(b + ProgramParameters.ConfidenceZ * se);
}

double LowerLimit(double b, double se)
{
    return GuardedExp(b - ProgramParameters.ConfidenceZ * se);
}
