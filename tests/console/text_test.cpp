/*
 * Checks the functions that turn numbers, dates and times into text for tables and headers, and
 * the one that reads a number back into single precision. Most checks run a table of inputs and
 * exact expected texts, so blanks and rounding count as much as digits. The weekday is also
 * compared with a second formula over two centuries. The clock test sets the process-wide clock
 * and sets it to zeros again at its end, so that its date does not stay for later tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "console/text.h"
#include "platform/platform.h"

namespace {

// The width is a minimum: a longer text is never cut, and width 0 adds no blanks. With no decimals
// the point goes too, so 3.7 in 5 places is four blanks and 4. Negative zero loses its sign.
TEST(RealTextTest, FixedPointRightAligned)
{
    struct Case {
        double value;
        int width, decimals;
        const char* expected;
    };
    const Case cases[] = {
        {2.5, 10, 2, "      2.50"},
        {2.5, 0, 2, "2.50"},
        {-1.234, 0, 1, "-1.2"},
        {-1.25, 8, 3, "  -1.250"},
        {3.7, 5, 0, "    4"},
        {123456.789, 3, 2, "123456.79"}, // wider than its field
        {-0.0, 6, 2, "  0.00"},
        {0.004, 0, 2, "0.00"},
        {1e-7, 0, 10, "0.0000001000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RealText(c.value, c.width, c.decimals), c.expected) << c.value;
}

// A table's field: what fits stays fixed-point; a text that would fill or
// overflow the field goes to exponent form with a blank before it.
TEST(FieldTextTest, ExponentFormOnlyWhereTheFixedTextFillsTheField)
{
    // Exponent form spends 7 characters on the blank, first digit, point and exponent, and one
    // more on a minus; the rest are decimals. Width 12 thus gives 5 decimals to 1234567.8912 and 4
    // to -13000000.1234. In 6 places only one digit is left and the point is dropped. In 5 not
    // even that fits, so the fixed text stays and overflows.
    struct Case {
        const char* name;
        double value;
        int width, decimals;
        const char* expected;
    };
    const Case cases[] = {
        {"fits", 2.5, 10, 2, "      2.50"},
        {"one blank left", 123456.7891, 12, 4, " 123456.7891"},
        {"would fill", 1234567.8912, 12, 4, " 1.23457E+06"},
        {"would overflow", -13000000.1234, 12, 4, " -1.3000E+07"},
        {"negative, would fill", -123456.789, 11, 4, " -1.235E+05"},
        {"rounding up to the next power", 9999999.99996, 12, 4, " 1.00000E+07"},
        {"covariance", 123456.0, 12, 5, " 1.23456E+05"},
        {"a wide field", -13000000.1234567890, 20, 10, " -1.300000012346E+07"},
        {"one digit", 123456.0, 6, 0, " 1E+05"},
        {"too narrow for one digit", 123456.0, 5, 0, "123456"},
        {"no width", 2.5, 0, 2, "2.50"},
        {"no value", std::nan(""), 12, 4, "          ND"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FieldText(c.value, c.width, c.decimals), c.expected) << c.name;
}

// NaN and both infinities give the same ND, without a sign, aligned to the width like a number.
TEST(RealTextTest, NonFiniteValuesPrintAMarker)
{
    EXPECT_EQ(RealText(std::nan(""), 10, 2), "        ND");
    EXPECT_EQ(RealText(std::numeric_limits<double>::infinity(), 0, 4), "ND");
    EXPECT_EQ(RealText(-std::numeric_limits<double>::infinity(), 4, 4), "  ND");
}

TEST(TextTest, IntegersAndAlignment)
{
    EXPECT_EQ(IntegerText(7, 3), "  7");
    EXPECT_EQ(IntegerText(-12), "-12");
    EXPECT_EQ(IntegerText(1000, 3), "1000");
    EXPECT_EQ(RightAligned("AGE", 10), "       AGE");
    EXPECT_EQ(RightAligned("LONGERNAME", 4), "LONGERNAME");
}

// The day takes two places padded with a blank, not a zero, so that dates in the same month and
// weekday keep one length.
TEST(DateTextTest, Examples)
{
    EXPECT_EQ(DateTextOf(1990, 3, 15), "Thursday, Mar 15, 1990");
    EXPECT_EQ(DateTextOf(1990, 3, 5), "Monday, Mar  5, 1990");
    EXPECT_EQ(DateTextOf(1997, 3, 1), "Saturday, Mar  1, 1997");
    EXPECT_EQ(DateTextOf(1996, 2, 29), "Thursday, Feb 29, 1996");
    EXPECT_EQ(DateTextOf(2026, 12, 22), "Tuesday, Dec 22, 2026");
}

// Sakamoto's weekday, 0 = Sunday: the day-count formula must agree with
// the calendar for every day of 1901..2099.
int CalendarWeekday(int y, int m, int d)
{
    static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count with the year before, which puts the leap day at the end of the
    // counted year. For March 15, 1990 the sum is 1990 + 497 - 19 + 4 + 2 + 15 = 2489, and 2489 %
    // 7 = 4, a Thursday.
    if (m < 3)
        y -= 1;
    return (y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7;
}

TEST(DateTextTest, WeekdaysMatchTheCalendar)
{
    const char* names[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    const int lengths[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int y = 1901; y <= 2099; ++y)
        for (int m = 1; m <= 12; ++m) {
            // Division by 4 is enough here, as 2000 is the only century year in the range and was
            // a leap year.
            const int days = (m == 2 && y % 4 != 0) ? 28 : lengths[m - 1];
            for (int d = 1; d <= days; ++d) {
                const std::string text = DateTextOf(y, m, d);
                const std::string expected = names[CalendarWeekday(y, m, d)];
                // The weekday is the text before the first comma. ASSERT stops at the first wrong
                // day, where one fault in the formula could otherwise report thousands.
                ASSERT_EQ(text.substr(0, text.find(',')), expected) << y << "-" << m << "-" << d;
            }
        }
}

TEST(TimeTextTest, TwoDigitFields)
{
    EXPECT_EQ(TimeTextOf(9, 5, 3, 7), "09:05:03.07");
    EXPECT_EQ(TimeTextOf(0, 0, 0, 0), "00:00:00.00");
    EXPECT_EQ(TimeTextOf(23, 59, 59, 99), "23:59:59.99");
}

TEST(ClockTest, SystemClockTextsAndMilliseconds)
{
    SetFixedClock({1990, 3, 15, 23, 59, 59, 99});
    EXPECT_EQ(DateText(), "Thursday, Mar 15, 1990");
    EXPECT_EQ(TimeText(), "23:59:59.99");
    // The last hundredth of a day is 10 ms short of 86400000, and midnight starts again at 0. A
    // difference taken across midnight is therefore negative.
    EXPECT_EQ(ClockMilliseconds(), 86399990);
    SetFixedClock({1990, 3, 16, 0, 0, 0, 0});
    EXPECT_EQ(ClockMilliseconds(), 0);
    SetFixedClock({1990, 3, 16, 9, 5, 3, 7});
    EXPECT_EQ(ClockMilliseconds(), 9 * 3600000 + 5 * 60000 + 3000 + 70);
    SetFixedClock({0, 0, 0, 0, 0, 0, 0});
}

} // namespace

// The whole text must be a decimal number: a trailing blank, hexadecimal, nan and inf are refused,
// though the C library's strtof would accept hexadecimal and the two words.
TEST(NumberTextTest, ReadsDecimalTextsIntoSinglePrecision)
{
    struct Case {
        const char* text;
        bool valid;
        float value;
    };
    const Case cases[] = {
        {"1.5", true, 1.5f},       {"+2", true, 2.0f},         {"-.5", true, -0.5f},
        {"7.", true, 7.0f},        {"1e3", true, 1000.0f},     {"2.5E-1", true, 0.25f},
        {"1e-50", true, 0.0f},     {"1e39", false, 0.0f},      {"1e400", false, 0.0f},
        {"", false, 0.0f},         {".", false, 0.0f},         {"1e", false, 0.0f},
        {"1.2.3", false, 0.0f},    {"--1", false, 0.0f},       {"0x10", false, 0.0f},
        {"nan", false, 0.0f},      {"inf", false, 0.0f},       {"1 ", false, 0.0f},
        // Rounded once, straight to single: 16777217 lies halfway, and the second
        // text lies just above it, though through a double it would fall on it.
        {"16777217", true, 16777216.0f}, {"16777217.0000000001", true, 16777218.0f},
        // At the ends of the range: what rounds to zero is zero whatever its
        // exponent; what rounds beyond the largest single is no number.
        {"7.1e-46", true, std::numeric_limits<float>::denorm_min()},
        {"7e-46", true, 0.0f},           {"1e-400", true, 0.0f},
        {"1e-4950", true, 0.0f},         {"-1e-4950", true, -0.0f},
        {"0.0000001e-4940", true, 0.0f}, {"1e-99999999999999999999", true, 0.0f},
        {"0e99999999999999999999", true, 0.0f},
        {"3.4028235e38", true, std::numeric_limits<float>::max()},
        {"3.4028236e38", false, 0.0f},   {"1e4950", false, 0.0f},
        {"1e99999999999999999999", false, 0.0f}, {"100000e-4950", true, 0.0f},
    };
    for (const Case& c : cases) {
        // A value that no case expects shows up a call that reports success without storing
        // anything. After a refusal only the result is checked, not what the variable holds.
        float value = -99.0f;
        EXPECT_EQ(SingleFromText(c.text, value), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}
