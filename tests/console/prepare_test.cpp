// Preparing and releasing the console.

#include <gtest/gtest.h>

#include "tests/console/console_rig.h"

namespace quorvel::console::testing {
namespace {

using platform::Cell;
using platform::MemoryConsole;

// Scroll-back above the window and lines below it are blanked by the first update; the
// window's own cells, the cursor and its shape stay.
TEST(PrepareConsole, FirstUpdateBlanksOutsideTheWindowAndKeepsTheWindow) {
  // The buffer is 30 rows by 10 columns, as the full-buffer write rectangle and the rows() check
  // confirm.
  ConsoleRig rig(30, 10, 5);
  rig.device.SetMaximumWindow({10, 5});
  rig.device.PlaceWindow({0, 0, 9, 4});
  // Every row gets a marked cell in column 0, so the checks below can tell which rows were
  // blanked.
  for (int r = 0; r < 30; ++r) rig.device.SetCell(r, 0, {u'a', 0x1E});
  rig.device.SetCell(4, 9, {u'\u263A', 0x2F});
  rig.device.SetCursor({3, 2});

  rig.console->PrepareConsole();
  for (int r = 0; r < 5; ++r) EXPECT_EQ(rig.device.cell(r, 0), (Cell{u'a', 0x1E})) << r;
  EXPECT_EQ(rig.device.cell(4, 9), (Cell{u'\u263A', 0x2F}));
  for (int r = 5; r < 30; ++r) EXPECT_EQ(rig.device.cell(r, 0), (Cell{u' ', 0x07})) << r;
  ASSERT_EQ(rig.device.writes.size(), 1u);
  // A Rect is left, top, right, bottom, so this is one write covering all 10 columns of all 30
  // rows.
  EXPECT_EQ(rig.device.writes[0], (platform::Rect{0, 0, 9, 29}));
  // Preparing takes the cursor and its shape as they are, so neither is set on the device.
  EXPECT_EQ(rig.device.calledCount(MemoryConsole::Call::SetCursorInfo), 0);
  EXPECT_EQ(rig.device.calledCount(MemoryConsole::Call::SetCursorPosition), 0);
  // The input mode must end up as exactly this value.
  EXPECT_EQ(rig.device.inputMode, 0x0010u);
  EXPECT_TRUE(rig.device.handlerInstalled());
  // The console's own cursor is read from the device's, which is placed at column 3, row 2.
  EXPECT_EQ(rig.console->cursorRow(), 2);
  EXPECT_EQ(rig.console->cursorColumn(), 3);
}

TEST(PrepareConsole, AWindowScrolledDownStaysWhenTheConsoleRefusesToMoveIt) {
  ConsoleRig rig(30, 10, 5);
  rig.device.PlaceWindow({0, 20, 9, 24});
  rig.device.SetCell(22, 1, {u'w', 0x07});
  rig.device.SetCell(2, 1, {u'o', 0x07});
  rig.device.SetCursor({0, 23});
  rig.console->PrepareConsole();
  // The window stays scrolled down at rows 20 to 24, so row 22 inside it keeps its text, and row 2
  // outside it is blanked.
  EXPECT_EQ(rig.device.window(), (platform::Rect{0, 20, 9, 24}));
  EXPECT_EQ(rig.device.cell(22, 1).character, u'w');
  EXPECT_EQ(rig.device.cell(2, 1).character, u' ');
  rig.console->PrintConsoleLine(Value::Text("x"));
  // The cursor was on row 23, so the first console line goes to the row below it, the bottom of
  // the window.
  EXPECT_EQ(rig.Row(24, 0, 1), "x");
}

TEST(PrepareConsole, NoConsoleToBeHadIsUnrecoverable) {
  struct Case {
    void (*breakIt)(MemoryConsole&);
    const char* text;
  };
  const Case cases[] = {
      {[](MemoryConsole& d) { d.standardInputValid = false; }, "Can't allocate console"},
      {[](MemoryConsole& d) { d.outputOpens = false; }, "Can't allocate console (output)"},
      {[](MemoryConsole& d) { d.inputOpens = false; }, "Can't allocate console (input)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh rig for each case, so that only one part of the device is broken at a time.
    ConsoleRig rig(5, 10, 5);
    c.breakIt(rig.device);
    try {
      rig.console->PrepareConsole();
      // Reached only if PrepareConsole returned instead of throwing.
      ADD_FAILURE() << "no unrecoverable end";
    } catch (const quorvel::testing::UnrecoverableEnd& end) {
      EXPECT_EQ(end.code, 10001);
      EXPECT_EQ(end.text, c.text);
    }
    // The unrecoverable path writes to the error output and releases the console.
    rig.console->WriteErrorOutput("\r\nUnrecoverable error 10001: ");
    rig.console->ReleaseConsole();
    // Release must work on a half-prepared console: nothing is ever written to the screen, and the
    // handler is removed even though preparing stopped early.
    EXPECT_EQ(rig.device.standardErrorBytes, "\r\nUnrecoverable error 10001: ");
    EXPECT_FALSE(rig.device.handlerInstalled());
    EXPECT_TRUE(rig.device.writes.empty());
  }
}

TEST(ReleaseConsole, ShowsWhatIsHeldAndGivesBackTheSavedSizeAndWindow) {
  ConsoleRig rig(30, 10, 5);
  // The window starts away from the top of the buffer at rows 10 to 14, so the checks after
  // release can see where it ends up.
  rig.device.SetMaximumWindow({10, 6});
  rig.device.PlaceWindow({0, 10, 9, 14});
  rig.Prepared();
  rig.console->HoldUpdates();
  rig.console->WriteAtCursor("held");
  // While updates are held, nothing reaches the screen.
  EXPECT_TRUE(rig.device.writes.empty());
  rig.console->ReleaseHolds();
  rig.console->ReleaseConsole();
  // The held text appears only through ReleaseHolds, before the console is released.
  EXPECT_EQ(rig.Row(0, 0, 4), "held");
  // After release the window is back at rows 0 to 4, and the buffer still has its 30 rows.
  EXPECT_EQ(rig.device.window(), (platform::Rect{0, 0, 9, 4}));
  EXPECT_EQ(rig.device.rows(), 30);
  EXPECT_EQ(rig.device.calledCount(MemoryConsole::Call::CloseOutput), 1);
  EXPECT_FALSE(rig.device.handlerInstalled());
}

}  // namespace
}  // namespace quorvel::console::testing
