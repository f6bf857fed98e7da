// Number, date and time texts of the reports, and the millisecond clock.
#include "console/text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/platform.h"

namespace {

constexpr const char* DayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};
constexpr const char* MonthNames[13] = {"", "January", "February", "March", "April",
                                        "May", "June", "July", "August", "September",
                                        "October", "November", "December"};
// Days before each month in a leap year.
constexpr int DaysBefore[13] = {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};

// Decimal exponents beyond this are all the same: far out of any range.
constexpr long long ExponentCeiling = 1000000000;
// A value below 10^FarBelowSingle is less than half the smallest single
// (about 1.4e-45): it rounds to zero.
constexpr long long FarBelowSingle = -46;

// A value with no number to print (an undefined result) shows this marker.
constexpr const char* NoValueText = "ND";

std::string TwoDigits(int value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d", value);
    return buffer;
}

} // namespace

bool SingleFromText(std::string_view text, float& value)
{
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0;
    const std::size_t n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-'))
        ++i;
    int digits = 0;
    for (; i < n && isDigit(text[i]); ++i)
        ++digits;
    if (i < n && text[i] == '.')
        for (++i; i < n && isDigit(text[i]); ++i)
            ++digits;
    if (digits == 0)
        return false;
    // Where the first significant digit stands: the value is below 10^scale.
    long long scale = 0;
    bool significant = false;
    for (std::size_t j = 0, point = text.find('.'); j < i; ++j) {
        if (!isDigit(text[j]))
            continue;
        const bool beforePoint = point == std::string_view::npos || j < point;
        if (text[j] != '0')
            significant = true;
        if (beforePoint && significant)
            ++scale;
        else if (!beforePoint && !significant)
            --scale;
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        const bool negative = i < n && text[i] == '-';
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        int exponentDigits = 0;
        long long exponent = 0;
        for (; i < n && isDigit(text[i]); ++i) {
            ++exponentDigits;
            if (exponent < ExponentCeiling)
                exponent = exponent * 10 + (text[i] - '0');
        }
        if (exponentDigits == 0)
            return false;
        scale += negative ? -exponent : exponent;
    }
    if (i != n)
        return false;
    // from_chars reads in the C locale's notation whatever the user's locale
    // is, and rounds the decimal text straight to single precision.
    const std::string_view number = text.front() == '+' ? text.substr(1) : text;
    const char* const first = number.data();
    const char* const last = first + number.size();
    float narrow = 0.0f;
    const auto read = std::from_chars(first, last, narrow);
    if (read.ec == std::errc() && read.ptr == last) {
        value = narrow;
        return true;
    }
    // Out of single range (from_chars then leaves the value alone): too
    // large a magnitude is refused; one far below the smallest single rounds
    // to zero, whatever its exponent; those near it are read wider and
    // rounded as the hardware would.
    const bool negative = number.front() == '-';
    if (significant && scale > 0)
        return false;
    if (!significant || scale < FarBelowSingle) {
        value = negative ? -0.0f : 0.0f;
        return true;
    }
    long double wide = 0.0L;
    const auto again = std::from_chars(first, last, wide);
    narrow = static_cast<float>(wide);
    if (again.ec != std::errc() || again.ptr != last || !std::isfinite(narrow))
        return false;
    value = narrow;
    return true;
}

std::string RightAligned(std::string_view text, int width)
{
    std::string result;
    if (width > static_cast<int>(text.size()))
        result.assign(static_cast<std::size_t>(width) - text.size(), ' ');
    result.append(text);
    return result;
}

std::string RealText(double value, int width, int decimals)
{
    if (!std::isfinite(value))
        return RightAligned(NoValueText, width);
    if (decimals < 0)
        decimals = 0;
    if (decimals > 40)
        decimals = 40;
    if (value == 0.0)
        value = 0.0; // no "-0.00" for a negative zero
    const int size = std::snprintf(nullptr, 0, "%.*f", decimals, value);
    std::string text(static_cast<std::size_t>(size), '\0');
    std::snprintf(&text[0], text.size() + 1, "%.*f", decimals, value);
    return RightAligned(text, width);
}

std::string FieldText(double value, int width, int decimals)
{
    const std::string fixed = RealText(value, 0, decimals);
    if (static_cast<int>(fixed.size()) < width)
        return RightAligned(fixed, width);
    const int room = width - 1;
    char buffer[64];
    // The most digits a double has, down to one: the first text that fits.
    for (int digits = room < 17 ? room : 17; digits >= 1; --digits) {
        const int size = std::snprintf(buffer, sizeof buffer, "%.*E", digits - 1, value);
        if (size > 0 && size <= room)
            return RightAligned(buffer, width);
    }
    return fixed;
}

std::string IntegerText(long value, int width)
{
    return RightAligned(std::to_string(value), width);
}

std::string DateTextOf(int year, int month, int day)
{
    const bool knownMonth = month >= 1 && month <= 12;
    long n = static_cast<long>(365.25 * (year - 1901)) + (knownMonth ? DaysBefore[month] : 0) + day;
    if (year % 4 != 0 && month > 2)
        --n;
    const long weekday = ((n + 1) % 7 + 7) % 7;

    std::string text = DayNames[weekday];
    text += ", ";
    text += knownMonth ? std::string(MonthNames[month], 3) : std::string("???");
    text += ' ';
    text += (day / 10 % 10 == 0) ? ' ' : static_cast<char>('0' + day / 10 % 10);
    text += static_cast<char>('0' + (day % 10 + 10) % 10);
    text += ", ";
    text += IntegerText(year, 4);
    return text;
}

std::string TimeTextOf(int hours, int minutes, int seconds, int hundredths)
{
    return TwoDigits(hours) + ":" + TwoDigits(minutes) + ":" + TwoDigits(seconds) + "." +
           TwoDigits(hundredths);
}

std::string DateText()
{
    const ClockReading clock = ReadClock();
    return DateTextOf(clock.Year, clock.Month, clock.Day);
}

std::string TimeText()
{
    const ClockReading clock = ReadClock();
    return TimeTextOf(clock.Hours, clock.Minutes, clock.Seconds, clock.Hundredths);
}

int32_t ClockMilliseconds()
{
    const ClockReading clock = ReadClock();
    return clock.Seconds * 1000 + clock.Hours * 3600000 + clock.Minutes * 60000 +
           clock.Hundredths * 10;
}
