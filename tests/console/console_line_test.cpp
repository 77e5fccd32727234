// A console line: the line end first, then the value as text.

#include <gtest/gtest.h>

#include "console/colour.h"
#include "console/value_text.h"
#include "tests/console/console_rig.h"
#include "values/date.h"

namespace quorvel::console::testing {
namespace {

// Integers are right-aligned in their width and turn into asterisks when the digits don't fit, so
// 123456 in width 3 gives "***". An integer given no width takes ten columns. Doubles round to
// their decimals, and a zero date shows only its separators. Text passes through unchanged,
// trailing spaces and an embedded NUL included.
TEST(ValueText, EachKindOfValue) {
  const Settings settings;
  struct Case {
    Value value;
    std::string text;
  };
  const Case cases[] = {
      {Value::Text("EA4ABC  "), "EA4ABC  "},
      {Value::Text(std::string("A\0B", 3)), std::string("A\0B", 3)},
      {Value::Integer(42, 5), "   42"},
      {Value::Integer(-7, 3), " -7"},
      {Value::Integer(123456, 3), "***"},
      {Value::Double(3.14159, 8, 2), "    3.14"},
      {Value::Double(-0.5, 6, 1), "  -0.5"},
      {Value::Integer(5), "         5"},
      {Value::Date(JulianDayFromDate(2024, 3, 9)), "03/09/24"},
      {Value::Date(0), "  /  /  "},
      {Value::Logical(true), ".T."},
      {Value::Logical(false), ".F."},
      {Value(), "NIL"},
      {Value::DateTime(JulianDayFromDate(2024, 3, 9), 1000), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ValueAsText(c.value, settings), c.text);
  }
}

// Rows start at 0. Each call writes its line end before the value, so the empty text lands on row
// 1 and ".T." on row 2, which leaves the cursor at column 3.
TEST(ConsoleLine, WritesTheLineEndFirstAndNothingWhenConsoleOutputIsOff) {
  ConsoleRig rig(5, 10, 5);
  rig.Prepared();
  rig.console->PrintConsoleLine(Value::Text(""));
  rig.console->PrintConsoleLine(Value::Logical(true));
  EXPECT_EQ(rig.Row(1), "          ");
  EXPECT_EQ(rig.Row(2), ".T.       ");
  EXPECT_EQ(rig.console->cursorColumn(), 3);

  // With consoleOutput off, nothing is written, not even the line end, so the cursor stays on row
  // 2.
  rig.settings.consoleOutput = false;
  rig.console->PrintConsoleLine(Value::Text("hidden"));
  EXPECT_EQ(rig.Row(3), "          ");
  EXPECT_EQ(rig.console->cursorRow(), 2);
}

TEST(ConsoleLine, ShowsOnTheConsoleWhateverStandardOutputIs) {
  ConsoleRig rig(5, 10, 5);
  // Standard output on a disk file still shows the line on the console, and no bytes go to
  // standard error.
  rig.device.standardOutput = platform::HandleKind::Disk;
  rig.Prepared();
  rig.console->PrintConsoleLine(Value::Text("W1AW"));
  EXPECT_EQ(rig.Row(1), "W1AW      ");
  EXPECT_TRUE(rig.device.standardErrorBytes.empty());
}

TEST(Colour, StandardColourOfTheColourSetting) {
  EXPECT_EQ(StandardColour("W/N,N/W,N/N,N/N,N/W"), 0x07);
  EXPECT_EQ(StandardColour("W+/R"), 0x4F);
  EXPECT_EQ(StandardColour("W+/B,N/W"), 0x1F);
  EXPECT_EQ(StandardColour("GR/BG"), 0x36);
  EXPECT_EQ(StandardColour("nonsense"), 0x07);
}

}  // namespace
}  // namespace quorvel::console::testing
