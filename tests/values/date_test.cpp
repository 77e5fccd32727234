/*
 * Checks conversion between calendar dates and Julian day numbers in both directions, including
 * the zero returned for impossible dates and the largest 32-bit day number.
 */
#include <gtest/gtest.h>

#include "values/date.h"

namespace quorvel {
namespace {

struct DateCase {
  int year, month, day;
  std::int32_t julian;
};

TEST(JulianDay, KnownDatesBothWays) {
  const DateCase cases[] = {
      {2000, 1, 1, 2451545}, {1970, 1, 1, 2440588}, {1900, 3, 1, 2415080},
      {2024, 2, 29, 2460370}, {1, 1, 1, 1721426},
  };
  // Each pair is checked forward and back, so a one-off error in either direction fails.
  for (const auto& c : cases) {
    EXPECT_EQ(JulianDayFromDate(c.year, c.month, c.day), c.julian) << c.year << "-" << c.month;
    const auto back = DateFromJulianDay(c.julian);
    EXPECT_EQ(back.year, c.year);
    EXPECT_EQ(back.month, c.month);
    EXPECT_EQ(back.day, c.day);
  }
}

// 2023 is not a leap year, and month 13 and year 0 are out of range; day number 0 converts back to
// year 0.
TEST(JulianDay, InvalidDatesGiveZero) {
  EXPECT_EQ(JulianDayFromDate(2023, 2, 29), 0);
  EXPECT_EQ(JulianDayFromDate(2023, 13, 1), 0);
  EXPECT_EQ(JulianDayFromDate(0, 1, 1), 0);
  EXPECT_EQ(DateFromJulianDay(0).year, 0);
}

TEST(JulianDay, TheGreatestDayNumberStillGivesADate) {
  // Beyond 32-bit arithmetic inside the conversion, on every build.
  const CalendarDate last = DateFromJulianDay(2147483647);
  EXPECT_EQ(last.year, 5874898);
  EXPECT_EQ(last.month, 6);
  EXPECT_EQ(last.day, 3);
}

}  // namespace
}  // namespace quorvel
