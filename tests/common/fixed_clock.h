// A clock fixed at 2031-07-15 12:00:00 local time, for tests that inject
// the calendar's source of today's date.
#pragma once
#include <ctime>

inline time_t fixed_clock_2031_07_15() {
    struct tm t {};
    t.tm_year = 2031 - 1900;
    t.tm_mon = 6;
    t.tm_mday = 15;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return mktime(&t);
}
