/*
 * Checks how raw records become the numeric rows of a model: which category a value falls into,
 * which columns a term fills, and what is left in the rest of the buffer. A test puts designs,
 * records and terms into global tables, calls BuildDesignRows with a first and a last record, and
 * reads DesignRowBuffer back. Row 1 holds the first record of the run and columns follow the order
 * in which the terms were added, so both orders decide the expected numbers. The last test also
 * runs the layout functions, to compare their labels and count with the columns filled.
 */
#include <vector>

#include "model_fixture.h"

namespace {

class DesignRowTest : public ModelTest {
protected:
    void SetUp() override
    {
        // The base SetUp clears names, category counts and cut points, so it has to run before the
        // definitions below. One cut point gives SEX 2 categories and one dummy; two give RACE 3
        // categories and two dummies.
        ModelTest::SetUp();
        Names({"AGE", "SEX", "RACE", "WT"});
        Design(2, {1});
        Design(3, {1, 2});
    }
    static void Garbage()
    {
        // A nonzero filler makes a cell that the builder forgets to write show up as 7 instead of
        // passing for a zero.
        for (auto& row : DesignRowBuffer)
            for (float& x : row)
                x = 7;
    }
    // Row r (1-based) of the buffer, columns 1..n.
    static std::vector<float> Row(int r, int n)
    {
        return std::vector<float>(DesignRowBuffer[r - 1], DesignRowBuffer[r - 1] + n);
    }
    static bool ZeroFrom(int row, int column)
    {
        // The condition is an "or": ZeroFrom(4, 10) wants zeros everywhere outside rows 1 to 3 of
        // columns 1 to 9, and ZeroFrom(1, 1) wants the whole buffer zero.
        for (int r = 1; r <= DesignRows; ++r)
            for (int k = 1; k <= MaxParameters; ++k)
                if ((r >= row || k >= column) && DesignRowBuffer[r - 1][k - 1] != 0)
                    return false;
        return true;
    }
};

TEST_F(DesignRowTest, CategoryOfPutsCutPointValuesInTheCategoryBelow)
{
    Design(4, {10, 20, 30});
    // The first slot not below the value decides: 4 is in category 1 because it does not exceed 5,
    // although it exceeds 3. 5.5 exceeds both and gets 3, so category 2 stays empty.
    Design(1, {5, 3}); // slot order, not ascending
    struct Case { int variable; float value; int category; } cases[] = {
        {4, -100, 1}, {4, 10, 1}, {4, 10.001f, 2}, {4, 20, 2}, {4, 25, 3}, {4, 30, 3}, {4, 30.5f, 4},
        {4, 1e30f, 4}, {1, 4, 1}, {1, 5, 1}, {1, 5.5f, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CategoryOf(c.value, c.variable), c.category) << c.variable << " " << c.value;
    // The three cut points are still stored and 50 exceeds them all, yet a count of 1 leaves only
    // category 1.
    CategoryCount[4] = 1;
    EXPECT_EQ(CategoryOf(50, 4), 1);
}

TEST_F(DesignRowTest, EveryTermKindFillsItsColumnsInLayoutOrder)
{
    // Expected columns: AGE in 1, SEX in 2, AGE by RACE in 3-4, RACE by AGE in 5-6, SEX by RACE in
    // 7-8, AGE*WT in 9. Record 1 is in the lowest category of both factors, so only 50 and 50 *
    // 70.5 = 3525 remain.
    Records({{50, 1, 1, 70.5f}, {61.5f, 2, 2, 80}, {40, 2, 3, -1}});
    AddTerm(1, 0, Continuous);
    AddTerm(2, 0, Factor);
    AddTerm(1, 3, ContinuousByFactor);
    AddTerm(3, 1, FactorByContinuous);
    AddTerm(2, 3, FactorByFactor);
    AddTerm(1, 4, ContinuousByContinuous);
    Garbage();
    BuildDesignRows(1, 3);
    EXPECT_EQ(Row(1, 9), (std::vector<float>{50, 0, 0, 0, 0, 0, 0, 0, 3525}));
    EXPECT_EQ(Row(2, 9), (std::vector<float>{61.5f, 1, 61.5f, 0, 61.5f, 0, 1, 0, 4920}));
    EXPECT_EQ(Row(3, 9), (std::vector<float>{40, 1, 0, 40, 0, 40, 0, 1, -40}));
    EXPECT_TRUE(ZeroFrom(4, 10));

    // Preceding coding of RACE: category 3 sets both of its dummies.
    ContrastKind[3] = Preceding;
    // Record 2 now goes to row 1. The buffer is not refilled first, so row 3, which held record 3
    // a moment ago, must be cleared by this call.
    BuildDesignRows(2, 3);
    EXPECT_EQ(Row(1, 9), (std::vector<float>{61.5f, 1, 61.5f, 0, 61.5f, 0, 1, 0, 4920}));
    EXPECT_EQ(Row(2, 9), (std::vector<float>{40, 1, 40, 40, 40, 40, 1, 1, -40}));
    EXPECT_TRUE(ZeroFrom(3, 10));
}

TEST_F(DesignRowTest, RawValuesAreCopiedAndProductsRoundedOnceToSingle)
{
    MissingValue[1] = 99; // the builder ignores missing values
    Records({{99, 0, 0, 0}, {1.1f, 0, 0, 3.3f}, {-0.0001f, 0, 0, 123456.7f}});
    AddTerm(1, 0, Continuous);
    AddTerm(1, 4, ContinuousByContinuous);
    BuildDesignRows(1, 3);
    EXPECT_EQ(DesignRowBuffer[0][0], 99.0f);
    EXPECT_EQ(DesignRowBuffer[1][0], 1.1f);
    EXPECT_EQ(DesignRowBuffer[2][0], -0.0001f);
    for (int r = 2; r <= 3; ++r) {
        // The product of two 24-bit floats needs at most 48 bits, so it is exact here and the cast
        // is the only rounding.
        const long double exact = static_cast<long double>(Store->Values[r][0]) * Store->Values[r][3];
        EXPECT_EQ(DesignRowBuffer[r - 1][1], static_cast<float>(exact));
    }
}

// Long runs of neighbouring variables go as blocks, short ones term by term:
// both must land in their own columns, also mixed and out of order.
TEST_F(DesignRowTest, RunsOfContinuousTermsInAnyOrder)
{
    std::vector<std::string> names;
    for (int v = 1; v <= 30; ++v)
        names.push_back("V" + std::to_string(v));
    Names(names);
    std::vector<std::vector<float>> rows(3, std::vector<float>(30));
    // A cell's value names its origin: variable 5 of record 2 is 205, so a misplaced column cannot
    // match by chance.
    for (int r = 0; r < 3; ++r)
        for (int v = 0; v < 30; ++v)
            rows[r][v] = static_cast<float>(100 * (r + 1) + v + 1);
    Records(rows);
    const std::vector<int> model = {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 20, 2, 21, 22, 30, 13, 14, 15, 16, 17, 18, 19, 23};
    for (int v : model)
        AddTerm(v, 0, Continuous);
    Garbage();
    BuildDesignRows(1, 3);
    for (int r = 1; r <= 3; ++r)
        for (std::size_t k = 0; k < model.size(); ++k)
            ASSERT_EQ(DesignRowBuffer[r - 1][k], rows[r - 1][model[k] - 1]) << "record " << r << " column " << k + 1;
}

TEST_F(DesignRowTest, FactorByFactorDummiesUnderBothCodings)
{
    Design(1, {1, 2});    // 3 categories
    Design(4, {1, 2, 3}); // 4 categories
    std::vector<std::vector<float>> rows;
    for (int a = 1; a <= 3; ++a)
        for (int b = 1; b <= 4; ++b)
            rows.push_back({float(a), 0, 0, float(b)});
    Records(rows);
    AddTerm(1, 4, FactorByFactor);
    for (uint8_t kind : {Baseline, Preceding}) {
        ContrastKind[1] = ContrastKind[4] = kind;
        BuildDesignRows(1, 12);
        for (int r = 1; r <= 12; ++r) {
            // Records run through all 12 category pairs, the second variable fastest: record 7 has
            // a = 2, b = 3.
            const int a = (r - 1) / 4 + 1, b = (r - 1) % 4 + 1;
            for (int n = 2; n <= 3; ++n)
                for (int m = 2; m <= 4; ++m) {
                    // For record 7, baseline sets only n = 2, m = 3 (index 1), while preceding
                    // sets m = 2 and m = 3 under n = 2 (indexes 0 and 1).
                    const bool one = kind == Baseline ? n == a && m == b : n <= a && m <= b;
                    EXPECT_EQ(DesignRowBuffer[r - 1][(n - 2) * 3 + (m - 2)], one ? 1.0f : 0.0f)
                        << "kind " << int(kind) << " a " << a << " b " << b << " n " << n << " m " << m;
                }
        }
        EXPECT_TRUE(ZeroFrom(13, 7));
    }
}

TEST_F(DesignRowTest, OneCategoryGivesNoColumnAndEmptyRunGivesZeros)
{
    Records({{50, 2, 3, 70}});
    // Without a dummy for SEX, the three terms that use it take no column, and AGE, added last,
    // lands in column 1.
    CategoryCount[2] = 1;
    AddTerm(2, 0, Factor);
    AddTerm(1, 2, ContinuousByFactor);
    AddTerm(2, 3, FactorByFactor);
    AddTerm(1, 0, Continuous);
    Garbage();
    BuildDesignRows(1, 1);
    EXPECT_EQ(DesignRowBuffer[0][0], 50.0f);
    EXPECT_TRUE(ZeroFrom(2, 2));

    Garbage();
    // A last record before the first is an empty run; the buffer is still cleared.
    BuildDesignRows(2, 1);
    EXPECT_TRUE(ZeroFrom(1, 1));
}

} // namespace

namespace {

// The layout and the builder count a term's parameters by the same rule: a
// category count beyond the coding tables (a damaged dictionary can hold
// any byte) gives the layout exactly the columns the builder fills.
TEST_F(DesignRowTest, LayoutAndRowsAgreeOnACategoryCountBeyondTheTables)
{
    Records({{50, 1, 1, 70.5f}, {61.5f, 2, 2, 85}});
    CategoryCount[4] = 200;
    ContrastKind[4] = Baseline;
    for (int k = 1; k <= CutpointSlots; ++k)
        Cutpoints[4][k] = static_cast<float>(k * 10);
    AddTerm(4, 0, 0);
    AddTerm(1, 0, 0);
    // The terms were added with kind 0, so they must be classified before their parameters are
    // counted, and the count stored before the layout.
    ClassifyTerms();
    ParameterLayout.ParameterCount = CountParameters();
    LayOutParameters();
    ASSERT_EQ(ParameterLayout.ParameterCount, CutpointSlots); // 9 dummies and AGE
    EXPECT_EQ(ParameterLayout.TermLabel[9], "WT(10)");
    EXPECT_EQ(ParameterLayout.TermLabel[10], "AGE");
    Garbage();
    BuildDesignRows(1, 2);
    // 70.5 lies above the seventh cut point, 70, so it is in category 8. Dummies start at category
    // 2, which puts the 1 in column 7; 85 goes one column further.
    EXPECT_EQ(Row(1, 10), (std::vector<float>{0, 0, 0, 0, 0, 0, 1, 0, 0, 50}));
    EXPECT_EQ(Row(2, 10), (std::vector<float>{0, 0, 0, 0, 0, 0, 0, 1, 0, 61.5f}));
    EXPECT_TRUE(ZeroFrom(3, 11));
}

} // namespace
