#pragma once
// Turns the bytes a terminal sends into the input records a Windows console would report:
// key-down and key-up records with virtual-key codes, characters and control-key state, and
// mouse records from SGR mouse reports. Pure: no I/O, no clock; the caller says when a
// partial escape sequence has waited long enough to stand for itself.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/console_device.h"

namespace quorvel::platform {

// Virtual-key codes the terminal can produce.
namespace virtual_key {
inline constexpr std::uint16_t kBack = 0x08;
inline constexpr std::uint16_t kTab = 0x09;
inline constexpr std::uint16_t kReturn = 0x0D;
inline constexpr std::uint16_t kEscape = 0x1B;
inline constexpr std::uint16_t kSpace = 0x20;
inline constexpr std::uint16_t kPageUp = 0x21;
inline constexpr std::uint16_t kPageDown = 0x22;
inline constexpr std::uint16_t kEnd = 0x23;
inline constexpr std::uint16_t kHome = 0x24;
inline constexpr std::uint16_t kLeft = 0x25;
inline constexpr std::uint16_t kUp = 0x26;
inline constexpr std::uint16_t kRight = 0x27;
inline constexpr std::uint16_t kDown = 0x28;
inline constexpr std::uint16_t kInsert = 0x2D;
inline constexpr std::uint16_t kDelete = 0x2E;
inline constexpr std::uint16_t kF1 = 0x70;  // F1..F12 are 0x70..0x7B
inline constexpr std::uint16_t kOem1 = 0xBA;       // ; :
inline constexpr std::uint16_t kOemPlus = 0xBB;    // = +
inline constexpr std::uint16_t kOemComma = 0xBC;   // , <
inline constexpr std::uint16_t kOemMinus = 0xBD;   // - _
inline constexpr std::uint16_t kOemPeriod = 0xBE;  // . >
inline constexpr std::uint16_t kOem2 = 0xBF;       // / ?
inline constexpr std::uint16_t kOem3 = 0xC0;       // ` ~
inline constexpr std::uint16_t kOem4 = 0xDB;       // [ {
inline constexpr std::uint16_t kOem5 = 0xDC;       // \ |
inline constexpr std::uint16_t kOem6 = 0xDD;       // ] }
inline constexpr std::uint16_t kOem7 = 0xDE;       // ' "
}  // namespace virtual_key

// What a run of decoded bytes gave: records to queue, whether Ctrl+Break was pressed
// (Ctrl+\ on the terminal), which gives no record, and the terminal's answers to cursor
// requests (zero-based column and row), which are no keys.
struct DecodedInput {
  std::vector<InputRecord> records;
  bool breakPressed = false;
  std::vector<Coord> cursorReports;
};

class TerminalInputDecoder {
 public:
  // Decodes the bytes after whatever was held back; an incomplete escape sequence or UTF-8
  // character at the end is held back for the next call.
  void Feed(std::span<const std::uint8_t> bytes, DecodedInput& out);
  // True while bytes are held back.
  bool HasPending() const { return !pending_.empty(); }
  // No more bytes came within the bound: the held-back bytes stand for themselves (a lone
  // ESC is the Esc key; ESC and one byte is that key with Alt).
  void FlushPending(DecodedInput& out);
  // A cursor request has gone out: the next CSI row;column R is its answer, not F3 with
  // modifiers (Shift+F3 is CSI 1;2R). Before one goes out, and once its answer came, such a
  // sequence is the key.
  void AwaitCursorReport() { cursorReportAwaited_ = true; }
  bool cursorReportAwaited() const { return cursorReportAwaited_; }
  // The bytes held back could be the start of an awaited answer (CSI, digits and a ';').
  bool PendingMayBeCursorReport() const;

 private:
  // Decodes one item from the front of `bytes`; returns the bytes used, or 0 when the item
  // is incomplete and more bytes are needed (never 0 when `final` is set).
  std::size_t DecodeOne(std::span<const std::uint8_t> bytes, bool final, DecodedInput& out);
  std::size_t DecodeEscape(std::span<const std::uint8_t> bytes, bool final, DecodedInput& out);
  // ESC [ ... and ESC O ...: bytes used, 0 when incomplete, kNotASequence when the bytes
  // after ESC are no such sequence.
  std::size_t DecodeCsi(std::span<const std::uint8_t> bytes, DecodedInput& out);
  std::size_t DecodeSs3(std::span<const std::uint8_t> bytes, DecodedInput& out);
  void DecodeMouse(std::span<const std::uint8_t> parameters, bool released, DecodedInput& out);

  std::vector<std::uint8_t> pending_;
  std::uint32_t buttonsHeld_ = 0;
  bool cursorReportAwaited_ = false;
};

}  // namespace quorvel::platform
