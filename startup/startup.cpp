// The command line's record limit.
#include "startup/startup.h"

#include <cstdint>

bool ParseRecordLimit(const char* text, int32_t& limit)
{
    int64_t value = 0;
    int digits = 0;
    for (; text[digits] >= '0' && text[digits] <= '9'; ++digits) {
        value = value * 10 + (text[digits] - '0');
        // Tested at each digit, so value never passes 21474836479 and cannot overflow int64_t,
        // however long the text; 2147483648 is refused at its last digit.
        if (value > INT32_MAX)
            return false;
    }
    if (digits == 0 || text[digits] != '\0' || value < 1)
        return false;
    limit = static_cast<int32_t>(value);
    return true;
}
