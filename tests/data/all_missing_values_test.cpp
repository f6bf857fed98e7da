// All missing values at once: the largest value of each variable over the
// records in analysis becomes its code when its whole part is 9, 99, 999 ...
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/data_set.h"
#include "model/model_terms.h"
#include "startup/startup.h"
#include "tests/common/console_fixture.h"
#include "tests/common/record_fixture.h"

namespace {

TEST(AllMissingValues, NinesPatternOfTheLargestValue)
{
    struct Case {
        const char* Name;
        std::vector<float> Values; // records 1..3 in analysis, then one left out by a selection
        float MissingBefore;
        uint8_t CategoriesBefore;
        float MissingAfter;
        uint8_t CategoriesAfter;
    };
    const Case cases[] = {
        {"99 is the code", {1, 99, 2, 0}, 0, 0, 99, 0},
        {"the largest value itself, not its whole part", {1, 9.5f, 2, 0}, 0, 0, 9.5f, 0},
        {"98 is no code", {1, 98, 2, 0}, 0, 0, 0, 0},
        {"100 is no code", {1, 100, 2, 0}, 0, 0, 0, 0},
        {"seven nines", {1, 9999999.0f, 2, 0}, 0, 0, 9999999, 0},
        {"eight nines are beyond the pattern", {1, 99999999.0f, 2, 0}, 0, 0, 0, 0},
        {"no positive value: nothing to propose", {-99, 0, -9, 0}, 0, 0, 0, 0},
        {"a code that is there stays", {1, 999, 2, 0}, 5, 0, 5, 0},
        {"a design variable loses the code's category", {1, 9, 2, 0}, 0, 3, 9, 2},
        {"only the records in analysis count", {1, 5, 2, 99}, 0, 0, 0, 0},
    };
    StartFreshScreen();
    ResetState(true);
    // Variables: TIME (largest 99), STATUS (largest 9), then one per case.
    const int n = static_cast<int>(sizeof cases / sizeof cases[0]);
    std::vector<std::vector<float>> rows(4, std::vector<float>(2 + n));
    for (int r = 0; r < 4; ++r) {
        rows[r][0] = r == 1 ? 99.0f : 10.0f;
        rows[r][1] = r == 2 ? 9.0f : 1.0f;
        for (int c = 0; c < n; ++c)
            rows[r][2 + c] = cases[c].Values[r];
    }
    RecordFixture data(rows);
    RecordCount = 3;
    TimeVariable = 1;
    CensorVariable = 2;
    for (int c = 0; c < n; ++c) {
        MissingValue[3 + c] = cases[c].MissingBefore;
        CategoryCount[3 + c] = cases[c].CategoriesBefore;
    }
    DefineAllMissingValues();
    EXPECT_EQ(MissingValue[1], 0.0f) << "the survival time is skipped";
    EXPECT_EQ(MissingValue[2], 0.0f) << "the censoring indicator is skipped";
    for (int c = 0; c < n; ++c) {
        SCOPED_TRACE(cases[c].Name);
        EXPECT_EQ(MissingValue[3 + c], cases[c].MissingAfter);
        EXPECT_EQ(CategoryCount[3 + c], cases[c].CategoriesAfter);
    }
    // Once more changes nothing: a category is taken away only once.
    DefineAllMissingValues();
    EXPECT_EQ(CategoryCount[3 + 8], 2);
    EXPECT_EQ(ScreenRowText(1).substr(66, 13), std::string(13, ' ')) << "no WAIT marker left";
}

} // namespace
