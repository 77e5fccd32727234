/*
 * Builds the console under test on the in-memory device, sharing the rig's own settings, process
 * state and events, and reads rows back as UTF-8.
 */
#include "tests/console/console_rig.h"

#include "values/code_page_437.h"

namespace quorvel::console::testing {

ConsoleRig::ConsoleRig(int rows, int columns, int windowRows)
    : device(rows, columns, windowRows),
      console(std::make_unique<Console>(device, settings, state, events)) {}

ConsoleRig& ConsoleRig::Prepared() {
  console->PrepareConsole();
  device.ClearCalls();
  return *this;
}

std::string ConsoleRig::Row(int row, int column, int count) const {
  std::string out;
  for (char16_t c : device.RowText(row, column, count)) out += Utf8Of(c);
  return out;
}

}  // namespace quorvel::console::testing
