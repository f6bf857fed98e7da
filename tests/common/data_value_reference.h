// A data file's value as the format defines it, for the tests and the fuzz
// targets to check the reader against: at most 255 characters, a point
// alone at either end read as if a 0 stood there, then the console's
// conversion.
#pragma once

#include <string>

#include "console/text.h"

inline bool DataValueReference(std::string text, float& value)
{
    if (text.size() > 255)
        return false;
    if (!text.empty() && text.front() == '.')
        text.insert(0, "0");
    if (!text.empty() && text.back() == '.')
        text.push_back('0');
    return SingleFromText(text, value);
}
