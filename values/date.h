#pragma once
// Calendar dates as Julian day numbers (the form DBF "D" fields of 3/4 bytes, CDX date keys
// and date-time fields use).

#include <cstdint>

namespace quorvel {

struct CalendarDate {
  int year = 0;
  int month = 0;
  int day = 0;
};

// Julian day number of a Gregorian calendar date; 0 when the date is not valid.
std::int32_t JulianDayFromDate(int year, int month, int day);
// Calendar date of a Julian day number; {0,0,0} for 0 (the empty date) or below.
CalendarDate DateFromJulianDay(std::int32_t julianDay);

}  // namespace quorvel
