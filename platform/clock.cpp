// The clock: the local date and time of day.
#include "platform/platform.h"

#include <chrono>
#include <ctime>

#if defined(RISKFIT_TEST_HOOKS)
namespace {
// Year 0 marks that no fixed reading is set and ReadClock takes the system time, so SetFixedClock
// with Year 0 brings the real clock back.
ClockReading FixedClock{};
}
#endif

ClockReading ReadClock()
{
#if defined(RISKFIT_TEST_HOOKS)
    if (FixedClock.Year != 0)
        return FixedClock;
#endif
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto sinceEpoch = now.time_since_epoch();
    const long long milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000;
    std::tm local {};
    localtime_r(&seconds, &local);
    ClockReading r;
    r.Year = local.tm_year + 1900;
    r.Month = local.tm_mon + 1;
    r.Day = local.tm_mday;
    r.Hours = local.tm_hour;
    r.Minutes = local.tm_min;
    // A leap second can be reported as 60; it is held at 59.
    r.Seconds = local.tm_sec > 59 ? 59 : local.tm_sec;
    // The remainder is negative for times before 1970: -250 becomes 750 and gives 75.
    r.Hundredths = static_cast<int>((milliseconds < 0 ? milliseconds + 1000 : milliseconds) / 10);
    return r;
}

#if defined(RISKFIT_TEST_HOOKS)
void SetFixedClock(const ClockReading& reading)
{
    FixedClock = reading;
}
#endif
