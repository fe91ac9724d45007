/*
 * Builds the build-time suffix from the given fields or from the current local time.
 */
#include "launcher/MyDateTime.h"

#include <ctime>

namespace
{
// Keeps the last two decimal digits and appends the units digit, then the tens: 2024 gives "42", 7
// gives "70".
void putReversed(std::string &out, int value)
{
    value %= 100;
    out += char('0' + value % 10);
    out += char('0' + value / 10);
}
} // namespace

std::string my_date_time(int year, int month, int day, int hour, int minute)
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    if (year == 0) year = local.tm_year + 1900;
    if (month == 0) month = local.tm_mon + 1;
    if (day == 0) day = local.tm_mday;
    if (hour == 0) hour = local.tm_hour;
    if (minute == 0) minute = local.tm_min;
    // Example: 5 March 2024, 14:07 gives ".5030427041".
    std::string out = ".";
    putReversed(out, day);
    putReversed(out, month);
    putReversed(out, year);
    putReversed(out, minute);
    putReversed(out, hour);
    return out;
}
