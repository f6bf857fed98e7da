// Main-menu item 14 in whole sessions: the checks follow the last fit, and
// the items that change what the fit stood on leave no model to check.
#include <gtest/gtest.h>

#include "harness.h"

namespace {

TEST(SurvivalSession, TheChecksFollowTheLastFitUntilItemSix)
{
    // A fit of AGE (three MORE pages), its checks (one), item 6 left at
    // once, the checks again.
    const SessionResult run =
        RunSession(StanfordStartKeys() + "1\rAGE\rxxx" "14\r2x" "6\r\r" "14\r2x" "13\rN");
    EXPECT_EQ(run.ExitStatus, 0) << run.Errors;
    const std::string checks = run.ScreenWith("TEST OF PROPORTIONAL HAZARDS");
    EXPECT_NE(checks.find("               AGE "), std::string::npos) << run.Output;
    EXPECT_NE(checks.find("CONCORDANCE (HARRELL'S C) ...... "), std::string::npos) << run.Output;
    EXPECT_NE(run.ScreenWith("No model has been fitted.").find("Select option above: 2"), std::string::npos)
        << run.Output;
}

TEST(SurvivalSession, ItemFourteenFitsBelowTheMenuAt25Rows)
{
    // The sub-menu under the longer menu, then the checks without a model.
    const SessionResult run = RunSession(StanfordStartKeys() + "14\r2x13\rN");
    EXPECT_EQ(run.ExitStatus, 0) << run.Errors;
    const std::string screen = run.ScreenWith("No model has been fitted.");
    EXPECT_EQ(screen.find("Enter choice? 14\n1. Survival curves (Kaplan-Meier) and log-rank test\n"
                          "2. Proportional hazards and concordance of the last model\nSelect option above: 2\n"
                          "No model has been fitted."),
              screen.find("Enter choice? 14"))
        << screen;
    ASSERT_NE(screen.find("Enter choice? 14"), std::string::npos) << screen;
    // The title box is still at the top: nothing scrolled.
    EXPECT_NE(screen.find("R I S K F I T"), std::string::npos) << screen;
    EXPECT_LT(screen.find("R I S K F I T"), screen.find("1 - Fit new model")) << screen;
}

} // namespace

namespace {

TEST(SurvivalSession, AfterAForwardAdditionTheFinalModelIsChecked)
{
    // AGE enters, T5 does not: the last fit compared AGE and T5 together,
    // the model to check is AGE alone. The menu passes over the keys left
    // from the MORE pages.
    const SessionResult run =
        RunSession(StanfordStartKeys() + "3\r2AGE T5\r" + std::string(20, 'x') + "14\r2x13\rN");
    EXPECT_EQ(run.ExitStatus, 0) << run.Errors;
    const std::string checks = run.ScreenWith("TEST OF PROPORTIONAL HAZARDS");
    ASSERT_FALSE(checks.empty()) << run.Output;
    EXPECT_NE(checks.find("               AGE "), std::string::npos) << checks;
    EXPECT_EQ(checks.find("                T5 "), std::string::npos) << checks;
    EXPECT_NE(checks.find("            GLOBAL       0.8"), std::string::npos) << checks;
}

} // namespace
