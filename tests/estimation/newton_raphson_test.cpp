/*
 * Runs the Newton-Raphson fit on small data sets whose likelihood can be worked out by hand, and
 * on two example files against a plain Newton loop kept here as a yardstick. Each test builds its
 * records with FitData, lays out a model, adjusts the global ProgramParameters and then fits; that
 * order matters because FitData resets the state. Coefficients and the inverse information come
 * back in globals, the remaining results in FitResult. Tests of the cycle display or of the full
 * report start a scripted 25-line screen first and read its rows, or the report file, afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "estimation/fit_state.h"
#include "fit_fixture.h"
#include "platform/platform.h"
#include "console/console.h"
#include "console/report.h"
#include "console/text.h"

namespace {

void StartScreen()
{
    PlatformStartScripted("");
    for (int a = 0; a < 256; ++a)
        ColourMap[a] = static_cast<uint8_t>(a);
    ScreenLines = 25;
    ConsoleSetWindow(25);
    ConsoleClearScreen();
}

// Code starts at 99, so a fit that leaves it untouched fails the checks for 0.
struct FitResult {
    int16_t Cycle = 0, Code = 99;
    double LogLikelihood = 0, Score = 0;
};

FitResult Fit(bool display = false)
{
    FitResult r;
    if (display)
        NewtonRaphsonWithCycleDisplay(r.Cycle, r.Code, r.LogLikelihood, r.Score);
    else
        NewtonRaphson(r.Cycle, r.Code, r.LogLikelihood, r.Score, nullptr);
    return r;
}

// Cycle lines on the screen: cycle number and log-likelihood ("ND" read as NaN).
std::vector<std::pair<int, double>> CycleLines()
{
    std::vector<std::pair<int, double>> lines;
    // Rows 7 to 24 hold 18 cycles, after which the display starts a fresh screen; what is read is
    // therefore the last screen, not the whole history. The first row without a leading number
    // ends the list.
    for (int row = 7; row <= 24; ++row) {
        const std::string text = ScreenRowText(row);
        int cycle = 0;
        if (std::sscanf(text.c_str(), "%d", &cycle) != 1)
            break;
        const std::string value = text.substr(4, 20);
        lines.push_back({cycle, value.find("ND") != std::string::npos ? std::nan("") : std::stod(value)});
    }
    return lines;
}

// Time, status, x: one x = 1 record (event at 20) among `others` records
// with x = 0 censored at 100, and one x = 0 event at 10. The maximum is at
// exp(b)^2 = others (others + 1), but the first full step overshoots far.
std::vector<std::vector<float>> OvershootRows(int others)
{
    // With n others, the risk set at time 10 has n + 2 records and at time 20 n + 1, one of them
    // with x = 1 in both. The score 1 - e/(e + n + 1) - e/(e + n), where e = exp(b), is zero at
    // e^2 = n(n + 1). For n = 99 that is b near 4.6, while the first step from zero is 0.980 /
    // 0.0197, near 50.
    std::vector<std::vector<float>> rows = {{20, 1, 1}, {10, 1, 0}};
    for (int i = 0; i < others; ++i)
        rows.push_back({100, 0, 0});
    return rows;
}

// x = 1 records all fail before the x = 0 records: b runs off to infinity.
const std::vector<std::vector<float>> MonotoneRows = {
    {1, 1, 1}, {2, 1, 1}, {3, 1, 1}, {4, 1, 0}, {5, 1, 0}, {6, 1, 0}, {7, 0, 0},
};

TEST(NewtonRaphson, SixSubjectsReachTheClosedFormMaximum)
{
    // At time 1 three records with x = 1 and three with x = 0 are at risk, at time 6 one and three
    // with two tied events, at time 9 a single record that adds nothing. With r = exp(b) the
    // likelihood is r^2 / ((3r + 3)(r + 3)^2), its maximum solves r^2 - 3r - 6 = 0, and at r = 1
    // it is 1/96.
    FitData data({{1, 1, 1}, {1, 0, 1}, {6, 1, 1}, {6, 1, 0}, {8, 0, 0}, {9, 1, 0}}, 1, 2, 1);
    SetModel({{3, 0}});
    ProgramParameters.ConvergenceCriterion = 1e-10;
    const FitResult r = Fit();
    ASSERT_EQ(r.Code, 0);
    EXPECT_LT(r.Cycle, ProgramParameters.IterationLimit);
    const double b = std::log((3 + std::sqrt(33.0)) / 2);
    const double rr = std::exp(b);
    EXPECT_NEAR(Coefficients[1], b, 1e-12);
    EXPECT_NEAR(r.LogLikelihood, 2 * b - std::log(3 * rr + 3) - 2 * std::log(rr + 3), 1e-14);
    EXPECT_DOUBLE_EQ(InitialLogLikelihood, -std::log(96.0));
    EXPECT_DOUBLE_EQ(r.Score, 1.6); // U = 1, I = 5/8 at zero
}

// The cycle as written without the step halving.
FitResult PlainNewton()
{
    FitResult r;
    const int p = ParameterLayout.ParameterCount;
    // Scores are indexed from 1, so this holds 60 parameters.
    double score[61];
    for (double& b : Coefficients)
        b = 0;
    r.Cycle = 1;
    for (;;) {
        LikelihoodPass(r.Cycle, r.LogLikelihood, score);
        if (r.Cycle == 1)
            InitialLogLikelihood = r.LogLikelihood;
        // Inverts in place: LikelihoodPass has left the information matrix here, and from now on
        // the same array is the covariance, which is also what the caller reads after the last
        // cycle.
        InvertSymmetric(InformationMatrix, p, ProgramParameters.InversionTolerance, r.Code);
        if (r.Code != 0)
            return r;
        double largest = 0, s = 0;
        for (int i = 1; i <= p; ++i) {
            double delta = 0;
            // Only the lower triangle is stored, so for j > i the indices are swapped.
            for (int j = 1; j <= p; ++j)
                delta += InformationMatrix[j <= i ? PackedIndex(i, j) : PackedIndex(j, i)] * score[j];
            // Summed over i this is U' V U with V the inverse at zero coefficients, the score
            // statistic; later cycles must not add to it.
            if (r.Cycle == 1)
                s += delta * score[i];
            if (std::fabs(delta) > largest)
                largest = std::fabs(delta);
            Coefficients[i] += delta;
        }
        if (r.Cycle == 1)
            r.Score = s;
        // Tested after the step is added, so on return the coefficients are one step ahead of the
        // log-likelihood and the inverse, which belong to the point before it.
        if (largest <= ProgramParameters.ConvergenceCriterion || r.Cycle >= ProgramParameters.IterationLimit)
            return r;
        ++r.Cycle;
    }
}

TEST(NewtonRaphson, RisingLikelihoodRunsThePlainCycles)
{
    // Myeloid with a criterion of 1e-12 meets log-likelihoods that fall by a
    // few units in the last place near the maximum: no halving for those.
    struct PlainCase {
        const char* file;
        int variables, time, censor;
        int limit;
        double criterion;
        int factor; // a Preceding design variable with cut points 1, 2, 3, or 0
        std::vector<std::pair<int, int>> terms;
    };
    const std::vector<std::pair<int, int>> kidney = {{4, 0}, {5, 0}, {6, 0}, {4, 5}};
    for (const PlainCase& c : {PlainCase{"KIDNEY.DAT", 6, 2, 3, 15, 1e-5, 6, kidney},
                               PlainCase{"KIDNEY.DAT", 6, 2, 3, 3, 1e-5, 6, kidney},
                               PlainCase{"MYELOID.DAT", 7, 4, 5, 40, 1e-12, 0, {{2, 0}, {3, 0}, {2, 3}, {6, 0}}}}) {
        FitData data(ReadNumbers(std::string(RISKFIT_SOURCE_DIR) + "/examples/" + c.file, c.variables), c.time,
                     c.censor, 1);
        // The factor has to be declared before SetModel, which counts the parameters from the
        // design definitions.
        if (c.factor != 0)
            SetFactor(c.factor, Preceding, {1, 2, 3});
        SetModel(c.terms);
        const int p = ParameterLayout.ParameterCount, size = p * (p + 1) / 2;
        ProgramParameters.IterationLimit = static_cast<int16_t>(c.limit);
        ProgramParameters.ConvergenceCriterion = c.criterion;
        const FitResult plain = PlainNewton();
        // Copied now because the next fit writes its results over the same globals.
        std::vector<double> b(Coefficients + 1, Coefficients + p + 1);
        std::vector<double> v(InformationMatrix + 1, InformationMatrix + size + 1);
        const double initial = InitialLogLikelihood;

        const FitResult r = Fit();
        const std::string at = std::string(c.file) + " " + std::to_string(c.limit);
        // The comparisons are exact, not within a tolerance: where no step is halved, the fit must
        // do the same arithmetic in the same order as the plain loop.
        EXPECT_EQ(r.Cycle, plain.Cycle) << at;
        EXPECT_LT(r.Cycle, 40) << at;
        EXPECT_EQ(r.Code, 0);
        EXPECT_EQ(r.LogLikelihood, plain.LogLikelihood) << at;
        EXPECT_EQ(r.Score, plain.Score) << at;
        EXPECT_EQ(InitialLogLikelihood, initial) << at;
        for (int k = 1; k <= p; ++k)
            EXPECT_EQ(Coefficients[k], b[k - 1]) << at << " " << k;
        for (int k = 1; k <= size; ++k)
            EXPECT_EQ(InformationMatrix[k], v[k - 1]) << at << " " << k;
    }
}

TEST(NewtonRaphson, FallingLikelihoodHalvesTheStep)
{
    StartScreen();
    FitData data(OvershootRows(99), 1, 2, 1);
    SetModel({{3, 0}});
    ProgramParameters.ConvergenceCriterion = 1e-10;
    const FitResult r = Fit(true);
    ASSERT_EQ(r.Code, 0);
    EXPECT_NEAR(Coefficients[1], 0.5 * std::log(99.0 * 100.0), 1e-12);
    EXPECT_DOUBLE_EQ(InitialLogLikelihood, -std::log(100.0) - std::log(101.0));

    // The full step (b near 50) and two halvings fall below cycle 1; the
    // third halving (b near 6.2) rises, and the Newton steps go on from there.
    const auto lines = CycleLines();
    // One line per cycle holds just because the fit ends within the 18 rows of the first screen.
    ASSERT_EQ(static_cast<int>(lines.size()), r.Cycle);
    const double first = lines[0].second;
    // For large b the log-likelihood is close to -b: about -49.7, -24.9 and -12.4 at cycles 2 to
    // 4, all below the -9.22 of cycle 1. Cycle 5, at b near 6.2, gives about -6.5.
    for (int c = 2; c <= 4; ++c)
        EXPECT_LT(lines[c - 1].second, first) << c;
    // The values are read back from 10 printed decimals, so rounding alone can make a level step
    // look like a tiny fall.
    for (std::size_t c = 5; c <= lines.size(); ++c)
        EXPECT_GE(lines[c - 1].second, lines[c - 2].second - 1e-9) << c;
    EXPECT_GT(lines[4].second, first);
    EXPECT_NEAR(r.LogLikelihood, lines.back().second, 1e-10);
}

TEST(NewtonRaphson, OverflowingStepIsHalvedToo)
{
    // With 1998 others the first step takes the predictor to about 1000,
    // beyond the exponential's range: that cycle shows ND and is halved.
    StartScreen();
    FitData data(OvershootRows(1998), 1, 2, 1);
    SetModel({{3, 0}});
    // Halvings use up cycles as well: from 999 it takes seven to reach 7.8, the first point better
    // than zero, and the Newton steps still have to follow.
    ProgramParameters.IterationLimit = 20;
    const FitResult r = Fit(true);
    ASSERT_EQ(r.Code, 0);
    EXPECT_LT(r.Cycle, 20);
    EXPECT_NEAR(Coefficients[1], 0.5 * std::log(1998.0 * 1999.0), 1e-6);
    const auto lines = CycleLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(std::isnan(lines[1].second));
    EXPECT_EQ(ScreenRowText(8).substr(4, 20), RightAligned("ND", 20));
}

TEST(NewtonRaphson, LimitDuringHalvingKeepsTheLastRisingCycle)
{
    // Cycle 1 steps to b near 50; cycles 2 and 3 fall; the limit of 3 ends
    // the fit at cycle 1's coefficients, likelihood and inverse.
    FitData data(OvershootRows(99), 1, 2, 1);
    SetModel({{3, 0}});
    ProgramParameters.IterationLimit = 3;
    const FitResult r = Fit();
    ASSERT_EQ(r.Code, 0);
    // The count tells how many cycles ran, not which one supplied the results.
    EXPECT_EQ(r.Cycle, 3);
    EXPECT_EQ(Coefficients[1], 0.0);
    EXPECT_EQ(r.LogLikelihood, InitialLogLikelihood);
    // At b = 0 each event adds q(1 - q), where q is the share of x = 1 records at risk: 1/100 at
    // time 20 and 1/101 at time 10. The sum is about 0.0197, so the inverse is near 50.75.
    const double information = 0.01 * 0.99 + (1.0 / 101) * (100.0 / 101);
    EXPECT_NEAR(InformationMatrix[1], 1 / information, 1e-9);
    const double u = 1 - 0.01 - 1.0 / 101;
    EXPECT_NEAR(r.Score, u * u / information, 1e-9);
}

TEST(NewtonRaphson, MonotoneLikelihoodEndsAtTheLimit)
{
    FitData data(MonotoneRows, 1, 2, 1);
    SetModel({{3, 0}});
    const FitResult r = Fit();
    ASSERT_EQ(r.Code, 0);
    // 15 is the default limit, which this test leaves alone. The likelihood keeps rising towards a
    // finite bound while the Newton step tends to 1, so no step gets small enough to converge.
    EXPECT_EQ(r.Cycle, 15);
    EXPECT_GT(Coefficients[1], 5.0);
    EXPECT_TRUE(std::isfinite(Coefficients[1]));
    EXPECT_TRUE(std::isfinite(r.LogLikelihood));
    EXPECT_GT(InformationMatrix[1], 0.0);
    EXPECT_TRUE(std::isfinite(InformationMatrix[1]));
}

TEST(NewtonRaphson, LimitOfOneRunsOneCycle)
{
    FitData data({{1, 1, 1}, {1, 0, 1}, {6, 1, 1}, {6, 1, 0}, {8, 0, 0}, {9, 1, 0}}, 1, 2, 1);
    SetModel({{3, 0}});
    ProgramParameters.IterationLimit = 1;
    const FitResult r = Fit();
    EXPECT_EQ(r.Cycle, 1);
    EXPECT_DOUBLE_EQ(Coefficients[1], 1.6); // U / I at zero
    // The likelihood is still that of b = 0, although the coefficient has already moved by the
    // first step.
    EXPECT_EQ(r.LogLikelihood, InitialLogLikelihood);
}

TEST(NewtonRaphson, ZeroScoreStopsAtCycleOne)
{
    // Each time two tied events with x = 1 and x = -1: the score is zero.
    FitData data({{5, 1, 1}, {5, 1, -1}, {3, 1, 1}, {3, 1, -1}}, 1, 2, 1);
    // The mean of x is 0 in both risk sets and the tied events' values cancel, so the score is 0;
    // the variance of x is 1, so the matrix can still be inverted. The zero step meets the
    // criterion at once.
    SetModel({{3, 0}});
    const FitResult r = Fit();
    EXPECT_EQ(r.Code, 0);
    EXPECT_EQ(r.Cycle, 1);
    EXPECT_EQ(r.LogLikelihood, InitialLogLikelihood);
    EXPECT_EQ(Coefficients[1], 0.0);
    EXPECT_EQ(r.Score, 0.0);
}

TEST(NewtonRaphson, IdenticalParametersFailAtCycleOne)
{
    StartScreen();
    FitData data({{1, 1, 1}, {1, 0, 1}, {6, 1, 1}, {6, 1, 0}, {8, 0, 0}, {9, 1, 0}}, 1, 2, 1);
    // The same variable twice gives a matrix with four equal entries, which has no inverse.
    SetModel({{3, 0}, {3, 0}});
    const FitResult r = Fit(true);
    EXPECT_NE(r.Code, 0);
    EXPECT_EQ(r.Cycle, 1);
    EXPECT_EQ(Coefficients[1], 0.0);
    EXPECT_EQ(Coefficients[2], 0.0);
    // The cursor waits at the start of the next display line, WAIT is off.
    EXPECT_EQ(ConsoleWhereX(), 1);
    EXPECT_EQ(ConsoleWhereY(), 8);
    EXPECT_EQ(ScreenRowText(1).substr(66, 13), std::string(13, ' '));
}

TEST(NewtonRaphson, CycleDisplayStartsAgainBelowRow24)
{
    StartScreen();
    FitData data(MonotoneRows, 1, 2, 1);
    SetModel({{3, 0}});
    ProgramParameters.IterationLimit = 20;
    const FitResult r = Fit(true);
    ASSERT_EQ(r.Cycle, 20);
    EXPECT_EQ(ScreenRowText(5).substr(0, 4), "V3  ");
    EXPECT_EQ(ScreenRowText(6).substr(0, 24), "CYCLE    LOG-LIKELIHOOD ");
    // Cycles 19 and 20 on a fresh screen, rows 7 and 8.
    const auto lines = CycleLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].first, 19);
    EXPECT_EQ(ScreenRowText(8).substr(0, 24), "  20" + RealText(r.LogLikelihood, 20, 10));
    // A blank row 9 shows that the lines of the first 18 cycles were cleared, not just written
    // over.
    EXPECT_EQ(ScreenRowText(9), std::string(80, ' '));
    EXPECT_EQ(ScreenRowText(1).substr(66, 13), std::string(13, ' '));
}

TEST(NewtonRaphson, CycleLinesOfAShortFit)
{
    StartScreen();
    FitData data({{1, 1, 1}, {1, 0, 1}, {6, 1, 1}, {6, 1, 0}, {8, 0, 0}, {9, 1, 0}}, 1, 2, 1);
    SetModel({{3, 0}, {3, 1}});
    VariableNames[1] = "TIME";
    VariableNames[3] = "X";
    // Has to follow SetModel, which sets the count from both terms.
    ParameterLayout.ParameterCount = 1; // the display only; one term fitted
    TermTable.TermCount = 2;
    const FitResult r = Fit(true);
    EXPECT_EQ(ScreenRowText(5).substr(0, 9), "X X*TIME ");
    EXPECT_EQ(ScreenRowText(7).substr(0, 24), "   1" + RealText(-std::log(96.0), 20, 10));
    // The literal text guards the layout by itself, as the line above would follow a change in
    // RealText.
    EXPECT_EQ(ScreenRowText(7).substr(0, 24), "   1       -4.5643481915");
    EXPECT_EQ(static_cast<int>(CycleLines().size()), r.Cycle);
}

std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(FitModel, InformationMatrixErrorGoesToTheReport)
{
    StartScreen();
    FitData data({{1, 1, 1}, {1, 0, 1}, {6, 1, 1}, {6, 1, 0}, {8, 0, 0}, {9, 1, 0}}, 1, 2, 1);
    VariableNames[3] = "X";
    VariableNames[1] = "T";
    // The first two terms are identical and make the inversion fail. The third is cut from the fit
    // by the count of 2 below, yet the heading still names it.
    SetModel({{3, 0}, {3, 0}, {3, 1}});
    ParameterLayout.ParameterCount = 2;
    // Values of a supposed earlier fit: a failed one must leave them as they are.
    PreviousParameterCount = 7;
    PreviousLikelihoodRatio = 3.5;
    const std::string path = testing::TempDir() + "fit_error.txt";
    std::remove(path.c_str());
    OutputDestination = path;
    OpenReport();
    FitModel(true);
    CloseReport();
    EXPECT_EQ(FileText(path), "\n\nX X X*T \nINFORMATION MATRIX ERROR\n");
    EXPECT_EQ(PreviousParameterCount, 7);
    EXPECT_EQ(PreviousLikelihoodRatio, 3.5);

    // On the console the message is followed by a beep and a key.
    StartScreen();
    OutputDestination = "CON";
    OpenReport();
    PlatformQueueKeys("x");
    FitModel(true);
    CloseReport();
    // Nothing left in the queue means that the message did wait for its key.
    EXPECT_EQ(PlatformPendingKeys(), 0u);
    bool shown = false;
    for (int row = 1; row <= 25; ++row)
        shown = shown || ScreenRowText(row).rfind("INFORMATION MATRIX ERROR", 0) == 0;
    EXPECT_TRUE(shown);
    OutputDestination.clear();
}

TEST(FitModel, NonConvergedFitIsReportedWithFiniteNumbers)
{
    StartScreen();
    FitData data(MonotoneRows, 1, 2, 1);
    VariableNames[3] = "X";
    SetModel({{3, 0}});
    ParameterLayout.TermLabel[1] = "X";
    ParameterLayout.CutpointLabel[1] = "SINGLE";
    ParameterLayout.ParameterKind[1] = Plain;
    const std::string path = testing::TempDir() + "fit_monotone.txt";
    std::remove(path.c_str());
    OutputDestination = path;
    // Cleared first, so that the 1 checked at the end can come only from this fit: unlike a matrix
    // error, a fit without convergence does become the previous one.
    PreviousParameterCount = 0;
    OpenReport();
    PlatformQueueKeys(std::string(10, ' ')); // the screen pages' prompts
    FitModel(true);
    CloseReport();
    const std::string report = FileText(path);
    EXPECT_NE(report.find(" NO CONVERGENCE"), std::string::npos) << report;
    EXPECT_NE(report.find("LOG-LIKELIHOOD (CYCLE 15) ="), std::string::npos) << report;
    for (const char* bad : {"nan", "NAN", "inf", "INF"})
        EXPECT_EQ(report.find(bad), std::string::npos) << bad;
    EXPECT_EQ(PreviousParameterCount, 1);
    OutputDestination.clear();
}

} // namespace
