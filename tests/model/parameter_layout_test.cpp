/*
 * Checks how terms on one or two variables are classified, counted and turned into labelled
 * parameters. The layout tests set up names, categories and terms, then compare the list from
 * Layout() with one written by hand. The steps share the global TermTable and ParameterLayout and
 * run in a fixed order: classify, count, store the count, lay out. The last test stops after
 * counting.
 */
#include <string>
#include <vector>

#include "model_fixture.h"

namespace {

struct Parameter {
    std::string Term, Cut;
    int Kind;
    bool operator==(const Parameter& o) const { return Term == o.Term && Cut == o.Cut && Kind == o.Kind; }
};
// GoogleTest prints a mismatch through this operator; the bars make the leading spaces of a
// cutpoint visible.
std::ostream& operator<<(std::ostream& os, const Parameter& p)
{
    return os << "{" << p.Term << "|" << p.Cut << "|" << p.Kind << "}";
}

class LayoutTest : public ModelTest {
protected:
    // Classifies, counts and lays out the terms; returns the layout.
    static std::vector<Parameter> Layout()
    {
        // With junk in every slot, a label that the layout fails to write or clear cannot pass for
        // a fresh one.
        for (int k = 1; k <= MaxParameters; ++k)
            ParameterLayout.TermLabel[k] = ParameterLayout.CutpointLabel[k] = "junk";
        ClassifyTerms();
        ParameterLayout.ParameterCount = CountParameters();
        LayOutParameters();
        std::vector<Parameter> out;
        for (int k = 1; k <= ParameterLayout.ParameterCount; ++k)
            out.push_back({ParameterLayout.TermLabel[k], ParameterLayout.CutpointLabel[k],
                           ParameterLayout.ParameterKind[k]});
        for (int k = ParameterLayout.ParameterCount + 1; k <= MaxParameters; ++k)
            EXPECT_TRUE(ParameterLayout.TermLabel[k].empty() && ParameterLayout.CutpointLabel[k].empty()) << k;
        return out;
    }
};

TEST_F(LayoutTest, TermsOfEveryKind)
{
    Names({"AGE", "SEX", "RACE", "WT"});
    // One cutpoint gives SEX a single dummy, numbered 2; two give RACE the dummies 2 and 3. The
    // six terms then make 1 + 1 + 2 + 2 + 2 + 1 = 9 parameters.
    Design(2, {1});
    Design(3, {1, 2});
    AddTerm(1, 0, 0);
    AddTerm(2, 0, 0);
    AddTerm(1, 3, 0);
    AddTerm(3, 1, 0);
    AddTerm(2, 3, 0);
    AddTerm(1, 4, 0);
    const std::vector<Parameter> expected = {
        {"AGE", "SINGLE", Plain},
        {"SEX(2)", "      1.00", BaselineDummy},
        {"AGE*RACE(2)", "INTER.", InteractionDummy},
        {"AGE*RACE(3)", "INTER.", InteractionDummy},
        {"RACE(2)AGE", "INTER.", InteractionDummy},
        {"RACE(3)AGE", "INTER.", InteractionDummy},
        {"SEX(2)RACE(2)", "INTER.", InteractionDummy},
        {"SEX(2)RACE(3)", "INTER.", InteractionDummy},
        {"AGE*WT", "SINGLE", Plain},
    };
    EXPECT_EQ(Layout(), expected);
    const uint8_t kinds[] = {Continuous, Factor, ContinuousByFactor, FactorByContinuous, FactorByFactor,
                             ContinuousByContinuous};
    for (int t = 1; t <= 6; ++t)
        EXPECT_EQ(TermTable.Terms[t].TermKind, kinds[t - 1]) << t;
}

TEST_F(LayoutTest, NamesAreShortenedOnlyBeforeACategoryNumber)
{
    // STAGE4X becomes STAGE before "(2)", while the eight letters of BILIRUBN stay whole because
    // no number follows them.
    Names({"ALBUMIN", "STAGE4X", "BILIRUBN"});
    Design(2, {1});
    AddTerm(1, 2, 0);
    AddTerm(2, 3, 0);
    AddTerm(1, 3, 0);
    const std::vector<Parameter> expected = {
        {"ALBUMIN*STAGE(2)", "INTER.", InteractionDummy},
        {"STAGE(2)BILIRUBN", "INTER.", InteractionDummy},
        {"ALBUMIN*BILIRUBN", "SINGLE", Plain},
    };
    EXPECT_EQ(Layout(), expected);
}

TEST_F(LayoutTest, NineCategoriesUnderPrecedingCoding)
{
    Names({"GRADE", "AGE"});
    // Eight cutpoints make nine categories and eight parameters. The last cutpoint shows rounding
    // to two decimals in a field of ten characters.
    Design(1, {1, 2, 3, 4, 5, 6, 7, -1234.567f}, Preceding);
    AddTerm(1, 0, 0);
    const std::vector<Parameter> got = Layout();
    ASSERT_EQ(got.size(), 8u);
    for (int n = 2; n <= 8; ++n)
        EXPECT_EQ(got[n - 2], (Parameter{"GRADE(" + std::to_string(n) + ")", "      " + std::to_string(n - 1) + ".00",
                                         PrecedingDummy}));
    EXPECT_EQ(got[7], (Parameter{"GRADE(9)", "  -1234.57", PrecedingDummy}));
}

TEST_F(LayoutTest, FactorByFactorOrderAndOneCategoryVariable)
{
    Names({"A", "B", "ONE", "AGE"});
    Design(1, {1, 2});
    Design(2, {1, 2, 3});
    // A single category leaves no dummy, so all three terms with ONE add nothing and AGE directly
    // follows the 2 * 3 parameters of A by B.
    CategoryCount[3] = 1;
    AddTerm(3, 0, 0);
    AddTerm(1, 2, 0);
    AddTerm(4, 3, 0);
    AddTerm(3, 1, 0);
    AddTerm(4, 0, 0);
    std::vector<Parameter> expected;
    // The second factor's category runs fastest.
    for (int n = 2; n <= 3; ++n)
        for (int m = 2; m <= 4; ++m)
            expected.push_back({"A(" + std::to_string(n) + ")B(" + std::to_string(m) + ")", "INTER.", InteractionDummy});
    expected.push_back({"AGE", "SINGLE", Plain});
    EXPECT_EQ(Layout(), expected);
}

TEST_F(LayoutTest, CountParametersPerTermKind)
{
    Names({"X", "F3", "F9", "ONE"});
    Design(2, {1, 2});
    Design(3, {1, 2, 3, 4, 5, 6, 7, 8});
    CategoryCount[4] = 1;
    // A continuous variable counts 1 and a factor its dummies, and a pair multiplies them: F3 by
    // F9 is 2 * 8 = 16, and anything with ONE is 0.
    struct Case { int first, second, count; } cases[] = {
        {1, 0, 1}, {1, 1, 1}, {1, 2, 2}, {2, 0, 2}, {2, 1, 2}, {2, 3, 16}, {3, 3, 64}, {4, 0, 0}, {4, 1, 0}, {2, 4, 0},
    };
    for (const Case& c : cases) {
        TermTable.TermCount = 0;
        AddTerm(c.first, c.second, 0);
        ClassifyTerms();
        EXPECT_EQ(CountParameters(), c.count) << c.first << "*" << c.second;
    }
}

} // namespace
