// Distribution functions of the reports: the normal upper tail, the
// chi-square upper tail and the confidence limits of a relative risk.
// None of them returns NaN or an infinity.
#include <cfloat>
#include <cmath>

#include "console/program_parameters.h"
#include "estimation/fit_state.h"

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

// The upper tail itself, never 1 minus the distribution function, which for
// large statistics keeps only rounding noise. With a = df/2 and y = x/2 the
// tail is the regularized upper incomplete gamma function Q(a, y), and for
// whole and half-whole a it is a finite sum of positive terms:
//   df even: Q = exp(-y) * sum[k = 0 .. a-1] y^k / k!
//   df odd:  Q = erfc(sqrt(y)) + exp(-y) * sum[k = 1 .. a-1/2] y^(k-1/2) / G(k+1/2)
// Nothing cancels, so the relative error stays near the rounding of the
// exponent. Past y = a the terms grow, so they are summed from the largest
// down, its factor exp(-y) y^top / G(top+1) taken in logarithms: the tail
// stays a normal double as long as the true one is.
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
    if (std::isinf(x))
        return 0.0;

    const double y = x / 2.0;
    const bool odd = df % 2 == 1;
    // The terms run over the exponents first, first + 1, ..., last of y.
    const double first = odd ? 0.5 : 0.0;
    const int count = odd ? (df - 1) / 2 : df / 2;
    double tail = odd ? std::erfc(std::sqrt(y)) : 0.0;
    if (count == 0)
        return tail;
    const double last = first + (count - 1);

    double sum = 0.0;
    if (y <= last + 1.0) {
        // Rising terms from y^first / G(first + 1).
        double term = odd ? std::exp(-y) * std::sqrt(y) / (std::sqrt(Pi) / 2.0) : std::exp(-y);
        for (int k = 0; k < count; ++k) {
            sum += term;
            term *= y / (first + k + 1.0);
        }
        return tail + sum;
    }
    // G(last + 1) as a product, from G(1) = 1 or G(3/2) = sqrt(pi)/2.
    double gamma = odd ? std::sqrt(Pi) / 2.0 : 1.0;
    for (double e = first + 1.0; e <= last; e += 1.0)
        gamma *= e;
    double ratio = 1.0;
    for (double e = last; e >= first; e -= 1.0) {
        sum += ratio;
        ratio *= e / y;
    }
    const double top = std::exp(last * std::log(y) - y - std::log(gamma));
    return tail + top * sum;
}

double UpperLimit(double b, double se)
{
    return GuardedExp(b + ProgramParameters.ConfidenceZ * se);
}

double LowerLimit(double b, double se)
{
    return GuardedExp(b - ProgramParameters.ConfidenceZ * se);
}
