/*
 * Converts between Gregorian dates and Julian day numbers using integer arithmetic only, with 0
 * standing for the empty or invalid date in both directions.
 */
#include "values/date.h"

namespace quorvel {

namespace {
bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}
}  // namespace

std::int32_t JulianDayFromDate(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month)) {
    return 0;
  }
  // Fliegel and Van Flandern's conversion.
  const std::int64_t a = (14 - month) / 12;
  // Shifts the year to start in March so the leap day falls last; for 2000-01-01, a=1, y=6799 and
  // m=10, giving 1+306+2481635+1699-67+16-32045 = 2451545.
  const std::int64_t y = year + 4800 - a;
  const std::int64_t m = month + 12 * a - 3;
  return static_cast<std::int32_t>(day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 -
                                   32045);
}

CalendarDate DateFromJulianDay(std::int32_t julianDay) {
  if (julianDay <= 0) return {};
  // In 64 bits: the greatest day numbers overflow 32-bit arithmetic (and long has 32 bits on
  // Windows).
  const std::int64_t a = std::int64_t{julianDay} + 32044;
  const std::int64_t b = (4 * a + 3) / 146097;
  const std::int64_t c = a - 146097 * b / 4;
  const std::int64_t d = (4 * c + 3) / 1461;
  const std::int64_t e = c - 1461 * d / 4;
  const std::int64_t m = (5 * e + 2) / 153;
  CalendarDate r;
  r.day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
  // m runs 0-11 from March; m/10 is 1 only for January and February (m=10, 11), wrapping the month
  // and advancing the year.
  r.month = static_cast<int>(m + 3 - 12 * (m / 10));
  r.year = static_cast<int>(100 * b + d - 4800 + m / 10);
  return r;
}

}  // namespace quorvel
