// The survival curves and the model checks against R's survival package on
// real data (tools/survival_reference.R wrote the fixtures): medians with
// their limits, life tables and the log-rank test by a design variable and
// by plain ones; cox.zph and the concordance with a design-variable term and
// an interaction, on data with ties in time and in the predictor. Both
// builds run them: riskfit87 gives the same numbers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "estimation/fit_state.h"
#include "survival/curve_layout.h"
#include "survival/survival.h"
#include "tests/estimation/fit_fixture.h"

namespace {

using Fields = std::vector<std::string>;

// Splits a fixture into lines of words; the first word is the key by which the tests choose what
// to do with a line. A file that cannot be opened yields no lines, because getline fails at once,
// so both tests assert that the result is not empty before they use it.
std::vector<Fields> ReadCase(const std::string& name)
{
    std::ifstream in(std::string(RISKFIT_SOURCE_DIR) + "/tests/survival/fixtures/" + name + ".case");
    std::vector<Fields> lines;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        Fields fields;
        std::string word;
        while (words >> word)
            fields.push_back(word);
        // Blank lines are dropped so that f[0] exists for each stored line; the loops over the
        // lines read it without a check.
        if (!fields.empty())
            lines.push_back(fields);
    }
    return lines;
}

double Number(const std::string& text)
{
    return text == "NA" ? NAN : std::strtod(text.c_str(), nullptr);
}

// The largest difference from R per statistic over all cases, printed at the end.
std::map<std::string, double>& LargestDifferences()
{
    // One map for the whole run, shared by all cases, so the printed figure is the worst over the
    // fixtures and not that of the last one.
    static std::map<std::string, double> differences;
    return differences;
}

// Relative to R's value where it is above 1, else absolute; NA against NaN is none.
// cox.zph centres g(t) and so adds R's own small score at its coefficients
// (about 1e-9 of the statistic); every other statistic agrees to rounding.
void ExpectClose(const std::string& statistic, double ours, double r, const std::string& where)
{
    // rfind with position 0 is a starts-with test: "cox.zph chi-square" gets 1e-7, "concordance"
    // gets 1e-9.
    const double tolerance = statistic.rfind("cox.zph", 0) == 0 ? 1e-7 : 1e-9;
    if (std::isnan(r)) {
        EXPECT_TRUE(std::isnan(ours)) << statistic << " " << where << ": R has none, we have " << ours;
        return;
    }
    // With R at 250 and ours off by 1e-7, the difference is 1e-7 / 250 = 4e-10 and passes at 1e-9;
    // with R at 0.5 the divisor is 1 and the same gap fails.
    const double difference = std::fabs(ours - r) / std::max(1.0, std::fabs(r));
    double& largest = LargestDifferences()[statistic];
    // Recorded before the check, so a failing difference is printed too. If only our value is NaN,
    // max keeps the old figure because the comparison with NaN is false, while the EXPECT_LE below
    // fails.
    largest = std::max(largest, difference);
    EXPECT_LE(difference, tolerance) << statistic << " " << where << ": " << ours << " against R's " << r;
}

// GoogleTest calls an environment's TearDown once after the tests have run, when the map holds the
// figures of each case.
class LargestDifferencePrinter : public ::testing::Environment {
public:
    void TearDown() override
    {
        for (const auto& [statistic, difference] : LargestDifferences())
            std::printf("largest difference from R: %-22s %.3g\n", statistic.c_str(), difference);
    }
};
// The variable exists to make the registration run during static initialisation, before the tests
// start. GoogleTest takes ownership of the environment, so it must not be deleted here.
const auto* const Printer = ::testing::AddGlobalTestEnvironment(new LargestDifferencePrinter);

struct LoadedCase {
    std::vector<Fields> Lines;
    FitData Data;
    const Fields& First(const std::string& key) const
    {
        for (const Fields& f : Lines)
            if (f[0] == key)
                return f;
        static const Fields none{"", "0"};
        return none;
    }
};

// Gathers the keys first and reads the data after the loop, so these four lines may stand in any
// order in the fixture. The path in the data line is relative to the source directory.
FitData LoadData(const std::vector<Fields>& lines)
{
    std::string path;
    int variables = 0, time = 0, censor = 0;
    for (const Fields& f : lines) {
        if (f[0] == "data")
            path = std::string(RISKFIT_SOURCE_DIR) + "/" + f[1];
        if (f[0] == "variables")
            variables = std::stoi(f[1]);
        if (f[0] == "time")
            time = std::stoi(f[1]);
        if (f[0] == "censor")
            censor = std::stoi(f[1]);
    }
    return FitData(ReadNumbers(path, variables), time, censor, 1.0f);
}

class CurvesAgainstR : public ::testing::TestWithParam<const char*> {};

// Goes over the fixture twice: first for the settings, which must be in place before CurvesOf
// computes all groups at once, then to compare R's lines with the finished set.
TEST_P(CurvesAgainstR, MediansLifeTablesAndLogRank)
{
    const std::vector<Fields> lines = ReadCase(GetParam());
    ASSERT_FALSE(lines.empty()) << GetParam();
    FitData data = LoadData(lines);
    int variable = 0;
    std::vector<float> cuts;
    for (const Fields& f : lines) {
        if (f[0] == "group")
            variable = std::stoi(f[1]);
        if (f[0] == "cuts")
            for (std::size_t i = 1; i < f.size(); ++i)
                cuts.push_back(static_cast<float>(Number(f[i])));
        // Uses the variable number read so far, so the group line must come before the missing
        // line in the fixture. A code of 0 sets nothing.
        if (f[0] == "missing" && std::stoi(f[1]) != 0)
            MissingValue[variable] = static_cast<float>(std::stoi(f[1]));
    }
    // Done after the loop because it needs both the variable and the full list of cuts.
    if (!cuts.empty())
        SetFactor(variable, Baseline, cuts);
    CurveSet set;
    ASSERT_TRUE(CurvesOf(variable, set));
    const double z = 1.96;
    // R's level: the category of a design variable, else its place among the values.
    auto groupOf = [&](const std::string& level, int place) { return cuts.empty() ? place : std::stoi(level) - 1; };
    // Starts at -1 because the count goes up before it is used: the first median line gives place
    // 0.
    int place = -1, row = 0;
    std::string level;
    for (const Fields& f : lines) {
        if (f[0] == "median") {
            level = f[1];
            const int g = groupOf(level, ++place);
            ASSERT_LT(g, static_cast<int>(set.Curves.size()));
            const GroupCurve& curve = set.Curves[g];
            EXPECT_EQ(curve.Records, std::stoi(f[2])) << set.Labels[g];
            EXPECT_EQ(curve.Events, std::stoi(f[3])) << set.Labels[g];
            const MedianEstimate median = MedianSurvival(curve, z);
            const std::string where = std::string(GetParam()) + " " + set.Labels[g];
            ExpectClose("median", median.Median, Number(f[4]), where);
            ExpectClose("median lower limit", median.Lower, Number(f[5]), where);
            ExpectClose("median upper limit", median.Upper, Number(f[6]), where);
            // The life lines of a group follow its median line, and their row numbers start again
            // from 1.
            row = 0;
        }
        if (f[0] == "life") {
            const int g = groupOf(f[1], place);
            ++row;
            const double time = set.LargestTime * row / 10;
            // Ten rows at equal steps up to the largest time: with 1000, row 3 is at 300 and the
            // row before it at 200. The first row has no predecessor and takes minus infinity, so
            // that a time of 0 is not left out.
            const LifeTableRow ours = LifeTableAt(set.Curves[g], time, row == 1 ? -HUGE_VAL : set.LargestTime * (row - 1) / 10, z);
            const std::string where = std::string(GetParam()) + " " + set.Labels[g] + " row " + std::to_string(row);
            ExpectClose("life-table time", ours.Time, Number(f[2]), where);
            EXPECT_EQ(ours.AtRisk, std::stoi(f[3])) << where;
            EXPECT_EQ(ours.Events, std::stoi(f[4])) << where;
            ExpectClose("survival", ours.Survival, Number(f[5]), where);
            // Once survival has reached 0 the standard error and limits are not compared; the
            // time, the counts and the survival still are.
            if (ours.Survival > 0.0) {
                ExpectClose("standard error", ours.StandardError, Number(f[6]), where);
                ExpectClose("lower limit", ours.Lower, Number(f[7]), where);
                ExpectClose("upper limit", ours.Upper, Number(f[8]), where);
            }
        }
        if (f[0] == "logrank") {
            ExpectClose("log-rank chi-square", set.LogRank.ChiSquare, Number(f[1]), GetParam());
            EXPECT_EQ(set.LogRank.DegreesOfFreedom, std::stoi(f[2])) << GetParam();
        }
    }
    // A design variable's categories are all there, an empty one with N 0.
    if (!cuts.empty()) {
        // Two cuts make three categories.
        EXPECT_EQ(set.Curves.size(), cuts.size() + 1);
    }
    // The codes are global and would otherwise carry over into the next fixture, where the same
    // variable number means another column.
    for (float& code : MissingValue)
        code = 0.0f;
}

// Each name is a fixture file without its .case ending; it also labels the failure messages.
INSTANTIATE_TEST_SUITE_P(RealData, CurvesAgainstR,
                         ::testing::Values("curves_stanford_all", "curves_stanford_age", "curves_kidney_sex",
                                           "curves_kidney_disease", "curves_veteran_cell", "curves_veteran_prior",
                                           "curves_stanford_t5", "curves_stretch"));

class ChecksAgainstR : public ::testing::TestWithParam<const char*> {};

// Nothing is fitted here: R's coefficients are put in place directly, so a difference comes from
// the checks themselves and not from where an iteration stopped.
TEST_P(ChecksAgainstR, ProportionalHazardsAndConcordance)
{
    const std::vector<Fields> lines = ReadCase(GetParam());
    ASSERT_FALSE(lines.empty()) << GetParam();
    FitData data = LoadData(lines);
    std::vector<std::pair<int, int>> terms;
    std::vector<double> coefficients;
    for (const Fields& f : lines) {
        if (f[0] == "factor") {
            std::vector<float> cuts;
            for (std::size_t i = 2; i < f.size(); ++i)
                cuts.push_back(static_cast<float>(Number(f[i])));
            // The factors are set while reading, the model only after the loop, so SetModel finds
            // the design variables already defined.
            SetFactor(std::stoi(f[1]), Baseline, cuts);
        }
        if (f[0] == "term")
            terms.push_back({std::stoi(f[1]), std::stoi(f[2])});
        if (f[0] == "coefficients")
            for (std::size_t i = 1; i < f.size(); ++i)
                coefficients.push_back(Number(f[i]));
    }
    SetModel(terms);
    // Stops before the copy if the fixture and the layout disagree on the number of parameters,
    // since the values are matched by position alone.
    ASSERT_EQ(ParameterLayout.ParameterCount, static_cast<int>(coefficients.size()));
    for (std::size_t k = 0; k < coefficients.size(); ++k)
        Coefficients[k + 1] = coefficients[k];
    KeepLastModel(true);
    const ModelCheckResult result = CheckLastModel();
    // The result is held by value, so the kept model can go before the assertion; a failure there
    // then leaves nothing behind for the next case.
    ForgetLastModel();
    ASSERT_TRUE(result.Present);
    std::size_t row = 0;
    for (const Fields& f : lines) {
        if (f[0] == "zph") {
            ASSERT_LT(row, result.Rows.size());
            // Rows are paired by order, not by name; the term serves only as a label. The
            // assertion above catches too few rows of ours, the comparison after the loop too
            // many.
            const HazardsTestRow& ours = result.Rows[row++];
            ExpectClose("cox.zph chi-square", ours.ChiSquare, Number(f[1]), std::string(GetParam()) + " " + ours.Term);
            EXPECT_EQ(ours.DegreesOfFreedom, std::stoi(f[2])) << ours.Term;
        }
        if (f[0] == "concordance") {
            const ConcordanceResult& c = result.Concordance;
            ExpectClose("concordance", c.C, Number(f[1]), GetParam());
            ExpectClose("concordance s.e.", c.StandardError, Number(f[2]), GetParam());
            // Pair counts are whole numbers and must match exactly; a pair put in the wrong class
            // shows here even if C hardly moves.
            EXPECT_EQ(c.Concordant, std::stoll(f[3]));
            EXPECT_EQ(c.Discordant, std::stoll(f[4]));
            EXPECT_EQ(c.TiedRisk, std::stoll(f[5]));
            EXPECT_EQ(c.TiedTime, std::stoll(f[6]));
            EXPECT_EQ(c.TiedBoth, std::stoll(f[7]));
        }
    }
    EXPECT_EQ(row, result.Rows.size());
    EXPECT_EQ(result.Rows.back().Term, "GLOBAL");
}

INSTANTIATE_TEST_SUITE_P(RealData, ChecksAgainstR,
                         ::testing::Values("checks_veteran", "checks_kidney", "checks_stanford"));

} // namespace
