// Error output: to the screen when standard error is a character device, else raw bytes.

#include <gtest/gtest.h>

#include "tests/console/console_rig.h"

namespace quorvel::console::testing {
namespace {

using platform::MemoryConsole;

TEST(ErrorOutput, ToAFileAsRawBytesWithTheScreenUntouched) {
  ConsoleRig rig(6, 12, 6);
  rig.device.standardError = platform::HandleKind::Disk;
  rig.Prepared();
  rig.console->WriteAtCursor("abc");
  rig.device.ClearCalls();
  rig.console->HoldUpdates();
  rig.console->WriteAtCursor("d");  // held: shown before the bytes go out
  rig.console->ReleaseHolds();

  const std::string text = std::string("\r\nError\x07 \xA5\n\0x", 13);
  rig.console->WriteErrorOutput(text);
  EXPECT_EQ(rig.device.standardErrorBytes, text);
  EXPECT_EQ(rig.Row(0), "abcd        ");
  EXPECT_EQ(rig.Row(1), "            ");
  EXPECT_TRUE(rig.device.beeps.empty());
  const auto& calls = rig.device.calls;
  const auto written = std::find(calls.begin(), calls.end(), MemoryConsole::Call::WriteStandardError);
  EXPECT_LT(std::find(calls.begin(), calls.end(), MemoryConsole::Call::WriteCells), written);
  EXPECT_EQ(rig.console->cursorColumn(), 4);
}

TEST(ErrorOutput, ToTheScreenWhenStandardErrorIsACharacterDevice) {
  ConsoleRig rig(6, 12, 6);
  rig.Prepared();
  rig.console->WriteErrorOutput("\r\nCancelled at: ");
  EXPECT_EQ(rig.Row(1), "Cancelled at");
  EXPECT_EQ(rig.Row(2), ":           ");
  EXPECT_TRUE(rig.device.standardErrorBytes.empty());
}

TEST(ErrorOutput, AnEmptyTextWritesNothing) {
  ConsoleRig rig(6, 12, 6);
  rig.device.standardError = platform::HandleKind::Pipe;
  rig.Prepared();
  rig.console->WriteErrorOutput("");
  EXPECT_TRUE(rig.device.calls.empty());
}

// After the bytes go out the screen is taken again from the console: its size and the
// window's cells; the cells outside the window keep what the program holds.
TEST(ErrorOutput, ScreenIsTakenAgainFromTheConsole) {
  ConsoleRig rig(6, 12, 3);
  rig.device.standardError = platform::HandleKind::Disk;
  rig.Prepared();
  rig.console->SetCursorPosition(4, 0);
  rig.console->WriteAtCursor("keep");
  rig.device.SetCell(1, 1, {u'n', 0x07});
  rig.device.SetCursor({5, 2});
  rig.console->WriteErrorOutput("x");
  EXPECT_EQ(rig.console->screen().at(1, 1).character, u'n');
  EXPECT_EQ(rig.console->screen().at(4, 0).character, u'k');
  EXPECT_EQ(rig.console->cursorRow(), 2);
  EXPECT_EQ(rig.console->cursorColumn(), 5);

  rig.device.bufferInfoWorks = false;
  rig.console->WriteErrorOutput("y");
  rig.device.ClearCalls();
  rig.console->WriteAtCursor("z");
  EXPECT_TRUE(rig.device.writes.empty());  // the console is no longer written
}

}  // namespace
}  // namespace quorvel::console::testing
