// A tiny program on the native console device, driven from a terminal multiplexer by the
// real-terminal tests: it draws a line of cells and puts the cursor, then reports every key,
// mouse event and break it reads to a log file, until it reads a plain "q" (or, with the
// argument "end-on-break", a break). A plain "s" scrolls the screen up one row and reports
// the cells that the device then holds where the line of cells went.

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/native_console.h"

namespace {

using namespace quorvel::platform;

// Gives the name logged after "stdout " or "stderr "; "?" covers any value outside the five listed
// kinds, since the switch has no default.
const char* KindName(HandleKind kind) {
  switch (kind) {
    case HandleKind::Character: return "Character";
    case HandleKind::Disk: return "Disk";
    case HandleKind::Pipe: return "Pipe";
    case HandleKind::Unknown: return "Unknown";
    case HandleKind::Invalid: return "Invalid";
  }
  return "?";
}

// Builds the letters in the fixed order S, A, C, counting either the left or the right Alt and
// Ctrl, so Shift with right Ctrl gives "SC"; an empty result is what main treats as a plain key.
std::string Modifiers(std::uint32_t state) {
  std::string mods;
  if (state & control_key::kShift) mods += 'S';
  if (state & (control_key::kLeftAlt | control_key::kRightAlt)) mods += 'A';
  if (state & (control_key::kLeftCtrl | control_key::kRightCtrl)) mods += 'C';
  return mods;
}

// Pads with zeros to at least the given width but never cuts a wider value: Hex(0x74, 2) gives
// "74" and Hex(0x1B, 4) gives "001B".
std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// One cell per UTF-16 unit, all with the same attributes, written into a one-row rectangle whose
// right edge is inclusive: 13 units at column 5 cover columns 5 to 17.
void WriteText(ConsoleDevice& device, int column, int row, const std::u16string& text, std::uint16_t attributes) {
  std::vector<Cell> cells;
  for (char16_t c : text) cells.push_back(Cell{c, attributes});
  const auto left = static_cast<std::int16_t>(column);
  const auto top = static_cast<std::int16_t>(row);
  device.WriteCells(Rect{left, top, static_cast<std::int16_t>(left + cells.size() - 1), top}, cells);
}

}  // namespace

// argv[1] is the log path; without it the probe returns 2 before touching the console, and it
// returns 1 if output or input cannot be opened.
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::ofstream log(argv[1]);
  const bool endOnBreak = argc > 2 && std::string(argv[2]) == "end-on-break";
  // std::endl flushes each line, so a test polling the log file sees it as soon as it is reported.
  auto report = [&](const std::string& line) { log << line << std::endl; };

  auto device = MakeNativeConsole();
  std::atomic<bool> breakFlag{false};
  device->AllocateConsole();
  device->SetControlHandler(&breakFlag);
  if (!device->OpenOutput() || !device->OpenInput()) {
    report("open failed");
    return 1;
  }
  report(std::string("stdout ") + KindName(device->StandardOutputKind()));
  report(std::string("stderr ") + KindName(device->StandardErrorKind()));
  ScreenBufferInfo info;
  if (device->GetScreenBufferInfo(info)) {
    // The window's edges are inclusive, hence the +1: edges 0 and 99 give a width of 100.
    report("window " + std::to_string(info.window.right - info.window.left + 1) + "x" +
           std::to_string(info.window.bottom - info.window.top + 1));
    report("buffer " + std::to_string(info.size.column) + "x" + std::to_string(info.size.row));
  }
  device->SetInputMode(0x0010);
  // Thirteen cells at columns 5 to 17 of row 2; the "s" handler reads back exactly this span from
  // row 1 after the scroll.
  WriteText(*device, 5, 2, u"PROBE READY \u00D1", 0x1E);
  device->SetCursorInfo(true, 13);
  device->SetCursorPosition(Coord{10, 4});
  device->FinishUpdate();
  report("ready");

  int keys = 0;
  bool done = false;
  std::vector<InputRecord> records(32);
  while (!done) {
    // exchange reads and clears the flag in one step, so one setting of it is reported once; with
    // end-on-break the loop still leaves through the close, the handler reset and "done" below.
    if (breakFlag.exchange(false)) {
      report("break");
      if (endOnBreak) break;
    }
    std::uint32_t count = 0;
    std::uint32_t read = 0;
    // Records are read only when the count says some wait; otherwise the loop goes on to the 20 ms
    // sleep and polls again.
    if (device->CountInputRecords(count) && count > 0 && device->ReadInputRecords(records, read)) {
      for (std::uint32_t i = 0; i < read; ++i) {
        const InputRecord& r = records[i];
        if (r.type == InputRecord::Type::Mouse) {
          report("mouse " + std::to_string(r.mouse.position.column) + "," + std::to_string(r.mouse.position.row) +
                 " buttons=" + Hex(r.mouse.buttonState, 1) + " flags=" + Hex(r.mouse.eventFlags, 1));
          continue;
        }
        if (r.type != InputRecord::Type::Key || !r.key.keyDown) continue;
        const bool modifierAlone = r.key.virtualKeyCode >= 0x10 && r.key.virtualKeyCode <= 0x12;
        if (modifierAlone) continue;  // Shift, Ctrl, Alt pressed on their own
        const bool plain = Modifiers(r.key.controlKeyState).empty();
        if (r.key.character == u's' && plain) {
          const bool scrolled = device->ScrollUp(1, 0x07);
          device->FinishUpdate();
          std::vector<Cell> cells;
          std::string text;
          // Row 1, columns 5 to 17, where the line drawn at row 2 stands after scrolling up one
          // row; the non-ASCII cell becomes '?', so a good scroll logs "scrolled [PROBE READY ?]".
          if (device->ReadCells(Rect{5, 1, 17, 1}, cells)) {
            for (const Cell& c : cells) text += c.character < 0x80 ? static_cast<char>(c.character) : '?';
          }
          report(std::string(scrolled ? "scrolled" : "not scrolled") + " [" + text + "]");
          continue;
        }
        report("key vk=" + Hex(r.key.virtualKeyCode, 2) + " ch=" + Hex(r.key.character, 4) +
               " mods=" + Modifiers(r.key.controlKeyState));
        ++keys;
        // Only the last digit of the count is shown, so the tenth key shows 0.
        WriteText(*device, 5, 3, u"keys " + std::u16string(1, static_cast<char16_t>(u'0' + keys % 10)), 0x07);
        // Puts the cursor back at 10,4 after each redraw, the position the screen checks expect.
        device->SetCursorPosition(Coord{10, 4});
        device->FinishUpdate();
        // The "q" itself is reported first, and the rest of this batch of records is still handled
        // before the loop ends.
        done = r.key.character == u'q' && plain;
      }
    }
    device->Sleep(20);
  }
  device->CloseOutput();
  device->SetControlHandler(nullptr);
  report("done");
  return 0;
}
