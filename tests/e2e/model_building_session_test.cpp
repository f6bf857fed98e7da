// Sessions of main-menu item 3: the forward addition on the screen with its
// pages, batch models to a file, and the refused candidate lists; each
// followed by "2 - Add variables to current model" on the model left behind.
#include <gtest/gtest.h>

#include <regex>

#include "harness.h"

namespace {

const std::string Right = "\x1b[C";

std::string Repeat(const std::string& keys, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += keys;
    return all;
}

// The screens from the forward addition's heading to its time line, the
// time masked.
std::string ForwardScreens(const SessionResult& run)
{
    std::string screens;
    bool inside = false;
    for (const std::string& screen : run.Screens) {
        inside = inside || screen.find("FORWARD ADDITION MODE:") != std::string::npos;
        if (!inside)
            continue;
        screens += screen + "\f\n";
        if (screen.find("TIME USED IS") != std::string::npos)
            break;
    }
    return std::regex_replace(screens, std::regex("TIME USED IS +[-0-9.]+ SECONDS"), "TIME USED IS ###### SECONDS");
}

TEST(ModelBuildingSession, ForwardAdditionOnTheScreenPausesOnEveryFullPage)
{
    const SessionResult run = RunSession(StanfordStartKeys("S") + "3\r2AGE T5 ID\r" + "xxxx" + "2\rT5\r" + "xxx" +
                                         "13\rN");
    ASSERT_EQ(run.ExitStatus, 0) << run.Errors << run.Output;
    EXPECT_EQ(ForwardScreens(run), ReadWholeFile(std::string(RISKFIT_SOURCE_DIR) + "/tests/e2e/golden/forward_screens.txt"));
    // ID and AGE were entered and stay as the model that item 2 extends: the
    // test of the addition is against the accepted model, as in the last
    // comparison row of T5.
    const std::string closing = run.ScreenWith("-2*MAXIMIZED LOG-LIKELIHOOD=");
    EXPECT_EQ(LineWith(closing, "LIKELIHOOD RATIO           0.9770"),
              "LIKELIHOOD RATIO           0.9770      1     0.3229       T5")
        << closing;
}

TEST(ModelBuildingSession, BatchModelsGoToTheFileAndTheLastOneCanBeExtended)
{
    // Main effects AGE and T5, no control variables.
    const std::string marks = Repeat(Right, 3) + " " + Right + " \x1bY" + "\x1bY";
    const SessionResult run = RunSession(StanfordStartKeys("FB.TXT\r") + "3\r1" + marks + "2\rID\rxx" + "13\rN");
    ASSERT_EQ(run.ExitStatus, 0) << run.Errors << run.Output;
    EXPECT_FALSE(run.ScreenWith("DEFINE CONTROL VARIABLES.").empty()) << run.Output;
    const std::string report = run.FileText("B.TXT");
    const auto age = report.find("      SINGLE               AGE ");
    const auto t5 = report.find("      SINGLE                T5 ");
    ASSERT_NE(age, std::string::npos) << report;
    ASSERT_NE(t5, std::string::npos) << report;
    EXPECT_LT(age, t5);
    // Item 2 extended the batch's last model, T5, by ID.
    const std::string added = report.substr(report.rfind("Page"));
    EXPECT_NE(added.find("                T5 "), std::string::npos) << added;
    EXPECT_EQ(LineWith(added, "LIKELIHOOD RATIO  ").size() > 0, true);
    EXPECT_NE(added.rfind("       ID\n"), std::string::npos) << added;
}

TEST(ModelBuildingSession, RefusedCandidateLists)
{
    // An interaction among the candidates, then a name not in the data list.
    const SessionResult run =
        RunSession(StanfordStartKeys("S") + "3\r2AGE AGE*T5\rx" + "3\r2AGE NOSUCH\rx" + "2\rx" + "13\rN");
    ASSERT_EQ(run.ExitStatus, 0) << run.Errors << run.Output;
    const std::string refused = run.ScreenWith("No interaction terms allowed for this mode.");
    ASSERT_FALSE(refused.empty()) << run.Output;
    EXPECT_EQ(run.ScreenWith("FORWARD ADDITION MODE:"), "");
    EXPECT_NE(run.ScreenWith("VARIABLE NOSUCH NOT IN DATA LIST").find("Press any key to continue..."),
              std::string::npos);
    EXPECT_FALSE(run.ScreenWith("No model has been specified.").empty());
}

TEST(ModelBuildingSession, RefusedInteractionLeavesNoModelToExtend)
{
    // A fitted model, then a refused candidate list: item 2 has nothing to extend.
    const SessionResult run =
        RunSession(StanfordStartKeys("S") + "1\rAGE\rxxx" + "3\r2T5 AGE*T5\rx" + "2\rx" + "13\rN");
    ASSERT_EQ(run.ExitStatus, 0) << run.Errors << run.Output;
    ASSERT_FALSE(run.ScreenWith("No interaction terms allowed for this mode.").empty()) << run.Output;
    EXPECT_NE(run.ScreenWith("No model has been specified.").find("Enter choice? 2"), std::string::npos)
        << run.Output;
    EXPECT_EQ(run.ScreenWith("TEST OF ADDED"), "");
}

TEST(ModelBuildingSession, EmptyCandidateList)
{
    // Nothing to compare: the empty table and the time line, then the pause.
    const SessionResult run = RunSession(StanfordStartKeys("S") + "3\r2\rx" + "2\rx" + "13\rN");
    ASSERT_EQ(run.ExitStatus, 0) << run.Errors << run.Output;
    const std::string screen = run.ScreenWith("TIME USED IS");
    EXPECT_NE(screen.find("----      --------------     ----------    ----        -------\n\nTIME USED IS"),
              std::string::npos)
        << screen;
    EXPECT_FALSE(run.ScreenWith("No model has been specified.").empty());
}

} // namespace
