// The coprocessor build: its banner names the x87 unit, and it refuses to
// run where the processor reports none.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "startup/startup.h"
#include "ui/console.h"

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
