#include "platform/posix/terminal_input_decoder.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/posix/terminal_key_map.h"

namespace quorvel::platform {
namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kCtrlBackslash = 0x1C;
constexpr char16_t kReplacement = 0xFFFD;
// Longest escape sequence taken as one; a longer run is garbage and dropped.
constexpr std::size_t kMaxSequence = 64;
// A ninth `;`-separated parameter makes ParseParameters fail, so such a CSI sequence is consumed
// without a key.
constexpr std::size_t kMaxParameters = 8;
// The largest row or column a cursor report can give.
constexpr int kLargestCoordinate = 0x7FFF;
// What DecodeCsi and DecodeSs3 give for bytes that are no such sequence: ESC and the byte
// after it are then Alt and that key.
constexpr std::size_t kNotASequence = static_cast<std::size_t>(-1);

// Every key becomes two records: the event as given, then the same event with keyDown false.
void PushKey(const KeyEvent& down, DecodedInput& out) {
  InputRecord record;
  record.type = InputRecord::Type::Key;
  record.key = down;
  out.records.push_back(record);
  record.key.keyDown = false;
  out.records.push_back(record);
}

// A code point above 0xFFFF goes out as a UTF-16 surrogate pair, each half its own down/up pair:
// U+1F600 gives v = 0xF600, so 0xD800 + 0x3D = 0xD83D, then 0xDC00 + 0x200 = 0xDE00.
void PushCharacter(char32_t codePoint, std::uint32_t extraState, DecodedInput& out) {
  auto push = [&](char16_t unit) {
    KeyEvent key = KeyForCharacter(unit);
    key.controlKeyState |= extraState;
    PushKey(key, out);
  };
  if (codePoint > 0xFFFF) {
    const char32_t v = codePoint - 0x10000;
    push(static_cast<char16_t>(0xD800 + (v >> 10)));
    push(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
  } else {
    push(static_cast<char16_t>(codePoint));
  }
}

struct Utf8Result {
  std::size_t used = 0;  // 0: incomplete
  char32_t codePoint = kReplacement;
};

// One UTF-8 character at the front of `bytes` (its first byte is 0x80 or above). An invalid
// lead or continuation gives the replacement character for the one byte.
Utf8Result DecodeUtf8(std::span<const std::uint8_t> bytes, bool final) {
  const std::uint8_t lead = bytes[0];
  std::size_t length = 0;
  char32_t value = 0;
  // Narrowing the second byte's range after E0, ED, F0 and F4 rejects overlong forms, surrogates
  // and values above U+10FFFF.
  std::uint8_t low = 0x80, high = 0xBF;  // range of the second byte
  // Leads C0 and C1 (always overlong), F5 and above, and stray continuation bytes all fall to the
  // else branch.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {1, kReplacement};
  }
  for (std::size_t i = 1; i < length; ++i) {
    // Input ending mid-character is held back (0 used) unless `final`; then only the lead becomes
    // the replacement, and the bytes after it are decoded on their own.
    if (i >= bytes.size()) return final ? Utf8Result{1, kReplacement} : Utf8Result{0, 0};
    const std::uint8_t b = bytes[i];
    const std::uint8_t lo = i == 1 ? low : std::uint8_t{0x80};
    const std::uint8_t hi = i == 1 ? high : std::uint8_t{0xBF};
    // Only the lead is replaced; the out-of-range byte begins the next item.
    if (b < lo || b > hi) return {1, kReplacement};
    // E2 82 AC: the lead leaves value = 0x2, then (0x2 << 6) | 0x02 = 0x82, then (0x82 << 6) |
    // 0x2C = 0x20AC.
    value = (value << 6) | (b & 0x3F);
  }
  return {length, value};
}

// Decimal parameters of a CSI sequence, `;`-separated; an empty one is absent. Sub-parameters
// (after `:`) are skipped. nullopt when a byte is not a digit or separator.
struct Parameters {
  std::array<int, kMaxParameters> values{};
  std::array<bool, kMaxParameters> present{};
  std::size_t count = 0;
  // Gives `fallback` both for an index past the last parameter and for an empty one.
  int Get(std::size_t i, int fallback) const { return i < count && present[i] ? values[i] : fallback; }
};

std::optional<Parameters> ParseParameters(std::span<const std::uint8_t> bytes) {
  Parameters p;
  // Counting starts at one, so no bytes at all (CSI A) is a single absent parameter.
  p.count = 1;
  bool inSub = false;
  for (std::uint8_t b : bytes) {
    if (b == ';') {
      if (p.count == kMaxParameters) return std::nullopt;
      ++p.count;
      inSub = false;
    } else if (b == ':') {
      inSub = true;
    } else if (b >= '0' && b <= '9') {
      // Digits after ':' are skipped until the next ';' starts a new parameter.
      if (inSub) continue;
      int& v = p.values[p.count - 1];
      // Clamped so a long digit run cannot overflow int: ten 9s stay 99999.
      v = std::min(v * 10 + (b - '0'), 99999);
      p.present[p.count - 1] = true;
    } else {
      return std::nullopt;
    }
  }
  return p;
}

std::uint16_t FunctionKey(int n) { return static_cast<std::uint16_t>(virtual_key::kF1 + n - 1); }

// The key of a `CSI n ~` sequence, or 0.
std::uint16_t TildeKey(int n) {
  switch (n) {
    case 1: case 7: return virtual_key::kHome;
    case 2: return virtual_key::kInsert;
    case 3: return virtual_key::kDelete;
    case 4: case 8: return virtual_key::kEnd;
    case 5: return virtual_key::kPageUp;
    case 6: return virtual_key::kPageDown;
    case 11: case 12: case 13: case 14: case 15: return FunctionKey(n - 10);
    case 17: case 18: case 19: case 20: case 21: return FunctionKey(n - 11);
    case 23: case 24: return FunctionKey(n - 12);
    default: return 0;
  }
}

// The key of a letter ending a CSI or SS3 sequence, or 0.
std::uint16_t LetterKey(std::uint8_t final) {
  switch (final) {
    case 'A': return virtual_key::kUp;
    case 'B': return virtual_key::kDown;
    case 'C': return virtual_key::kRight;
    case 'D': return virtual_key::kLeft;
    case 'H': return virtual_key::kHome;
    case 'F': return virtual_key::kEnd;
    case 'P': return FunctionKey(1);
    case 'Q': return FunctionKey(2);
    case 'R': return FunctionKey(3);
    case 'S': return FunctionKey(4);
    default: return 0;
  }
}

// Reports are one-based: 1 becomes 0, 80 becomes 79, and 0 or less is held at 0.
std::int16_t ScreenCoordinate(int oneBased) {
  return static_cast<std::int16_t>(std::clamp(oneBased - 1, 0, 0x7FFF));
}

}  // namespace

void TerminalInputDecoder::Feed(std::span<const std::uint8_t> bytes, DecodedInput& out) {
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  std::size_t at = 0;
  // The loop stops at the first incomplete item; everything before it is erased in one go, and the
  // rest stays at the front of pending_ for the next Feed.
  while (at < pending_.size()) {
    const std::size_t used = DecodeOne(std::span(pending_).subspan(at), false, out);
    if (used == 0) break;
    at += used;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
}

bool TerminalInputDecoder::PendingMayBeCursorReport() const {
  // Only while a report is awaited. A bare ESC [ also qualifies, since all_of holds over no bytes.
  if (!cursorReportAwaited_ || pending_.size() < 2 || pending_[0] != kEsc || pending_[1] != '[') return false;
  return std::all_of(pending_.begin() + 2, pending_.end(),
                     [](std::uint8_t b) { return (b >= '0' && b <= '9') || b == ';'; });
}

void TerminalInputDecoder::FlushPending(DecodedInput& out) {
  std::size_t at = 0;
  while (at < pending_.size()) {
    // With `final` set DecodeOne always uses at least one byte, so the loop ends and nothing is
    // held back.
    at += DecodeOne(std::span(pending_).subspan(at), true, out);
  }
  pending_.clear();
}

std::size_t TerminalInputDecoder::DecodeOne(std::span<const std::uint8_t> bytes, bool final,
                                            DecodedInput& out) {
  const std::uint8_t b = bytes[0];
  if (b == kEsc) return DecodeEscape(bytes, final, out);
  if (b == kCtrlBackslash) {
    out.breakPressed = true;
    return 1;
  }
  if (b < 0x80) {
    PushKey(KeyForByte(b), out);
    return 1;
  }
  // Returns 0, holding the bytes back, only when the character is incomplete and not `final`.
  const Utf8Result utf8 = DecodeUtf8(bytes, final);
  if (utf8.used != 0) PushCharacter(utf8.codePoint, 0, out);
  return utf8.used;
}

std::size_t TerminalInputDecoder::DecodeEscape(std::span<const std::uint8_t> bytes, bool final,
                                               DecodedInput& out) {
  if (bytes.size() < 2) {
    // A lone ESC may begin a sequence, so it waits unless the caller flushes.
    if (!final) return 0;
    PushKey(KeyForByte(kEsc), out);
    return 1;
  }
  const std::uint8_t next = bytes[1];
  if (next == '[' || next == 'O') {
    const std::size_t used = next == '[' ? DecodeCsi(bytes, out) : DecodeSs3(bytes, out);
    // When flushed, an unfinished sequence falls through: ESC [ 1 becomes Alt+[ here, then 1 as a
    // key of its own.
    if (used == 0 && !final) return 0;
    if (used != 0 && used != kNotASequence) return used;
    // Not a sequence, or one left unfinished too long: Alt and the byte after ESC.
  }
  if (next == kEsc || next == kCtrlBackslash) {
    // ESC before another ESC (or before Ctrl+\) is Esc on its own.
    PushKey(KeyForByte(kEsc), out);
    return 1;
  }
  if (next < 0x80) {
    KeyEvent key = KeyForByte(next);
    key.controlKeyState |= control_key::kLeftAlt;
    PushKey(key, out);
    return 2;
  }
  // ESC before a non-ASCII character is Alt with that character; held back while the character is
  // incomplete.
  const Utf8Result utf8 = DecodeUtf8(bytes.subspan(1), final);
  if (utf8.used == 0) return 0;
  PushCharacter(utf8.codePoint, control_key::kLeftAlt, out);
  return 1 + utf8.used;
}

std::size_t TerminalInputDecoder::DecodeCsi(std::span<const std::uint8_t> bytes, DecodedInput& out) {
  // ESC [ parameters(0x30-0x3F) intermediates(0x20-0x2F) final(0x40-0x7E)
  // The scan stops at the longest sequence, so that a run of garbage is dropped at the same
  // place however the bytes were split between reads.
  std::size_t i = 2;
  while (i < bytes.size() && i < kMaxSequence && bytes[i] >= 0x30 && bytes[i] <= 0x3F) ++i;
  const std::size_t parametersEnd = i;
  while (i < bytes.size() && i < kMaxSequence && bytes[i] >= 0x20 && bytes[i] <= 0x2F) ++i;
  // 64 bytes without a final byte are all dropped, however the reads split them.
  if (i >= kMaxSequence) return i;  // garbage: dropped
  if (i == bytes.size()) return 0;
  const std::uint8_t last = bytes[i];
  // A byte outside the final range means this was no CSI sequence; DecodeEscape then makes Alt+[.
  if (last < 0x40 || last > 0x7E) return kNotASequence;
  const std::size_t used = i + 1;
  const bool hasIntermediates = parametersEnd != i;
  const auto parameterBytes = bytes.subspan(2, parametersEnd - 2);

  // The Linux console's F1-F5: ESC [ [ A .. ESC [ [ E.
  if (last == '[' && parameterBytes.empty() && !hasIntermediates) {
    if (used == bytes.size()) return 0;
    const std::uint8_t letter = bytes[used];
    if (letter >= 'A' && letter <= 'E') PushKey(NamedKey(FunctionKey(letter - 'A' + 1), 0), out);
    return used + 1;
  }
  // Sequences with intermediates are consumed and give no key.
  if (hasIntermediates) return used;
  // The '<' prefix marks an SGR mouse report; one ending in anything but M or m is dropped.
  if (!parameterBytes.empty() && parameterBytes[0] == '<') {
    if (last == 'M' || last == 'm') DecodeMouse(parameterBytes.subspan(1), last == 'm', out);
    return used;
  }
  const auto parameters = ParseParameters(parameterBytes);
  if (!parameters) return used;  // private sequences ('?', '>' ...) are not keys
  // Taken as a report only while one is awaited and both parameters are present and within
  // 1..0x7FFF; otherwise CSI 1;2R stays Shift+F3. The row comes first, so ESC [ 12 ; 40 R gives
  // Coord{39, 11}.
  if (last == 'R' && cursorReportAwaited_ && parameters->count == 2 && parameters->present[0] &&
      parameters->present[1] && parameters->values[0] >= 1 && parameters->values[1] >= 1 &&
      parameters->values[0] <= kLargestCoordinate && parameters->values[1] <= kLargestCoordinate) {
    cursorReportAwaited_ = false;
    out.cursorReports.push_back(Coord{ScreenCoordinate(parameters->values[1]), ScreenCoordinate(parameters->values[0])});
    return used;
  }
  // The second parameter is the modifier; absent it is 1, no modifiers. CSI 1;5A: ModifierState(5)
  // is Ctrl, so Ctrl+Up.
  const std::uint32_t state = ModifierState(parameters->Get(1, 1));
  std::uint16_t key = 0;
  if (last == '~') {
    key = TildeKey(parameters->Get(0, 0));
  } else if (last == 'Z') {
    // CSI Z is Shift+Tab; Shift is added to any modifiers the parameters carry.
    PushKey(NamedKey(virtual_key::kTab, control_key::kShift | state), out);
    return used;
  } else {
    key = LetterKey(last);
  }
  // Sequences naming no known key are consumed silently.
  if (key != 0) PushKey(NamedKey(key, state), out);
  return used;
}

std::size_t TerminalInputDecoder::DecodeSs3(std::span<const std::uint8_t> bytes, DecodedInput& out) {
  // ESC O [modifier digits] letter
  std::size_t i = 2;
  while (i < bytes.size() && i < kMaxSequence && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';')) ++i;
  if (i >= kMaxSequence) return i;  // garbage: dropped
  if (i == bytes.size()) return 0;
  const std::uint8_t last = bytes[i];
  if (last < 0x40 || last > 0x7E) return kNotASequence;
  const auto parameters = ParseParameters(bytes.subspan(2, i - 2));
  int modifier = 1;
  // With one parameter it is the modifier (ESC O 5 A is Ctrl+Up); with two, the second is (ESC O 1
  // ; 2 P is Shift+F1).
  if (parameters) modifier = parameters->count > 1 ? parameters->Get(1, 1) : parameters->Get(0, 1);
  const std::uint16_t key = LetterKey(last);
  if (key != 0) PushKey(NamedKey(key, ModifierState(modifier)), out);
  return i + 1;
}

void TerminalInputDecoder::DecodeMouse(std::span<const std::uint8_t> parameterBytes, bool released,
                                       DecodedInput& out) {
  const auto parameters = ParseParameters(parameterBytes);
  // An SGR report is button code;column;row, and all three must be present.
  if (!parameters || parameters->count != 3) return;
  for (std::size_t n = 0; n < 3; ++n) {
    if (!parameters->present[n]) return;
  }
  const int code = parameters->values[0];
  if (code & 128) return;  // buttons 8 to 11: nothing the console knows
  MouseEvent mouse;
  mouse.position = Coord{ScreenCoordinate(parameters->values[1]), ScreenCoordinate(parameters->values[2])};
  if (code & 4) mouse.controlKeyState |= control_key::kShift;
  if (code & 8) mouse.controlKeyState |= control_key::kLeftAlt;
  if (code & 16) mouse.controlKeyState |= control_key::kLeftCtrl;
  // The low two bits pick the button; 3 maps to no bit, so a press or release of it leaves
  // buttonsHeld_ as it was.
  const int button = code & 3;
  static constexpr std::array<std::uint32_t, 4> kButtonBits{mouse::kLeftButton, mouse::kMiddleButton,
                                                             mouse::kRightButton, 0};
  if (code & 64) {
    // Wheel releases are ignored. The signed delta goes into the high word and the held buttons
    // into the low word: code 65 gives -120, stored as 0xFF88 << 16.
    if (released) return;
    // 64/65: wheel forward/back; 66/67: wheel left/right (right is positive).
    static constexpr std::array<std::int16_t, 4> kDelta{120, -120, -120, 120};
    mouse.eventFlags = button < 2 ? mouse::kWheeled : mouse::kHorizontalWheeled;
    const auto delta = static_cast<std::uint16_t>(kDelta[static_cast<std::size_t>(button)]);
    mouse.buttonState = (static_cast<std::uint32_t>(delta) << 16) | buttonsHeld_;
  } else if (code & 32) {
    mouse.eventFlags = mouse::kMoved;
    mouse.buttonState = buttonsHeld_;
  } else if (released) {
    buttonsHeld_ &= ~kButtonBits[static_cast<std::size_t>(button)];
    mouse.buttonState = buttonsHeld_;
  } else {
    buttonsHeld_ |= kButtonBits[static_cast<std::size_t>(button)];
    mouse.buttonState = buttonsHeld_;
  }
  InputRecord record;
  record.type = InputRecord::Type::Mouse;
  record.mouse = mouse;
  out.records.push_back(record);
}

}  // namespace quorvel::platform
