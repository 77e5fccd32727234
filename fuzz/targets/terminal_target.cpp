// Target (6): the terminal input decoder, fed the same bytes whole and in pieces.

#include "fuzz/targets/default_raiser.h"
#include "fuzz/targets/fuzz_targets.h"
#include "platform/posix/terminal_input_decoder.h"

namespace quorvel::fuzz {

namespace {

using platform::DecodedInput;
using platform::InputRecord;
using platform::TerminalInputDecoder;

// Compares both the key and the mouse parts whatever the record's type, so the unused part must
// match too.
bool SameRecord(const InputRecord& a, const InputRecord& b) {
  return a.type == b.type && a.key.keyDown == b.key.keyDown && a.key.repeatCount == b.key.repeatCount &&
         a.key.virtualKeyCode == b.key.virtualKeyCode && a.key.virtualScanCode == b.key.virtualScanCode &&
         a.key.character == b.key.character && a.key.controlKeyState == b.key.controlKeyState &&
         a.mouse.position == b.mouse.position && a.mouse.buttonState == b.mouse.buttonState &&
         a.mouse.controlKeyState == b.mouse.controlKeyState && a.mouse.eventFlags == b.mouse.eventFlags;
}

}  // namespace

// An empty input has no seed byte and is skipped. A single byte gives empty input to both
// decoders.
void FuzzTerminalInput(std::span<const std::uint8_t> data) {
  if (data.empty()) return;
  // The first byte seeds the piece lengths (1 to 8 bytes each); the rest is the input.
  std::uint32_t state = data[0] * 2654435761u + 1u;
  const std::span<const std::uint8_t> bytes = data.subspan(1);

  // The whole input goes in one Feed, then FlushPending gives out whatever an unfinished sequence
  // held back.
  TerminalInputDecoder whole;
  DecodedInput all;
  whole.Feed(bytes, all);
  whole.FlushPending(all);

  TerminalInputDecoder pieces;
  DecodedInput split;
  for (std::size_t at = 0; at < bytes.size();) {
    state = state * 1103515245u + 12345u;
    // Each piece is 1 plus (bits 16 and up of the state) mod 8, cut to what is left. A value of 5
    // there gives 6 bytes; with only 3 bytes left, the piece is 3.
    const std::size_t n = std::min<std::size_t>(1 + (state >> 16) % 8, bytes.size() - at);
    pieces.Feed(bytes.subspan(at, n), split);
    at += n;
  }
  pieces.FlushPending(split);

  // After FlushPending neither decoder may hold bytes. Both splits must give the same Ctrl+Break
  // flag, record count and records in order.
  if (whole.HasPending() || pieces.HasPending()) Finding("bytes held back after FlushPending");
  if (all.breakPressed != split.breakPressed) Finding("Ctrl+Break seen in one split and not in the other");
  if (all.records.size() != split.records.size()) {
    Finding("split input gives " + std::to_string(split.records.size()) + " records, whole input " +
            std::to_string(all.records.size()));
  }
  for (std::size_t i = 0; i < all.records.size(); ++i) {
    if (!SameRecord(all.records[i], split.records[i])) Finding("record " + std::to_string(i) + " differs when split");
  }
}

}  // namespace quorvel::fuzz
