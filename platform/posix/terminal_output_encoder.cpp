/*
 * Turns console cells and screen commands into terminal escape text. EncodeRun and EncodeCells
 * share the caller's attributesInForce, so an SGR goes out only where a cell's attribute differs
 * from the last one sent. Runs of cells with the same attribute cost one SGR in all.
 */
#include "platform/posix/terminal_output_encoder.h"

#include "values/code_page_437.h"

namespace quorvel::platform {
namespace {

constexpr const char* kCsi = "\x1b[";

}  // namespace

int AnsiColour(unsigned nibble) {
  // The three colour bits are reversed: console blue 1 becomes ANSI 4 and red 4 becomes ANSI 1.
  // For example, nibble 6 (green and red) gives 2 | 1 = 3, the ANSI yellow.
  return ((nibble & 1u) ? 4 : 0) | ((nibble & 2u) ? 2 : 0) | ((nibble & 4u) ? 1 : 0);
}

std::string EncodeAttributes(std::uint16_t attributes) {
  const unsigned foreground = attributes & 0x0Fu;
  const unsigned background = (attributes >> 4) & 0x0Fu;
  // Example: attribute 0x1E has foreground 0xE (intensity bit set, colour 3), giving 93, and
  // background 1 (blue), giving 44, so the text is CSI 0;93;44m.
  const int fg = ((foreground & 8u) ? 90 : 30) + AnsiColour(foreground);
  const int bg = ((background & 8u) ? 100 : 40) + AnsiColour(background);
  return std::string(kCsi) + "0;" + std::to_string(fg) + ";" + std::to_string(bg) + "m";
}

std::string EncodeCursorPosition(Coord screenPosition) {
  return std::string(kCsi) + std::to_string(screenPosition.row + 1) + ";" +
         std::to_string(screenPosition.column + 1) + "H";
}

std::string EncodeCursorVisibility(bool visible) { return std::string(kCsi) + (visible ? "?25h" : "?25l"); }

std::string EncodeCellCharacter(char16_t character) {
  char16_t shown = ConsolePicture(character);
  if ((shown >= 0x80 && shown <= 0x9F) || (shown >= 0xD800 && shown <= 0xDFFF)) shown = 0xFFFD;
  return Utf8Of(shown);
}

void EncodeRun(Coord start, std::span<const Cell> cells, int& attributesInForce, std::string& out) {
  out += EncodeCursorPosition(start);
  EncodeCells(cells, attributesInForce, out);
}

void EncodeCells(std::span<const Cell> cells, int& attributesInForce, std::string& out) {
  for (const Cell& cell : cells) {
    // attributesInForce is an int, so -1 equals no 16-bit attribute and the first cell after an
    // unknown state always gets its SGR.
    if (attributesInForce != cell.attributes) {
      out += EncodeAttributes(cell.attributes);
      attributesInForce = cell.attributes;
    }
    out += EncodeCellCharacter(cell.character);
  }
}

std::string EncodeCursorUp(int count) {
  // A one-step move leaves the count out, because CSI A alone means one.
  return count == 1 ? std::string(kCsi) + "A" : std::string(kCsi) + std::to_string(count) + "A";
}

std::string EncodeCursorRight(int count) {
  return count == 1 ? std::string(kCsi) + "C" : std::string(kCsi) + std::to_string(count) + "C";
}

std::string EncodeAlternateScreen(bool on) { return std::string(kCsi) + (on ? "?1049h" : "?1049l"); }

std::string EncodeEraseScreen() { return std::string(kCsi) + "2J"; }

std::string EncodeRestore() { return EncodeMouseReporting(false) + kCsi + "0m" + EncodeCursorVisibility(true); }

std::string EncodeMouseReporting(bool on) {
  return on ? std::string(kCsi) + "?1000h" + kCsi + "?1006h" : std::string(kCsi) + "?1006l" + kCsi + "?1000l";
}

std::string EncodeCursorReportRequest() { return std::string(kCsi) + "6n"; }

}  // namespace quorvel::platform
