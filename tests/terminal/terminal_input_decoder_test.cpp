/*
 * Checks that TerminalInputDecoder turns terminal bytes into the records a Windows console would
 * give. Table-driven key and mouse cases feed their bytes in one call to Feed, optionally bound
 * with FlushPending, and then check the records, the break flag and whatever is still pending.
 * Further tests cover a sequence split across reads, cursor-position answers that share their form
 * with Shift+F3, an overlong sequence, and a randomized check that any splitting of the bytes
 * decodes like a single read. KeyDowns reduces each down/up pair to one Key and fails when an up
 * is missing.
 */
#include "platform/posix/terminal_input_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace quorvel::platform {
namespace {

namespace vk = virtual_key;
// The tables expect the left-hand Alt and Ctrl bits, so a decoded right-hand modifier would fail
// the comparison.
constexpr std::uint32_t kShift = control_key::kShift;
constexpr std::uint32_t kAlt = control_key::kLeftAlt;
constexpr std::uint32_t kCtrl = control_key::kLeftCtrl;
constexpr std::uint32_t kEnh = control_key::kEnhancedKey;

// The defaulted == compares all three fields, so a key matches only when its virtual key,
// character and state all agree.
struct Key {
  std::uint16_t vk;
  char16_t character;
  std::uint32_t state;
  bool operator==(const Key&) const = default;
};

// Lets gtest print a mismatched Key in hex; std::dec at the end puts the stream back to decimal
// for whatever follows.
std::ostream& operator<<(std::ostream& os, const Key& k) {
  return os << "{vk=0x" << std::hex << k.vk << " ch=0x" << static_cast<unsigned>(k.character) << " state=0x"
            << k.state << std::dec << "}";
}

// Views the string's bytes without copying them; in calls such as Feed(Bytes("...")) the temporary
// string lives until the end of the full expression, which covers the call.
std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The key-down records, each checked to be followed by its key-up.
std::vector<Key> KeyDowns(const DecodedInput& decoded) {
  std::vector<Key> keys;
  // Every record must be a key record. Each down must be immediately followed by an up with the
  // same virtual key and must have a repeat count of 1; the ups themselves are skipped.
  for (std::size_t i = 0; i < decoded.records.size(); ++i) {
    const InputRecord& r = decoded.records[i];
    EXPECT_EQ(r.type, InputRecord::Type::Key);
    if (!r.key.keyDown) continue;
    EXPECT_EQ(r.key.repeatCount, 1);
    keys.push_back({r.key.virtualKeyCode, r.key.character, r.key.controlKeyState});
    // A down that is the last record has no up after it and counts as a failure.
    if (i + 1 < decoded.records.size()) {
      const KeyEvent& up = decoded.records[i + 1].key;
      EXPECT_FALSE(up.keyDown) << "no key-up after " << keys.back();
      EXPECT_EQ(up.virtualKeyCode, r.key.virtualKeyCode);
    } else {
      ADD_FAILURE() << "no key-up after " << keys.back();
    }
  }
  return keys;
}

struct DecodeCase {
  const char* name;
  std::string bytes;
  // When true, FlushPending is called after Feed, so held-back bytes such as a lone Esc or a
  // cut-off UTF-8 lead are decoded rather than kept.
  bool flush;  // the bound after the bytes ran out
  std::vector<Key> keys;
  bool breakPressed = false;
  bool pending = false;  // bytes still held back for the rest of a sequence
};

// gtest shows the case's name in failure output instead of dumping the struct.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecodeKeys : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeKeys, GivesTheRecordsAWindowsConsoleWould) {
  const DecodeCase& c = GetParam();
  TerminalInputDecoder decoder;
  DecodedInput decoded;
  decoder.Feed(Bytes(c.bytes), decoded);
  if (c.flush) decoder.FlushPending(decoded);
  EXPECT_EQ(KeyDowns(decoded), c.keys);
  EXPECT_EQ(decoded.breakPressed, c.breakPressed);
  EXPECT_EQ(decoder.HasPending(), c.pending);
}

// A letter gives the virtual key of its capital, with Shift added for a capital. A control byte
// 0x01 to 0x1A gives the letter at that place, so 0x03 is C with Ctrl; 0x1C gives no key but sets
// breakPressed. Modified CSI keys take 1 plus a bit sum as their parameter, Shift 1, Alt 2 and
// Ctrl 4, so 5 means Ctrl and 6 means Ctrl+Shift. Non-ASCII text has virtual key 0, and a
// four-byte sequence becomes two surrogate records. Each invalid byte becomes U+FFFD, and the byte
// after a bad continuation is decoded on its own.
const DecodeCase kKeyCases[] = {
    {"Letter", "a", false, {{'A', u'a', 0}}},
    {"Capital", "A", false, {{'A', u'A', kShift}}},
    {"Digit", "7", false, {{'7', u'7', 0}}},
    {"Space", " ", false, {{vk::kSpace, u' ', 0}}},
    {"Punctuation", "?;", false, {{vk::kOem2, u'?', kShift}, {vk::kOem1, u';', 0}}},
    {"Enter", "\r", false, {{vk::kReturn, u'\r', 0}}},
    {"Tab", "\t", false, {{vk::kTab, u'\t', 0}}},
    {"BackspaceDel", "\x7f", false, {{vk::kBack, u'\b', 0}}},
    {"BackspaceBs", "\b", false, {{vk::kBack, u'\b', 0}}},
    {"CtrlC", "\x03", false, {{'C', 0x03, kCtrl}}},
    {"CtrlA", "\x01", false, {{'A', 0x01, kCtrl}}},
    {"CtrlZ", "\x1a", false, {{'Z', 0x1A, kCtrl}}},
    {"CtrlBackslashIsBreak", "\x1c", false, {}, true},
    {"LoneEscAfterBound", "\x1b", true, {{vk::kEscape, 0x1B, 0}}},
    {"LoneEscWaits", "\x1b", false, {}, false, true},
    {"AltC", "\x1b" "c", false, {{'C', u'c', kAlt}}},
    {"AltShiftC", "\x1b" "C", false, {{'C', u'C', kAlt | kShift}}},
    {"AltCtrlC", "\x1b\x03", false, {{'C', 0x03, kAlt | kCtrl}}},
    {"EscEsc", "\x1b\x1b", true, {{vk::kEscape, 0x1B, 0}, {vk::kEscape, 0x1B, 0}}},
    {"EscThenBreak", "\x1b\x1c", false, {{vk::kEscape, 0x1B, 0}}, true},
    {"Up", "\x1b[A", false, {{vk::kUp, 0, kEnh}}},
    {"Down", "\x1b[B", false, {{vk::kDown, 0, kEnh}}},
    {"Right", "\x1b[C", false, {{vk::kRight, 0, kEnh}}},
    {"Left", "\x1b[D", false, {{vk::kLeft, 0, kEnh}}},
    {"UpSs3", "\x1bOA", false, {{vk::kUp, 0, kEnh}}},
    {"HomeEnd", "\x1b[H\x1b[F\x1bOH\x1bOF", false,
     {{vk::kHome, 0, kEnh}, {vk::kEnd, 0, kEnh}, {vk::kHome, 0, kEnh}, {vk::kEnd, 0, kEnh}}},
    {"TildeKeys", "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~\x1b[7~\x1b[8~", false,
     {{vk::kHome, 0, kEnh}, {vk::kInsert, 0, kEnh}, {vk::kDelete, 0, kEnh}, {vk::kEnd, 0, kEnh},
      {vk::kPageUp, 0, kEnh}, {vk::kPageDown, 0, kEnh}, {vk::kHome, 0, kEnh}, {vk::kEnd, 0, kEnh}}},
    {"F1ToF4", "\x1bOP\x1bOQ\x1bOR\x1bOS", false, {{0x70, 0, 0}, {0x71, 0, 0}, {0x72, 0, 0}, {0x73, 0, 0}}},
    {"F5ToF12", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~", false,
     {{0x74, 0, 0}, {0x75, 0, 0}, {0x76, 0, 0}, {0x77, 0, 0}, {0x78, 0, 0}, {0x79, 0, 0}, {0x7A, 0, 0}, {0x7B, 0, 0}}},
    {"LinuxConsoleF1", "\x1b[[A\x1b[[E", false, {{0x70, 0, 0}, {0x74, 0, 0}}},
    {"ShiftUp", "\x1b[1;2A", false, {{vk::kUp, 0, kEnh | kShift}}},
    {"AltUp", "\x1b[1;3A", false, {{vk::kUp, 0, kEnh | kAlt}}},
    {"CtrlRight", "\x1b[1;5C", false, {{vk::kRight, 0, kEnh | kCtrl}}},
    {"CtrlShiftLeft", "\x1b[1;6D", false, {{vk::kLeft, 0, kEnh | kCtrl | kShift}}},
    {"CtrlDelete", "\x1b[3;5~", false, {{vk::kDelete, 0, kEnh | kCtrl}}},
    {"ShiftF5", "\x1b[15;2~", false, {{0x74, 0, kShift}}},
    {"CtrlF1", "\x1b[1;5P", false, {{0x70, 0, kCtrl}}},
    {"ShiftTab", "\x1b[Z", false, {{vk::kTab, u'\t', kShift}}},
    {"TerminalReplyIgnored", "\x1b[?1;2c\x1b[>0;276;0c", false, {}},
    {"UnknownCsiIgnored", "\x1b[99~\x1b[5x", false, {}},
    {"MixedWithText", "a\x1b[Ab", false, {{'A', u'a', 0}, {vk::kUp, 0, kEnh}, {'B', u'b', 0}}},
    {"AltBracketAfterBound", "\x1b[", true, {{vk::kOem4, u'[', kAlt}}},
    {"AltOAfterBound", "\x1bO", true, {{'O', u'O', kAlt | kShift}}},
    {"BrokenCsiIsAltAndKeys", "\x1b[1\r", false, {{vk::kOem4, u'[', kAlt}, {'1', u'1', 0}, {vk::kReturn, u'\r', 0}}},
    {"Utf8TwoBytes", "\xc3\xa9", false, {{0, 0x00E9, 0}}},
    {"Utf8ThreeBytes", "\xe2\x82\xac", false, {{0, 0x20AC, 0}}},
    {"Utf8FourBytesAsSurrogates", "\xf0\x9f\x98\x80", false, {{0, 0xD83D, 0}, {0, 0xDE00, 0}}},
    {"Utf8WithAlt", "\x1b\xc3\xb1", false, {{0, 0x00F1, kAlt}}},
    {"Utf8Waits", "\xc3", false, {}, false, true},
    {"Utf8CutOffAfterBound", "\xc3", true, {{0, 0xFFFD, 0}}},
    {"Utf8InvalidLead", "\xff" "a", false, {{0, 0xFFFD, 0}, {'A', u'a', 0}}},
    {"Utf8Overlong", "\xc0\xaf", false, {{0, 0xFFFD, 0}, {0, 0xFFFD, 0}}},
    {"Utf8Surrogate", "\xed\xa0\x80", false, {{0, 0xFFFD, 0}, {0, 0xFFFD, 0}, {0, 0xFFFD, 0}}},
    {"Utf8BadContinuation", "\xe2\x28", false, {{0, 0xFFFD, 0}, {0x39, u'(', kShift}}},
};

// Test names come from the case names, which gtest requires to be unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Terminal, DecodeKeys, ::testing::ValuesIn(kKeyCases),
                         [](const auto& param) { return std::string(param.param.name); });

// After "\x1b" and "[1;" nothing is emitted and the bytes are held; "5A" completes CSI 1;5A, where
// 5 is 1 plus Ctrl's 4, giving Ctrl+Up.
TEST(TerminalInputDecoder, SequenceSplitAcrossReadsIsOneKey) {
  TerminalInputDecoder decoder;
  DecodedInput decoded;
  decoder.Feed(Bytes("\x1b"), decoded);
  decoder.Feed(Bytes("[1;"), decoded);
  EXPECT_TRUE(decoder.HasPending());
  EXPECT_TRUE(decoded.records.empty());
  decoder.Feed(Bytes("5A"), decoded);
  EXPECT_FALSE(decoder.HasPending());
  EXPECT_EQ(KeyDowns(decoded), (std::vector<Key>{{vk::kUp, 0, kEnh | kCtrl}}));
}

// The answer to a cursor request, CSI row;column R, is the modified F3's form (Shift+F3 is
// CSI 1;2R): while an answer is awaited the first such sequence is the answer, among keys and
// split across reads; before, and after it came, it is the key.
TEST(TerminalInputDecoder, CursorReportWhileOneIsAwaitedElseF3) {
  TerminalInputDecoder decoder;
  DecodedInput decoded;
  decoder.Feed(Bytes("\x1b[1;2R"), decoded);
  EXPECT_TRUE(decoded.cursorReports.empty());
  EXPECT_EQ(KeyDowns(decoded), (std::vector<Key>{{static_cast<std::uint16_t>(vk::kF1 + 2), 0, kShift}}))
      << "typed before any request: Shift+F3";

  // Only the output is reset here; the decoder keeps its state between the two phases.
  decoded = {};
  decoder.AwaitCursorReport();
  EXPECT_TRUE(decoder.cursorReportAwaited());
  decoder.Feed(Bytes("ab\x1b[12;"), decoded);
  EXPECT_TRUE(decoder.PendingMayBeCursorReport()) << "given longer than an Esc before it stands for keys";
  // "40R" completes CSI 12;40R, one-based row 12 and column 40, recorded as the zero-based
  // Coord{39, 11}; the answer ends the wait, so the later CSI 1;2R decodes as Shift+F3 again.
  decoder.Feed(Bytes("40Rc\x1b[1;2R"), decoded);
  EXPECT_FALSE(decoder.PendingMayBeCursorReport());
  EXPECT_FALSE(decoder.cursorReportAwaited());
  EXPECT_EQ(decoded.cursorReports, (std::vector<Coord>{{39, 11}}));
  EXPECT_EQ(KeyDowns(decoded), (std::vector<Key>{{'A', u'a', 0},
                                                 {'B', u'b', 0},
                                                 {'C', u'c', 0},
                                                 {static_cast<std::uint16_t>(vk::kF1 + 2), 0, kShift}}))
      << "the keys around it stay keys, and the one after it is Shift+F3 again";

  // No answer: a row or column missing or 0, another final byte, a private marker.
  for (const std::string noAnswer : {"\x1b[;3R", "\x1b[0;0R", "\x1b[5R", "\x1b[12;40H", "\x1b[?12;40R"}) {
    // Each malformed answer uses a fresh decoder, so a failure in one cannot leave state for the
    // next, and the wait must still be open afterwards.
    TerminalInputDecoder awaiting;
    awaiting.AwaitCursorReport();
    DecodedInput none;
    awaiting.Feed(Bytes(noAnswer), none);
    EXPECT_TRUE(none.cursorReports.empty()) << noAnswer.substr(1);
    EXPECT_TRUE(awaiting.cursorReportAwaited()) << noAnswer.substr(1);
  }
}

TEST(TerminalInputDecoder, EndlessSequenceIsDroppedNotHeld) {
  TerminalInputDecoder decoder;
  DecodedInput decoded;
  // Two hundred parameter digits: the sequence is dropped, so neither a Home key from "1~" nor any
  // held bytes remain, and the "a" after it still decodes as a key.
  decoder.Feed(Bytes("\x1b[" + std::string(200, '1') + "~a"), decoded);
  EXPECT_FALSE(decoder.HasPending());
  const std::vector<Key> keys = KeyDowns(decoded);
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys.back(), (Key{'A', u'a', 0}));
  for (const Key& k : keys) EXPECT_NE(k.vk, vk::kHome);
}

// Compares both the key and the mouse fields of every record, whatever its type, so a stray
// difference in either part counts as a mismatch.
bool SameRecord(const InputRecord& a, const InputRecord& b) {
  return a.type == b.type && a.key.keyDown == b.key.keyDown && a.key.virtualKeyCode == b.key.virtualKeyCode &&
         a.key.character == b.key.character && a.key.controlKeyState == b.key.controlKeyState &&
         a.mouse.position == b.mouse.position && a.mouse.buttonState == b.mouse.buttonState &&
         a.mouse.eventFlags == b.mouse.eventFlags;
}

// However the terminal's bytes are split between reads, they decode to the same records.
TEST(TerminalInputDecoder, SplitReadsDecodeLikeOneRead) {
  // Esc, '[', 'O' and ';' are repeated to make sequences more likely, and the UTF-8 bytes include
  // leads without their continuations; the fixed seed makes any failing round repeat on the next
  // run.
  const std::string alphabet = "\x1b\x1b\x1b[[[OO<;;;0123456789~ABCDHFPMmZa\x03\x1c\x7f\r\xc3\xa9\xe2\x82\xf0\x9f\xff";
  std::mt19937 random(20240601);
  for (int round = 0; round < 500; ++round) {
    std::string bytes;
    const int length = static_cast<int>(random() % 40);
    for (int i = 0; i < length; ++i) bytes += alphabet[random() % alphabet.size()];

    TerminalInputDecoder whole;
    DecodedInput all;
    whole.Feed(Bytes(bytes), all);
    whole.FlushPending(all);

    TerminalInputDecoder pieces;
    DecodedInput split;
    for (std::size_t at = 0; at < bytes.size();) {
      // Pieces of 1 to 4 bytes, cut short to what is left, so the last piece never runs past the
      // end of the string.
      const std::size_t n = std::min<std::size_t>(1 + random() % 4, bytes.size() - at);
      pieces.Feed(Bytes(bytes.substr(at, n)), split);
      at += n;
    }
    // Both decoders are flushed, so bytes held at the end are decoded the same way on both sides
    // before the records are compared.
    pieces.FlushPending(split);

    ASSERT_EQ(all.records.size(), split.records.size()) << "round " << round;
    for (std::size_t i = 0; i < all.records.size(); ++i) {
      ASSERT_TRUE(SameRecord(all.records[i], split.records[i])) << "round " << round << " record " << i;
    }
    EXPECT_EQ(all.breakPressed, split.breakPressed);
    EXPECT_FALSE(pieces.HasPending());
  }
}

struct MouseCase {
  const char* name;
  std::string bytes;
  std::vector<MouseEvent> events;
};

void PrintTo(const MouseCase& c, std::ostream* os) { *os << c.name; }

class DecodeMouse : public ::testing::TestWithParam<MouseCase> {};

// Builds an expected event with a zero-based position; flags and modifier state default to none.
MouseEvent Mouse(int column, int row, std::uint32_t buttons, std::uint32_t flags, std::uint32_t state = 0) {
  MouseEvent m;
  m.position = Coord{static_cast<std::int16_t>(column), static_cast<std::int16_t>(row)};
  m.buttonState = buttons;
  m.eventFlags = flags;
  m.controlKeyState = state;
  return m;
}

TEST_P(DecodeMouse, GivesMouseRecords) {
  const MouseCase& c = GetParam();
  TerminalInputDecoder decoder;
  DecodedInput decoded;
  decoder.Feed(Bytes(c.bytes), decoded);
  // The count is asserted first, so indexing the records below stays within range.
  ASSERT_EQ(decoded.records.size(), c.events.size());
  for (std::size_t i = 0; i < c.events.size(); ++i) {
    const InputRecord& r = decoded.records[i];
    ASSERT_EQ(r.type, InputRecord::Type::Mouse) << i;
    EXPECT_EQ(r.mouse.position, c.events[i].position) << i;
    EXPECT_EQ(r.mouse.buttonState, c.events[i].buttonState) << i;
    EXPECT_EQ(r.mouse.eventFlags, c.events[i].eventFlags) << i;
    EXPECT_EQ(r.mouse.controlKeyState, c.events[i].controlKeyState) << i;
  }
}

// SGR reports are ESC [ < button ; column ; row, with M for a press and m for a release; positions
// are one-based, so "\x1b[<0;10;5M" is a left press at (9, 4). Buttons accumulate while held:
// releasing 0 in TwoButtonsHeld leaves only the right button. Wheel codes put 120 in the high word
// for forward and 0xFF88, which is -120 in 16 bits, for back. Adding 32 marks motion; 28 is 4 + 8
// + 16, meaning Shift, Alt and Ctrl. A column of 99999 is clamped to 0x7FFF.
const MouseCase kMouseCases[] = {
    {"LeftPressAndRelease", "\x1b[<0;10;5M\x1b[<0;10;5m",
     {Mouse(9, 4, mouse::kLeftButton, 0), Mouse(9, 4, 0, 0)}},
    {"RightPress", "\x1b[<2;1;1M", {Mouse(0, 0, mouse::kRightButton, 0)}},
    {"MiddlePress", "\x1b[<1;2;3M", {Mouse(1, 2, mouse::kMiddleButton, 0)}},
    {"TwoButtonsHeld", "\x1b[<0;1;1M\x1b[<2;1;1M\x1b[<0;1;1m",
     {Mouse(0, 0, mouse::kLeftButton, 0), Mouse(0, 0, mouse::kLeftButton | mouse::kRightButton, 0),
      Mouse(0, 0, mouse::kRightButton, 0)}},
    {"WheelForward", "\x1b[<64;3;4M", {Mouse(2, 3, 120u << 16, mouse::kWheeled)}},
    {"WheelBack", "\x1b[<65;3;4M", {Mouse(2, 3, 0xFF88u << 16, mouse::kWheeled)}},
    {"WheelRight", "\x1b[<67;3;4M", {Mouse(2, 3, 120u << 16, mouse::kHorizontalWheeled)}},
    {"DragWithLeftHeld", "\x1b[<0;1;1M\x1b[<32;7;8M",
     {Mouse(0, 0, mouse::kLeftButton, 0), Mouse(6, 7, mouse::kLeftButton, mouse::kMoved)}},
    {"MoveNoButton", "\x1b[<35;7;8M", {Mouse(6, 7, 0, mouse::kMoved)}},
    {"Modifiers", "\x1b[<28;1;1M",
     {Mouse(0, 0, mouse::kLeftButton, 0, control_key::kShift | control_key::kLeftAlt | control_key::kLeftCtrl)}},
    {"HugePositionClamped", "\x1b[<0;99999;0M", {Mouse(0x7FFF, 0, mouse::kLeftButton, 0)}},
    {"MalformedIgnored", "\x1b[<0;1M\x1b[<;1;1M\x1b[<0;1;1;1M", {}},
};

// Named from each case, as for the key cases, so the mouse names must also be unique identifiers.
INSTANTIATE_TEST_SUITE_P(Terminal, DecodeMouse, ::testing::ValuesIn(kMouseCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace quorvel::platform
