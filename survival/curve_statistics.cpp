// The statistics of the survival curves: Kaplan-Meier with Greenwood's
// variance, the median by R's survfit rule, life-table rows, the log-rank
// test and Harrell's concordance with its infinitesimal-jackknife error.
// They read only their arguments.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>
#include <vector>

#include "survival/survival.h"
#include "survival/small_solve.h"

namespace {

constexpr double NotANumber = std::numeric_limits<double>::quiet_NaN();

// The time at which 1 - y first reaches p, y nondecreasing from 0 at x[0]:
// R's findq, with its tolerance for a curve that sits exactly at p over a
// stretch (the middle of the stretch, to the last time when it runs there).
double FirstReaching(const std::vector<double>& x, const std::vector<double>& y, double lastTime, double p)
{
    const double tolerance = std::sqrt(std::numeric_limits<double>::epsilon());
    std::vector<double> xs, ys;
    for (std::size_t i = 0; i < y.size(); ++i) {
        if (std::isnan(y[i]))
            continue;
        if (!ys.empty() && y[i] == ys.back())
            continue; // the first time of each level
        xs.push_back(x[i]);
        ys.push_back(y[i]);
    }
    if (ys.empty() || ys.back() < p)
        return NotANumber;
    // The first level within the tolerance of p, and the first beyond it.
    auto firstAtLeast = [&](double shift) -> long {
        for (std::size_t i = 0; i < ys.size(); ++i)
            if (ys[i] + shift >= p)
                return static_cast<long>(i);
        return -1;
    };
    const long reached = firstAtLeast(tolerance);
    const long passed = firstAtLeast(-tolerance);
    if (reached < 0)
        return NotANumber;
    if (std::fabs(p - ys.back()) < tolerance)
        return (xs[reached] + lastTime) / 2.0;
    if (passed < 0)
        return NotANumber;
    return (xs[reached] + xs[passed]) / 2.0;
}

// Fenwick tree of counts over ranks 0..size-1.
struct RankTree {
    std::vector<int64_t> Counts;
    explicit RankTree(std::size_t size) : Counts(size + 1, 0) {}
    void Add(int rank)
    {
        for (std::size_t i = static_cast<std::size_t>(rank) + 1; i < Counts.size(); i += i & (~i + 1))
            ++Counts[i];
    }
    // Entries of rank below `rank`.
    int64_t Below(int rank) const
    {
        int64_t sum = 0;
        for (std::size_t i = static_cast<std::size_t>(rank); i > 0; i -= i & (~i + 1))
            sum += Counts[i];
        return sum;
    }
};

} // namespace

GroupCurve KaplanMeier(const double* times, const uint8_t* events, int n)
{
    GroupCurve curve;
    curve.Records = n;
    double survival = 1.0;
    double greenwood = 0.0;
    int atRisk = n;
    for (int i = 0; i < n;) {
        CurvePoint point{times[i], atRisk, 0, 0, 0.0, 0.0};
        int j = i;
        for (; j < n && times[j] == times[i]; ++j)
            (events[j] ? point.Events : point.Censored) += 1;
        const int d = point.Events;
        if (d > 0) {
            survival *= 1.0 - static_cast<double>(d) / atRisk;
            greenwood += d < atRisk ? static_cast<double>(d) / (static_cast<double>(atRisk) * (atRisk - d))
                                    : std::numeric_limits<double>::infinity();
        }
        point.Survival = survival;
        point.GreenwoodSum = greenwood;
        curve.Events += d;
        curve.Points.push_back(point);
        atRisk -= j - i;
        i = j;
    }
    return curve;
}

double LowerCurve(const CurvePoint& point, double z)
{
    if (point.Survival <= 0.0)
        return NotANumber;
    return point.Survival * std::exp(-z * std::sqrt(point.GreenwoodSum));
}

double UpperCurve(const CurvePoint& point, double z)
{
    if (point.Survival <= 0.0)
        return NotANumber;
    return std::min(1.0, point.Survival * std::exp(z * std::sqrt(point.GreenwoodSum)));
}

MedianEstimate MedianSurvival(const GroupCurve& curve, double z)
{
    if (curve.Points.empty())
        return {NotANumber, NotANumber, NotANumber};
    std::vector<double> x{0.0}, estimate{0.0}, lower{0.0}, upper{0.0};
    for (const CurvePoint& point : curve.Points) {
        x.push_back(point.Time);
        estimate.push_back(1.0 - point.Survival);
        lower.push_back(1.0 - LowerCurve(point, z));
        upper.push_back(1.0 - UpperCurve(point, z));
    }
    const double last = curve.Points.back().Time;
    // The lower curve falls to one half first: the lower limit.
    return {FirstReaching(x, estimate, last, 0.5), FirstReaching(x, lower, last, 0.5),
            FirstReaching(x, upper, last, 0.5)};
}

LifeTableRow LifeTableAt(const GroupCurve& curve, double time, double after, double z)
{
    LifeTableRow row{time, 0, 0, 1.0, 0.0, 1.0, 1.0};
    const CurvePoint* reached = nullptr;
    for (const CurvePoint& point : curve.Points) {
        if (point.Time >= time)
            row.AtRisk += point.Events + point.Censored;
        if (point.Time > after && point.Time <= time)
            row.Events += point.Events;
        if (point.Time <= time)
            reached = &point;
    }
    if (reached == nullptr)
        return row;
    row.Survival = reached->Survival;
    if (row.Survival <= 0.0) {
        row.StandardError = row.Lower = row.Upper = NotANumber;
        return row;
    }
    row.StandardError = row.Survival * std::sqrt(reached->GreenwoodSum);
    row.Lower = LowerCurve(*reached, z);
    row.Upper = UpperCurve(*reached, z);
    return row;
}

LogRankResult LogRankTest(const double* times, const uint8_t* events, const int* groups, int n, int groupCount)
{
    const int g = groupCount;
    std::vector<double> observed(g + 1, 0.0), expected(g + 1, 0.0), variance((g + 1) * (g + 1), 0.0);
    std::vector<int64_t> atRisk(g + 1, 0), deaths(g + 1, 0);
    int64_t total = 0;
    // From the longest time down, so that the risk set grows as it goes.
    for (int last = n - 1; last >= 0;) {
        int first = last;
        while (first > 0 && times[first - 1] == times[last])
            --first;
        std::fill(deaths.begin(), deaths.end(), 0);
        int64_t d = 0;
        for (int i = first; i <= last; ++i) {
            ++atRisk[groups[i]];
            ++total;
            if (events[i]) {
                ++deaths[groups[i]];
                ++d;
            }
        }
        if (d > 0) {
            const double nr = static_cast<double>(total);
            // Hypergeometric: d (n - d) / (n - 1) times n_j (n delta_jk - n_k) / n^2.
            const double factor = total > 1 ? d * (nr - d) / (nr * nr * (nr - 1.0)) : 0.0;
            for (int j = 1; j <= g; ++j) {
                observed[j] += static_cast<double>(deaths[j]);
                expected[j] += d * atRisk[j] / nr;
                for (int k = 1; k <= g; ++k)
                    variance[j * (g + 1) + k] +=
                        factor * atRisk[j] * ((j == k ? nr : 0.0) - static_cast<double>(atRisk[k]));
            }
        }
        last = first - 1;
    }
    // The groups with expected events, the first of them left out.
    std::vector<int> kept;
    for (int j = 1; j <= g; ++j)
        if (expected[j] > 0.0)
            kept.push_back(j);
    LogRankResult result{0.0, static_cast<int>(kept.size()) - 1};
    if (kept.size() < 2)
        return result;
    const int m = static_cast<int>(kept.size()) - 1;
    std::vector<double> matrix(m * m), difference(m);
    for (int a = 0; a < m; ++a) {
        difference[a] = observed[kept[a + 1]] - expected[kept[a + 1]];
        for (int b = 0; b < m; ++b)
            matrix[a * m + b] = variance[kept[a + 1] * (g + 1) + kept[b + 1]];
    }
    result.ChiSquare = QuadraticFormOfInverse(matrix, difference, m);
    return result;
}

ConcordanceResult Concordance(const double* times, const uint8_t* events, const double* risk, int n)
{
    ConcordanceResult result{0, 0, 0, 0, 0, NotANumber, NotANumber};
    // Ranks of the risk scores, equal scores one rank.
    // Score and record side by side: a sort of pairs reads memory in order.
    std::vector<std::pair<double, int>> byRisk(n);
    for (int i = 0; i < n; ++i)
        byRisk[i] = {risk[i], i};
    std::sort(byRisk.begin(), byRisk.end());
    std::vector<int> rank(n);
    int ranks = 0;
    for (int q = 0; q < n; ++q) {
        if (q > 0 && byRisk[q].first != byRisk[q - 1].first)
            ++ranks;
        rank[byRisk[q].second] = ranks;
    }
    ranks += n > 0;
    // By time, and within a time by rank, so that the ties of both are runs.
    // Records that come in order of time (the fit's do) are only sorted
    // within their tied runs.
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    const auto byTimeAndRank = [&](int a, int b) {
        return times[a] != times[b] ? times[a] < times[b] : rank[a] < rank[b];
    };
    if (std::is_sorted(times, times + n)) {
        for (int first = 0; first < n;) {
            int last = first;
            while (last + 1 < n && times[last + 1] == times[first])
                ++last;
            std::sort(order.begin() + first, order.begin() + last + 1, byTimeAndRank);
            first = last + 1;
        }
    } else {
        std::sort(order.begin(), order.end(), byTimeAndRank);
    }
    // Per record the comparable pairs it is in, concordant, discordant and tied in risk.
    std::vector<int64_t> concordant(n, 0), discordant(n, 0), tied(n, 0);

    // The shorter member: an event against every record with a longer time
    // and the censored records of its own time.
    RankTree longer(ranks);
    int64_t longerCount = 0;
    for (int last = n - 1; last >= 0;) {
        int first = last;
        while (first > 0 && times[order[first - 1]] == times[order[last]])
            --first;
        for (int q = first; q <= last; ++q)
            if (!events[order[q]]) {
                longer.Add(rank[order[q]]);
                ++longerCount;
            }
        for (int q = first; q <= last; ++q) {
            const int i = order[q];
            if (!events[i])
                continue;
            const int64_t below = longer.Below(rank[i]);
            const int64_t same = longer.Below(rank[i] + 1) - below;
            concordant[i] += below;
            discordant[i] += longerCount - below - same;
            tied[i] += same;
        }
        for (int q = first; q <= last; ++q)
            if (events[order[q]]) {
                longer.Add(rank[order[q]]);
                ++longerCount;
            }
        // Events tied in time, and in time and risk.
        for (int q = first; q <= last;) {
            int r = q;
            int64_t sameRisk = 0;
            for (; r <= last && rank[order[r]] == rank[order[q]]; ++r)
                sameRisk += events[order[r]] != 0;
            result.TiedBoth += sameRisk * (sameRisk - 1) / 2;
            q = r;
        }
        int64_t eventsHere = 0;
        for (int q = first; q <= last; ++q)
            eventsHere += events[order[q]] != 0;
        result.TiedTime += eventsHere * (eventsHere - 1) / 2;
        last = first - 1;
    }
    result.TiedTime -= result.TiedBoth;

    // The longer member: every event with a shorter time, and for a
    // censored record the events of its own time as well.
    RankTree shorter(ranks);
    int64_t shorterCount = 0;
    for (int first = 0; first < n;) {
        int last = first;
        while (last + 1 < n && times[order[last + 1]] == times[order[first]])
            ++last;
        auto count = [&](int j) {
            const int64_t below = shorter.Below(rank[j]);
            const int64_t same = shorter.Below(rank[j] + 1) - below;
            concordant[j] += shorterCount - below - same;
            discordant[j] += below;
            tied[j] += same;
        };
        for (int q = first; q <= last; ++q)
            if (events[order[q]])
                count(order[q]);
        for (int q = first; q <= last; ++q)
            if (events[order[q]]) {
                shorter.Add(rank[order[q]]);
                ++shorterCount;
            }
        for (int q = first; q <= last; ++q)
            if (!events[order[q]])
                count(order[q]);
        first = last + 1;
    }

    int64_t c = 0, d = 0, t = 0;
    for (int i = 0; i < n; ++i) {
        c += concordant[i];
        d += discordant[i];
        t += tied[i];
    }
    result.Concordant = c / 2;
    result.Discordant = d / 2;
    result.TiedRisk = t / 2;
    const double pairs = static_cast<double>(result.Concordant + result.Discordant + result.TiedRisk);
    if (pairs <= 0.0)
        return result;
    result.C = (result.Concordant + result.TiedRisk / 2.0) / pairs;
    const double somers = (result.Concordant - result.Discordant) / pairs;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double dfbeta = (concordant[i] - discordant[i]) / pairs -
                              somers / pairs * static_cast<double>(concordant[i] + discordant[i] + tied[i]);
        sum += dfbeta * dfbeta;
    }
    result.StandardError = std::sqrt(sum / 4.0);
    return result;
}
