// Number, date and time texts of the reports, and the millisecond clock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Fixed-point text of value with exactly `decimals` decimals, right-aligned
// in `width` (wider when it needs more room). Never prints "nan" or "inf".
std::string RealText(double value, int width, int decimals);
// A table's field: RealText while the text is shorter than `width`; a value
// whose text would fill or overflow the field in exponent form
// ("-1.2346E+07"), right-aligned with at least one blank before it and as
// many significant digits as fit, so that no two fields of a row touch. A
// field too narrow for one digit so gets the fixed-point text whole.
std::string FieldText(double value, int width, int decimals);
// Decimal text of an integer right-aligned in `width`.
std::string IntegerText(long value, int width = 0);
// Text right-aligned in `width` (whole when longer).
std::string RightAligned(std::string_view text, int width);

// Reads a decimal number (optional sign, digits with an optional point, at
// least one digit, optional exponent), the whole text, into single
// precision. False when the text is not such a number or lies beyond single
// precision, so no infinity enters the analysis.
bool SingleFromText(std::string_view text, float& value);

std::string DateText(); // e.g. "Thursday, Mar 15, 1990"
std::string TimeText(); // e.g. "09:05:03.07"
int32_t ClockMilliseconds();

// The conversions behind DateText and TimeText, for given clock values.
std::string DateTextOf(int year, int month, int day);
std::string TimeTextOf(int hours, int minutes, int seconds, int hundredths);
