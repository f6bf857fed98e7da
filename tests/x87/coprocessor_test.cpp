// The coprocessor build: its banner names the x87 unit, it refuses to run
// where the processor reports none, and it keeps the step-by-step pass.
#include <gtest/gtest.h>

#include <vector>

#include "console/console.h"
#include "data/data_set.h"
#include "estimation/fit_state.h"
#include "model/model_terms.h"
#include "platform/platform.h"
#include "startup/startup.h"
#include "tests/common/record_fixture.h"
#include "tests/estimation/chisquare_grid.h"
#include "tests/modelbuilding/generated_forward.h"
#include "tests/modelbuilding/terminal_pushes.h"

TEST(CoprocessorBuild, BannerNamesTheUnitItFinds)
{
    PlatformStartScripted("");
    SetFloatingPointOverride(-1);
    StartUp();
    EXPECT_EQ(ProgramBanner, "RISKFIT (WITH 80387 SUPPORT)") << "every x86 processor here has an FPU";
}

TEST(CoprocessorBuild, StopsWithoutAFloatingPointUnit)
{
    EXPECT_EXIT(
        {
            PlatformStartScripted("");
            SetFloatingPointOverride(NoCoprocessor);
            StartUp();
        },
        ::testing::ExitedWithCode(0), "Numeric co-processor required");
}

// The coprocessor build's likelihood pass is the step-by-step one (it has no
// vector unit to gain from the blocked products).
TEST(CoprocessorBuild, LikelihoodPassIsTheStepByStepOne)
{
    std::vector<std::vector<float>> rows;
    for (int r = 0; r < 200; ++r)
        rows.push_back({static_cast<float>(1 + r % 37), static_cast<float>(r % 3 != 0),
                        static_cast<float>((r * 7919) % 101) / 50.0f, static_cast<float>(r % 5)});
    ResetState(true);
    RecordFixture store(rows);
    TimeVariable = 1, CensorVariable = 2, ResponseValue = 1;
    store.OrderAndGroup();
    TermTable.TermCount = 2;
    TermTable.Terms[1] = ModelTerm{3, 0, Continuous};
    TermTable.Terms[2] = ModelTerm{4, 0, Continuous};
    ParameterLayout.ParameterCount = 2;
    Coefficients[1] = 0.3, Coefficients[2] = -0.2;

    double score[MaxParameters + 1] = {}, referenceScore[MaxParameters + 1] = {};
    double logLikelihood = 0, referenceLikelihood = 0;
    LikelihoodPass(2, logLikelihood, score);
    const std::vector<double> information(InformationMatrix + 1, InformationMatrix + 4);
    ReferenceLikelihoodPass(2, referenceLikelihood, referenceScore);
    EXPECT_EQ(logLikelihood, referenceLikelihood);
    for (int j = 1; j <= 2; ++j)
        EXPECT_EQ(score[j], referenceScore[j]);
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(information[k - 1], InformationMatrix[k]);
}

// The chi-square tails of the entry tests are as accurate with the x87 unit.
TEST(CoprocessorBuild, ChiSquareTailsAgreeWithTheReference)
{
    ExpectChiSquareTailsOfTheGrid("riskfit87");
}

// The forward addition at scale enters what riskfit and R enter.
TEST(CoprocessorBuild, ForwardAdditionEntersRsOrderAtScale)
{
    ExpectRsOrderOfEntry("riskfit87");
}

// Among underflowed P-values the smallest true one enters, as in riskfit.
TEST(CoprocessorBuild, AmongUnderflowedPValuesTheSmallestTrueOneEnters)
{
    ExpectRsChoiceAmongUnderflowedTails("riskfit87");
}

// The rows of a forward addition show on a terminal as they are written.
TEST(CoprocessorBuild, ForwardAdditionRowsShowOnATerminalAsTheyAreWritten)
{
    terminal_pushes::ExpectRowsShownAsWritten(1);
}
