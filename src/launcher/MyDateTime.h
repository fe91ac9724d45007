#pragma once

#include <string>

// Build-time suffix: "." and ten digits, each two-digit field written units digit first,
// in the order day, month, two-digit year, minute, hour. A field given as 0 takes the
// current local value (the build routine; the running program never calls it).
std::string my_date_time(int year = 0, int month = 0, int day = 0, int hour = 0, int minute = 0);
