/*
 * Checks the log-likelihood, score and information that a pass over the grouped records yields.
 * FitData fills the shared records and groups, SetModel lays out the parameters, and the test then
 * sets Coefficients before calling LikelihoodPass, which leaves the information in the shared
 * InformationMatrix. The results are held against closed forms for small data, against a direct
 * summation in long double for data with large groups and ties, and against AccumulateGroup called
 * group by group. Further cases cover exponentials that underflow or overflow.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "estimation/fit_state.h"
#include "fit_fixture.h"

namespace {

// Survival's six subjects: time, status, x (variables 1, 2, 3).
const std::vector<std::vector<float>> SixSubjects = {
    {1, 1, 1}, {1, 0, 1}, {6, 1, 1}, {6, 1, 0}, {8, 0, 0}, {9, 1, 0},
};

TEST(LikelihoodPass, SixSubjectsClosedForm)
{
    FitData data(SixSubjects, 1, 2, 1);
    SetModel({{3, 0}});
    double score[61] = {};
    double logLikelihood = 0;

    // Cycle 1: every w is 1 and L = -sum d ln(last): groups {9}, {8, 6, 6}, {1, 1}.
    Coefficients[1] = 0.0;
    LikelihoodPass(1, logLikelihood, score);
    // At b = 0 each term is the log of a risk set's size: ln 1 for the event at 9, twice ln 4 for
    // those at 6, and ln 6 for the one at 1.
    EXPECT_DOUBLE_EQ(logLikelihood, -2 * std::log(4.0) - std::log(6.0));
    // The two events at 6 give 1 - 2 * 1/4 and the event at 1 gives 1 - 3/6, together 1; the event
    // at 9 adds nothing.
    EXPECT_DOUBLE_EQ(score[1], 1.0);
    // The variance of x is 1/4 * 3/4 in the risk set at time 6, counted twice, and 1/2 * 1/2 at
    // time 1: 3/8 + 1/4 = 5/8.
    EXPECT_DOUBLE_EQ(InformationMatrix[1], 5.0 / 8.0);

    for (double b : {-1.5, 0.4, 1.7}) {
        Coefficients[1] = b;
        // Cycle 2 is passed because cycle 1 stands for the pass at zero coefficients, where the
        // weights are 1.
        LikelihoodPass(2, logLikelihood, score);
        const double r = std::exp(b);
        // The weighted share of x = 1 in the risk set: at time 1 three records with x = 1 against
        // three with x = 0, at time 6 one against three.
        const double p1 = 3 * r / (3 * r + 3), p2 = r / (r + 3);
        EXPECT_NEAR(logLikelihood, 2 * b - std::log(3 * r + 3) - 2 * std::log(r + 3), 1e-14) << b;
        EXPECT_NEAR(score[1], 2 - p1 - 2 * p2, 1e-14) << b;
        // The tied group counts its single-event term twice.
        EXPECT_NEAR(InformationMatrix[1], p1 - p1 * p1 + 2 * (p2 - p2 * p2), 1e-14) << b;
    }
}

// Records in groups that take several chunks: 100 records at the longest
// time (group 1), 150 at the next (group 2: records 101..250), exactly 70
// after them (251..320), then single times, ties, and censored records
// below the smallest event time. Variables: time, status, x1, x2, x3.
std::vector<std::vector<float>> ChunkedRows(bool trailingCensored)
{
    std::vector<std::vector<float>> rows;
    uint32_t seed = 12345;
    const auto uniform = [&seed] {
        // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on any platform. The
        // upper 24 bits are scaled to [-1, 1), and such values fit a float exactly.
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>((seed >> 8) / 16777216.0 * 2.0 - 1.0);
    };
    // The braced list evaluates its uniform() calls from left to right, so x1, x2 and x3 are drawn
    // in a fixed order.
    const auto add = [&](float time, float status, int count) {
        for (int i = 0; i < count; ++i)
            rows.push_back({time, status, uniform(), uniform(), uniform()});
    };
    add(1000, 0, 99), add(1000, 1, 1);
    add(500, 0, 148), add(500, 1, 2);
    add(300, 0, 69), add(300, 1, 1);
    // Times divisible by 3 are censored and the others are events, with 1 to 4 records each: t =
    // 299 gives four tied events, t = 201 two censored records.
    for (int t = 299; t > 200; --t)
        add(static_cast<float>(t), (t % 3 == 0) ? 0.0f : 1.0f, 1 + t % 4);
    // Added last, so that the random values of the earlier rows are the same with and without
    // these records.
    if (trailingCensored)
        add(100, 0, 5), add(50, 0, 3);
    return rows;
}

// The sums straight from their definition: every event against the records
// whose time is at least its own, in long double.
void DirectSums(int p, double& logLikelihood, std::vector<double>& score, std::vector<double>& information)
{
    // The work grows with the square of the record count, but nothing is carried from one event to
    // the next, so an error in the running sums of the pass cannot be repeated here.
    long double l = 0;
    std::vector<long double> u(p + 1, 0), info(p * (p + 1) / 2 + 1, 0);
    for (int i = 1; i <= RecordCount; ++i) {
        if (!EventFlags[i])
            continue;
        long double s0 = 0, etaI = 0;
        std::vector<long double> s1(p + 1, 0), s2(p * (p + 1) / 2 + 1, 0);
        // Parameter j belongs to variable j + 2, since time and status are the first two; the
        // function therefore fits only models whose terms are variables 3, 4, 5 in that order.
        for (int j = 1; j <= p; ++j)
            etaI += Coefficients[j] * RecordValue(i, j + 2);
        for (int r = 1; r <= RecordCount; ++r) {
            // Records tied with the event stay in its risk set, the Breslow treatment of ties.
            if (RecordValue(r, 1) < RecordValue(i, 1))
                continue;
            long double eta = 0;
            for (int j = 1; j <= p; ++j)
                eta += Coefficients[j] * RecordValue(r, j + 2);
            const long double w = std::exp(eta);
            s0 += w;
            for (int j = 1; j <= p; ++j) {
                s1[j] += w * RecordValue(r, j + 2);
                for (int m = 1; m <= j; ++m)
                    s2[PackedIndex(j, m)] += w * RecordValue(r, j + 2) * RecordValue(r, m + 2);
            }
        }
        l += etaI - std::log(s0);
        for (int j = 1; j <= p; ++j) {
            // Each event adds its own x less the weighted mean of its risk set, and below the
            // weighted covariance of that risk set.
            u[j] += RecordValue(i, j + 2) - s1[j] / s0;
            for (int m = 1; m <= j; ++m)
                info[PackedIndex(j, m)] += s2[PackedIndex(j, m)] / s0 - s1[j] * s1[m] / (s0 * s0);
        }
    }
    logLikelihood = static_cast<double>(l);
    score.assign(u.begin(), u.end());
    information.assign(info.begin(), info.end());
}

TEST(LikelihoodPass, ChunksTiesAndGroupsAgreeWithTheDefinition)
{
    FitData data(ChunkedRows(true), 1, 2, 1);
    SetModel({{3, 0}, {4, 0}, {5, 0}});
    // The group sizes are the point of these data; if grouping changed, the comparison could pass
    // without reaching the long groups it is meant for.
    ASSERT_EQ(EventGroups.Records[1], 100);
    ASSERT_EQ(EventGroups.Records[2], 150);
    ASSERT_EQ(EventGroups.Records[3], 70);
    ASSERT_EQ(EventGroups.Events[GroupCount], 0);

    Coefficients[1] = 0.3, Coefficients[2] = -0.5, Coefficients[3] = 0.8;
    double score[61] = {};
    double logLikelihood = 0;
    LikelihoodPass(2, logLikelihood, score);

    double expectedL = 0;
    std::vector<double> expectedU, expectedI;
    DirectSums(3, expectedL, expectedU, expectedI);
    EXPECT_NEAR(logLikelihood, expectedL, 1e-12 * std::fabs(expectedL));
    for (int j = 1; j <= 3; ++j)
        EXPECT_NEAR(score[j], expectedU[j], 1e-10) << j;
    for (int k = 1; k <= 6; ++k)
        EXPECT_NEAR(InformationMatrix[k], expectedI[k], 1e-10 * std::fabs(expectedI[k])) << k;
    // Three parameters fill the first six elements; the pass has to leave the rest of the packed
    // matrix at zero.
    for (int k = 7; k <= PackedSize; ++k)
        ASSERT_EQ(InformationMatrix[k], 0.0) << k;
}

TEST(LikelihoodPass, TrailingCensoredRecordsChangeNothing)
{
    double withL = 0, withoutL = 0;
    double withU[61] = {}, withoutU[61] = {};
    std::vector<double> withI;
    {
        FitData data(ChunkedRows(true), 1, 2, 1);
        SetModel({{3, 0}, {4, 0}, {5, 0}});
        Coefficients[1] = 0.3, Coefficients[2] = -0.5, Coefficients[3] = 0.8;
        LikelihoodPass(2, withL, withU);
        // InformationMatrix is shared and the second pass overwrites it, so the first result is
        // copied out.
        withI.assign(InformationMatrix + 1, InformationMatrix + 7);
    }
    FitData data(ChunkedRows(false), 1, 2, 1);
    SetModel({{3, 0}, {4, 0}, {5, 0}});
    Coefficients[1] = 0.3, Coefficients[2] = -0.5, Coefficients[3] = 0.8;
    LikelihoodPass(2, withoutL, withoutU);
    // Records censored before the first event are in no event's risk set, so the results must
    // agree to the last bit.
    EXPECT_EQ(withL, withoutL);
    for (int j = 1; j <= 3; ++j)
        EXPECT_EQ(withU[j], withoutU[j]);
    for (int k = 1; k <= 6; ++k)
        EXPECT_EQ(withI[k - 1], InformationMatrix[k]);
}

TEST(LikelihoodPass, UnderflowCountsAsTheRiskFloor)
{
    // A censored record at time 3 with x = -1000 in the risk set of an
    // event at time 2 with x = 0: its exponential underflows.
    FitData data({{3, 0, -1000}, {2, 1, 0}}, 1, 2, 1);
    SetModel({{3, 0}});
    Coefficients[1] = 1.0;
    double score[61] = {};
    double logLikelihood = 0;
    LikelihoodPass(2, logLikelihood, score);
    const double floor = ProgramParameters.RiskFloor;
    // The expected values below rest on this default: the risk sum is 1 + 1e-6, where the
    // underflowed exponential by itself would have added nothing.
    ASSERT_EQ(floor, 1e-6);
    EXPECT_DOUBLE_EQ(logLikelihood, -std::log(1 + floor));
    EXPECT_DOUBLE_EQ(score[1], 1000 * floor / (1 + floor));
    const double mean = -1000 * floor / (1 + floor);
    // The record's x squared is 1e6, so even a weight of 1e-6 contributes about 1 to the
    // information.
    EXPECT_NEAR(InformationMatrix[1], 1e6 * floor / (1 + floor) - mean * mean, 1e-12);
}

TEST(LikelihoodPass, OverflowGivesANonFiniteLikelihood)
{
    // exp(800) is beyond the double range; with x = 1e30 and eta = 700 the
    // exponential is finite but the sums of x w and x x w are not.
    FitData data({{3, 0, 1}, {2, 1, 0}, {1, 1, 1}}, 1, 2, 1);
    SetModel({{3, 0}});
    double score[61] = {};
    double logLikelihood = 0;
    Coefficients[1] = 800;
    LikelihoodPass(2, logLikelihood, score);
    EXPECT_FALSE(std::isfinite(logLikelihood));

    FitData big({{3, 0, 1e30f}, {2, 1, 0}, {1, 1, 1}}, 1, 2, 1);
    SetModel({{3, 0}});
    Coefficients[1] = 700 / 1e30;
    LikelihoodPass(2, logLikelihood, score);
    // The risk sum, about 1e304, still has a finite logarithm, so the log-likelihood has to be
    // made non-finite because the other sums overflowed.
    EXPECT_FALSE(std::isfinite(logLikelihood));
}

} // namespace

namespace {

// Runs the groups by hand with vectors owned by the test, and expects exactly the numbers of the
// reference pass.
TEST(AccumulateGroup, OwnVectorsGiveThePassResults)
{
    FitData data(ChunkedRows(true), 1, 2, 1);
    SetModel({{3, 0}, {4, 0}, {5, 0}});
    Coefficients[1] = -0.2, Coefficients[2] = 0.1, Coefficients[3] = 0.6;
    double passScore[61] = {};
    double passL = 0;
    ReferenceLikelihoodPass(2, passL, passScore);

    // s0, s1 and s2 are set to zero once, before the first group: they grow from group to group,
    // since each later group has a shorter time and its risk set includes the earlier records.
    double score[61] = {}, s1[61] = {}, s2[PackedSize + 1] = {}, scratch[61] = {};
    double information[PackedSize + 1] = {};
    double l = 0, s0 = 0;
    int last = 0;
    for (int g = 1; g <= GroupCount; ++g) {
        const int first = last + 1;
        last += EventGroups.Records[g];
        // The group without events holds the trailing censored records, which belong to no risk
        // set, so it can be passed over.
        if (EventGroups.Events[g] != 0)
            AccumulateGroup(score, s1, s2, scratch, l, s0, first, last, 2, EventGroups.Events[g], information);
    }
    EXPECT_EQ(l, passL);
    for (int j = 1; j <= 3; ++j)
        EXPECT_EQ(score[j], passScore[j]);
    for (int k = 1; k <= 6; ++k)
        EXPECT_EQ(information[k], InformationMatrix[k]);
    // On return scratch holds the mean vector of the last group's risk set.
    for (int j = 1; j <= 3; ++j)
        EXPECT_DOUBLE_EQ(scratch[j], s1[j] / s0);
}

} // namespace
