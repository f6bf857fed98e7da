// The main menu on a terminal: it is on the screen before the fit's work
// area is taken while it waits, and the keys typed ahead still answer it.
#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

#include "estimation/pass_state.h"
#include "tests/common/test_terminal.h"
#include "tests/modelbuilding/forward_fixture.h"
#include "ui/main_menu.h"

namespace {

#if !defined(RISKFIT_COPROCESSOR)
bool MenuShown = false;
bool WorkAreaBeforeTheMenu = false;

// Exits with 0 when the first push that shows the menu's prompt came before
// the work area was taken, the area was taken after it, and the keys typed
// ahead (13, then N) left the menu.
[[noreturn]] void ShowTheMenuThenLeave()
{
    const int terminal = StartOnATestTerminal();
    if (terminal < 0)
        _exit(2);
    PrepareModelBuildingScreen(25);
    auto data = Kidney();
    SetScreenPushHook([] {
        if (MenuShown || ScreenText().find("Enter choice?") == std::string::npos)
            return;
        MenuShown = true;
        WorkAreaBeforeTheMenu = ProgramPassState.Work.Block != nullptr;
    });
    if (write(terminal, "13\rN", 4) != 4)
        _exit(2);
    MainMenu();
    if (!MenuShown)
        _exit(3);
    if (WorkAreaBeforeTheMenu)
        _exit(4);
    _exit(ProgramPassState.Work.Block != nullptr ? 0 : 5);
}

TEST(MainMenuDeathTest, IsOnTheTerminalBeforeTheWorkAreaIsTaken)
{
    // A fresh process: no worker of an earlier test is missing in it.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ShowTheMenuThenLeave(), ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}
#endif

} // namespace
