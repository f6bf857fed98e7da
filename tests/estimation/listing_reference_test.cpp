// The confidence limits at the three levels of the parameters menu and the
// covariance listing, against R's survival package (coxph, Breslow ties),
// from the files that tools/listing_reference.R writes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "estimation/fit_state.h"
#include "fit_fixture.h"
#include "reference_case.h"
#include "reference_difference.h"
#include "platform/platform.h"
#include "console/console.h"
#include "console/report.h"
#include "ui/main_menu.h"

namespace {

// The numbers of a listing, in the order printed, labels skipped.
std::vector<double> ListedNumbers(const std::string& text)
{
    std::vector<double> numbers;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        char* end = nullptr;
        const double x = std::strtod(word.c_str(), &end);
        // The whole word must parse: a label leaves end at its first character, and a number with
        // letters attached leaves it short of the terminator.
        if (end != word.c_str() && *end == '\0')
            numbers.push_back(x);
    }
    return numbers;
}

std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class ListingReference : public ::testing::TestWithParam<const char*> {
public:
    static void TearDownTestSuite()
    {
        // Runs once after the last data set, so the printed maxima cover both.
        PrintLargestDifferences();
    }
};

TEST_P(ListingReference, LimitsAndCovarianceAgreeWithCoxph)
{
    const ReferenceCase c = ReadCase(GetParam(), ".listing");
    ASSERT_FALSE(c.Terms.empty()) << GetParam();
    FitData data(ReadNumbers(c.DataPath, static_cast<int>(c.Names.size())), c.Time, c.Censor, c.Response);
    ASSERT_EQ(RecordCount, c.Records);
    SetModel(c.Terms);
    const int p = ParameterLayout.ParameterCount;
    ASSERT_EQ(p, static_cast<int>(c.Parameters.size()));
    // Set after FitData, whose constructor resets the parameters to their defaults. The tight
    // criterion keeps the error left by the last Newton step well under the 1e-6 allowed below.
    ProgramParameters.ConvergenceCriterion = 1e-9;
    // Code starts at 99 so that a fit which never sets it cannot pass for a success.
    int16_t cycle = 0, code = 99;
    double logLikelihood = 0, score = 0;
    NewtonRaphson(cycle, code, logLikelihood, score, nullptr);
    ASSERT_EQ(code, 0);

    for (int i = 1; i <= p; ++i)
        for (int j = 1; j <= i; ++j) {
            // After a fit InformationMatrix holds the inverse, that is the covariance, packed as a
            // lower triangle; hence j runs no further than i.
            const double d = Relative(InformationMatrix[PackedIndex(i, j)], c.Covariance.at({i, j}));
            Note("covariance", d);
            EXPECT_LE(d, 1e-6) << GetParam() << " V(" << i << "," << j << ")";
        }

    // The level is set as the user sets it: the parameters menu, item 5.
    PlatformStartScripted("");
    for (std::size_t level = 0; level < c.Levels.size(); ++level) {
        // The digits are joined on at run time: written inside the literal, they would be read as
        // part of the hex escape.
        PlatformQueueKeys("5\x1b" + std::to_string(c.Levels[level]) + "\r9");
        ParametersMenu();
        ASSERT_EQ(ProgramParameters.ConfidenceLevel, c.Levels[level]);
        for (int k = 1; k <= p; ++k) {
            const std::vector<double>& r = c.Parameters[k - 1];
            const double b = Coefficients[k];
            const double se = std::sqrt(InformationMatrix[PackedIndex(k, k)]);
            const double lower = LowerLimit(b, se), upper = UpperLimit(b, se);
            const std::string quantity = "limits at " + std::to_string(c.Levels[level]) + "%";
            // After the coefficient and its standard error, r holds a lower and an upper limit for
            // each level: level 0 is at r[2] and r[3], level 1 at r[4] and r[5]. The coefficients
            // stay as fitted, as a new level changes nothing but the multiplier.
            Note(quantity, std::max(Relative(lower, r[2 + 2 * level]), Relative(upper, r[3 + 2 * level])));
            EXPECT_LE(Relative(lower, r[2 + 2 * level]), 1e-6) << GetParam() << " lower " << k;
            EXPECT_LE(Relative(upper, r[3 + 2 * level]), 1e-6) << GetParam() << " upper " << k;
        }
    }

    // The listing prints the same matrix with 5 decimals.
    const std::string path = (std::filesystem::temp_directory_path() / ("riskfit-covariance-" + std::to_string(getpid()) + ".txt")).string();
    std::filesystem::remove(path);
    OutputDestination = path;
    OpenReport();
    ListCovariance();
    CloseReport();
    // The numbers after the listing's title: its page header has some too.
    const std::string text = ReadWhole(path);
    const auto title = text.find("COVARIANCE MATRIX");
    ASSERT_NE(title, std::string::npos);
    const std::vector<double> listed = ListedNumbers(text.substr(title));
    std::filesystem::remove(path);
    std::vector<double> expected;
    // The listing prints the lower triangle in blocks of ten columns. For p = 12 the first block
    // gives 55 + 20 = 75 numbers from columns 1 to 10, the second gives (11,11), (12,11) and
    // (12,12), together 78 = 12 * 13 / 2. Rows above a block's first column add nothing.
    for (int first = 1; first <= p; first += 10)
        for (int i = 1; i <= p; ++i)
            for (int j = first; j <= i && j < first + 10; ++j)
                expected.push_back(c.Covariance.at({i, j}));
    // A number too many or too few would shift the entries after it, so the counts must agree
    // before the pairs are compared.
    ASSERT_EQ(listed.size(), expected.size());
    for (std::size_t n = 0; n < listed.size(); ++n) {
        Note("listed (absolute)", std::fabs(listed[n] - expected[n]));
        // Rounding to 5 decimals moves an entry by at most half a unit of the last place; 1e-12
        // allows for floating-point error. The bound is absolute because a small entry keeps few
        // significant digits in print.
        EXPECT_LE(std::fabs(listed[n] - expected[n]), 0.5e-5 + 1e-12) << GetParam() << " entry " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(DataSets, ListingReference, ::testing::Values("kidney_age_sex", "lung_seven"));

} // namespace
