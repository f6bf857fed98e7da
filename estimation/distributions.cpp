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

namespace {

// G(e + 1) for e = 0, 1/2, 1, 3/2, ...: a product from G(1) = 1 or
// G(3/2) = sqrt(pi)/2, exact where a logarithm of the gamma function is not.
double GammaOfNext(double e)
{
    const bool half = e != std::floor(e);
    double gamma = half ? std::sqrt(Pi) / 2.0 : 1.0;
    for (double f = half ? 1.5 : 1.0; f <= e; f += 1.0)
        gamma *= f;
    return gamma;
}

// log erfc(sqrt(y)) where erfc underflows (y past about 700): -y plus the
// logarithm of the scaled function exp(z^2) erfc(z), from its continued
// fraction 1 / (sqrt(pi) (z + (1/2) / (z + 1 / (z + (3/2) / (z + ...))))),
// which 60 levels give to the last bit for z above 5.
double LogErfcOfRoot(double y)
{
    const double z = std::sqrt(y);
    double fraction = z;
    for (int k = 60; k >= 1; --k)
        fraction = z + (k / 2.0) / fraction;
    return -y - std::log(std::sqrt(Pi) * fraction);
}

// The lower tail P(a, y) = 1 - Q for y below about a, where Q is near 1 and
// only P keeps the digits of log Q = log(1 - P): the series
// y^a e^-y / G(a+1) * sum[n >= 0] y^n / ((a+1) ... (a+n)).
double LowerTail(double a, double y)
{
    double term = 1.0, sum = 1.0;
    for (double n = 1.0; term > 1e-17 * sum && n < 100000.0; n += 1.0) {
        term *= y / (a + n);
        sum += term;
    }
    return std::exp(a * std::log(y) - y) / GammaOfNext(a) * sum;
}

// Below this a tail has lost digits to the subnormal range, or is 0: its
// logarithm is then taken from logarithms throughout.
constexpr double SmallestTrustedTail = 1e-300;

} // namespace

// The upper tail itself, never 1 minus the distribution function, which for
// large statistics keeps only rounding noise. With a = df/2 and y = x/2 the
// tail is the regularized upper incomplete gamma function Q(a, y), and for
// whole and half-whole a it is a finite sum of positive terms:
//   df even: Q = exp(-y) * sum[k = 0 .. a-1] y^k / k!
//   df odd:  Q = erfc(sqrt(y)) + exp(-y) * sum[k = 1 .. a-1/2] y^(k-1/2) / G(k+1/2)
// Nothing cancels, so the relative error stays near the rounding of the
// exponent. Past y = a the terms grow, so they are summed from the largest
// down, its factor exp(-y) y^top / G(top+1) taken in logarithms: the tail
// stays a normal double as long as the true one is, and its logarithm is
// that factor's logarithm plus the log of the sum, erfc's part included
// through its own logarithm.
double ChiSquareTail(double x, int df, double& logTail)
{
    logTail = 0.0;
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
    if (std::isinf(x)) {
        logTail = -DBL_MAX;
        return 0.0;
    }

    const double y = x / 2.0;
    const bool odd = df % 2 == 1;
    // The terms run over the exponents first, first + 1, ..., last of y.
    const double first = odd ? 0.5 : 0.0;
    const int count = odd ? (df - 1) / 2 : df / 2;
    double tail = odd ? std::erfc(std::sqrt(y)) : 0.0;
    double logTop = 0.0, sum = 0.0;
    if (count > 0) {
        const double last = first + (count - 1);
        if (y <= last + 1.0) {
            // Rising terms from y^first / G(first + 1).
            double term = odd ? std::exp(-y) * std::sqrt(y) / (std::sqrt(Pi) / 2.0) : std::exp(-y);
            for (int k = 0; k < count; ++k) {
                sum += term;
                term *= y / (first + k + 1.0);
            }
            tail += sum;
        } else {
            double ratio = 1.0;
            for (double e = last; e >= first; e -= 1.0) {
                sum += ratio;
                ratio *= e / y;
            }
            logTop = last * std::log(y) - y - std::log(GammaOfNext(last));
            tail += std::exp(logTop) * sum;
        }
    }

    if (tail > 0.5)
        logTail = std::log1p(-LowerTail(df / 2.0, y));
    else if (tail >= SmallestTrustedTail)
        logTail = std::log(tail);
    else if (count == 0)
        logTail = LogErfcOfRoot(y);
    else
        logTail = logTop + std::log(sum + (odd ? std::exp(LogErfcOfRoot(y) - logTop) : 0.0));
    if (!(logTail >= -DBL_MAX))
        logTail = -DBL_MAX;
    return tail;
}

double ChiSquareTail(double x, int df)
{
    double logTail = 0.0;
    return ChiSquareTail(x, df, logTail);
}

double UpperLimit(double b, double se)
{
    return GuardedExp(b + ProgramParameters.ConfidenceZ * se);
}

double LowerLimit(double b, double se)
{
    return GuardedExp(b - ProgramParameters.ConfidenceZ * se);
}
