// The native system services: clock, pause and program path.

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "platform/native_platform.h"

namespace quorvel::platform {
namespace {

// Now is checked against the C library's local time read just after it: the year must match
// exactly, while month and millisecond are only held to their ranges.
TEST(SystemTest, NowIsTheLocalDateAndTime) {
  const auto system = MakeNativeSystem();
  const LocalTime now = system->Now();
  const std::time_t since = std::time(nullptr);
  std::tm parts{};
#ifdef _WIN32
  localtime_s(&parts, &since);
#else
  localtime_r(&since, &parts);
#endif
  EXPECT_EQ(now.year, parts.tm_year + 1900);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_GE(now.millisecond, 0);
  EXPECT_LE(now.millisecond, 999);
  // Read a moment apart, the two clocks may straddle a minute boundary.
  const int ours = now.hour * 60 + now.minute;
  const int theirs = parts.tm_hour * 60 + parts.tm_min;
  // Adding 1440 before the modulo keeps the difference non-negative across midnight: ours 23:59 is
  // 1439 and theirs 00:00 is 0, giving (0 - 1439 + 1440) % 1440 = 1, which passes, while two
  // minutes or more apart fails.
  EXPECT_LE((theirs - ours + 1440) % 1440, 1);
}

TEST(SystemTest, SleepPausesAtLeastTheTimeAsked) {
  const auto system = MakeNativeSystem();
  // The steady clock is used because it does not jump when the wall clock is set.
  const auto before = std::chrono::steady_clock::now();
  system->Sleep(20);
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(19));
}

TEST(SystemTest, ProgramPathNamesTheRunningProgram) {
  const std::string path = MakeNativeSystem()->ProgramPath();
  // Only a substring is sought, so any directory or extension around the program name passes.
  EXPECT_NE(path.find("platform_test"), std::string::npos) << path;
}

}  // namespace
}  // namespace quorvel::platform
