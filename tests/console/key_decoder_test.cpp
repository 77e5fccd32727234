// Turning input records into keys.

#include <gtest/gtest.h>

#include "console/key_decoder.h"
#include "tests/console/console_rig.h"

namespace quorvel::console::testing {
namespace {

namespace ck = platform::control_key;

// Decodes one key-down event with the decoder passed in, so whatever the decoder keeps between
// events (an Alt code in progress, a seen press) carries over to the next call.
std::optional<Key> Press(KeyDecoder& decoder, std::uint16_t virtualKey, char16_t character,
                         std::uint32_t state = 0) {
  platform::KeyEvent event;
  event.keyDown = true;
  event.virtualKeyCode = virtualKey;
  event.character = character;
  event.controlKeyState = state;
  return decoder.DecodeKey(event);
}

// The same event with keyDown false; the Alt-code tests end a code with it, and the Alt release is
// the only release that may give a key.
std::optional<Key> Release(KeyDecoder& decoder, std::uint16_t virtualKey, char16_t character,
                           std::uint32_t state = 0) {
  platform::KeyEvent event;
  event.keyDown = false;
  event.virtualKeyCode = virtualKey;
  event.character = character;
  event.controlKeyState = state;
  return decoder.DecodeKey(event);
}

// Each case gets a fresh decoder, so no state leaks between cases. Shift yields a Shift variant
// only for Tab and F12 here: Shift+Enter and Shift+Left come back plain, and so does
// Ctrl+Shift+Tab. Control characters typed with Ctrl become special keys or a Ctrl letter. AltGr
// (right Alt with left Ctrl) gives the Alt variant for a letter but the plain '@' for its own
// character. Modifier keys pressed alone give no key.
TEST(KeyDecoder, PressedKeysAndTheirVariants) {
  struct Case {
    const char* name;
    std::uint16_t virtualKey;
    char16_t character;
    std::uint32_t state;
    std::optional<Key> key;
  };
  // S and C shorten the cases below; both default to the plain variant.
  const auto S = [](SpecialKey s, KeyVariant v = KeyVariant::Plain) { return Key::Special(s, v); };
  const auto C = [](char16_t c, KeyVariant v = KeyVariant::Plain) { return Key::Char(c, v); };
  // The enhanced-key flag tells the keypad '/' (reported as 0xBF) from the main-keys '/'. Delete
  // with Num Lock and a '.' character gives '.', while the keypad '*' comes back as a special key,
  // not as a character.
  const Case cases[] = {
      {"a", 'A', u'a', 0, C(u'a')},
      {"Shift+Q", 'Q', u'Q', ck::kShift, C(u'Q')},
      {"Enter", vk::kReturn, u'\r', 0, S(SpecialKey::Enter)},
      {"Shift+Enter", vk::kReturn, u'\r', ck::kShift, S(SpecialKey::Enter)},
      {"Ctrl+Enter", vk::kReturn, u'\n', ck::kLeftCtrl, S(SpecialKey::Enter, KeyVariant::Ctrl)},
      {"Esc", vk::kEscape, 0x1B, 0, S(SpecialKey::Esc)},
      {"Tab", vk::kTab, u'\t', 0, S(SpecialKey::Tab)},
      {"Shift+Tab", vk::kTab, u'\t', ck::kShift, S(SpecialKey::Tab, KeyVariant::Shift)},
      {"Ctrl+Shift+Tab", vk::kTab, u'\t', ck::kShift | ck::kLeftCtrl, S(SpecialKey::Tab)},
      {"Shift+Left", vk::kLeft, 0, ck::kShift | ck::kEnhancedKey, S(SpecialKey::Left)},
      {"Ctrl+Left", vk::kLeft, 0, ck::kRightCtrl, S(SpecialKey::Left, KeyVariant::Ctrl)},
      {"Alt+F4", vk::kF1 + 3, 0, ck::kLeftAlt, S(SpecialKey::F4, KeyVariant::Alt)},
      {"Shift+F12", vk::kF12, 0, ck::kShift, S(SpecialKey::F12, KeyVariant::Shift)},
      {"Delete", vk::kDelete, 0, ck::kEnhancedKey, S(SpecialKey::Delete)},
      {"keypad . (Num Lock)", vk::kDelete, u'.', ck::kNumLock, C(u'.')},
      {"keypad *", vk::kMultiply, u'*', 0, S(SpecialKey::PadMultiply)},
      {"keypad / as 0xBF", vk::kOem2, u'/', ck::kEnhancedKey, S(SpecialKey::PadDivide)},
      {"/ on the main keys", vk::kOem2, u'/', 0, C(u'/')},
      {"Ctrl+C", 'C', 0x03, ck::kLeftCtrl, S(SpecialKey::PageDown)},
      {"Ctrl+M", 'M', 0x0D, ck::kLeftCtrl, S(SpecialKey::Enter)},
      {"Ctrl+S", 'S', 0x13, ck::kRightCtrl, S(SpecialKey::Left)},
      {"Ctrl+[", 0xDB, 0x1B, ck::kLeftCtrl, S(SpecialKey::Esc)},
      {"Ctrl+\\", 0xDC, 0x1C, ck::kLeftCtrl, S(SpecialKey::F1)},
      {"Ctrl+Q", 'Q', 0x11, ck::kLeftCtrl, C(u'Q', KeyVariant::Ctrl)},
      {"Ctrl+q reported as a letter", 'Q', u'q', ck::kLeftCtrl, C(u'Q', KeyVariant::Ctrl)},
      {"control code without Ctrl", 0, 0x11, 0, C(0x11)},
      {"Alt+C", 'C', u'c', ck::kLeftAlt, C(u'C', KeyVariant::Alt)},
      {"Alt+Shift+C", 'C', u'C', ck::kLeftAlt | ck::kShift, C(u'C', KeyVariant::Alt)},
      {"AltGr+C", 'C', u'c', ck::kRightAlt | ck::kLeftCtrl, C(u'C', KeyVariant::Alt)},
      {"Alt+5", '5', u'5', ck::kLeftAlt, C(u'5', KeyVariant::Alt)},
      {"AltGr+2 gives @", '2', u'@', ck::kRightAlt | ck::kLeftCtrl, C(u'@')},
      {"\xC3\xB1", 0xC0, u'\u00F1', 0, C(u'\u00F1')},
      {"Shift alone", vk::kShift, 0, ck::kShift, std::nullopt},
      {"Ctrl alone", vk::kControl, 0, ck::kLeftCtrl, std::nullopt},
      {"Caps Lock", vk::kCapital, 0, ck::kCapsLock, std::nullopt},
      {"Alt alone", vk::kMenu, 0, ck::kLeftAlt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder;
    EXPECT_EQ(Press(decoder, c.virtualKey, c.character, c.state), c.key);
  }
}

// A plain key's release gives nothing, and so does an Alt release when no Alt code was begun.
TEST(KeyDecoder, ReleasesGiveNothing) {
  KeyDecoder decoder;
  EXPECT_EQ(Release(decoder, 'A', u'a'), std::nullopt);
  EXPECT_EQ(Release(decoder, vk::kMenu, 0, ck::kNumLock), std::nullopt);
}

// An Alt code is Alt held with Num Lock, keypad digits pressed and released, then Alt released.
// Only that last release may give a key, and the test hands the expected character in with it. For
// the wrap case, 321 − 256 = 65, the code of 'A'.
TEST(KeyDecoder, AltCodesOnTheNumericKeypad) {
  struct Case {
    const char* name;
    std::vector<int> digits;
    bool navigation;  // keypad digits reported as the keypad's navigation keys
    char16_t altReleaseCharacter;
    std::optional<Key> key;
  };
  const Case cases[] = {
      {"Alt 165 gives \xC3\x91", {1, 6, 5}, false, u'\u00D1', Key::Char(u'\u00D1')},
      {"Alt 321 wraps to 65", {3, 2, 1}, false, u'A', Key::Char(u'A')},
      {"Alt 65 as navigation keys", {6, 5}, true, u'A', Key::Char(u'A')},
      {"Alt 0 gives nothing", {0}, false, 0, std::nullopt},
  };
  // Indexed by digit: kNavigation[d] is the key the keypad reports for digit d when Num Lock is
  // not in effect, e.g. kNavigation[6] is kRight.
  constexpr std::uint16_t kNavigation[] = {vk::kInsert, vk::kEnd,  vk::kDown, vk::kNext,
                                           vk::kLeft,   0x0C,      vk::kRight, vk::kHome,
                                           vk::kUp,     vk::kPrior};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder;
    // Num Lock stays set in every event; the final Alt release drops only the Alt flag.
    const std::uint32_t alt = ck::kLeftAlt | ck::kNumLock;
    EXPECT_EQ(Press(decoder, vk::kMenu, 0, alt), std::nullopt);
    for (int d : c.digits) {
      // For digit 6 this is kNumpad0 + 6, or kRight when the case reports navigation keys.
      const auto key = static_cast<std::uint16_t>(c.navigation ? kNavigation[d] : vk::kNumpad0 + d);
      EXPECT_EQ(Press(decoder, key, 0, alt), std::nullopt);
      EXPECT_EQ(Release(decoder, key, 0, alt), std::nullopt);
    }
    EXPECT_EQ(Release(decoder, vk::kMenu, c.altReleaseCharacter, ck::kNumLock), c.key);
  }
}

// A key pressed while an Alt code is being typed is decoded on its own (here Alt+C). The code is
// then dropped, so the later Alt release gives no key even with 'A' as its character.
TEST(KeyDecoder, AltCodeEndsWithoutAKeyWhenAnotherKeyIsReleased) {
  KeyDecoder decoder;
  const std::uint32_t alt = ck::kLeftAlt | ck::kNumLock;
  Press(decoder, vk::kMenu, 0, alt);
  Press(decoder, vk::kNumpad0 + 6, 0, alt);
  Release(decoder, vk::kNumpad0 + 6, 0, alt);
  // Alt+C still cancels while Num Lock is on.
  EXPECT_EQ(Press(decoder, 'C', u'c', alt), Key::Char(u'C', KeyVariant::Alt));
  EXPECT_EQ(Release(decoder, 'C', u'c', alt), std::nullopt);
  EXPECT_EQ(Release(decoder, vk::kMenu, u'A', ck::kNumLock), std::nullopt);
}

// Each step puts the pointer at column 7, row 3. The mask filters the kinds: without the MouseMove
// bit a move gives nothing, and under the keyboard-only mask buttons give nothing. A release gives
// a key only after a press was seen, and a move with a button held is still a Move. mousePosition
// keeps the last position even when no key comes out.
TEST(KeyDecoder, MouseKeysByMask) {
  using platform::mouse::kDoubleClick;
  using platform::mouse::kLeftButton;
  using platform::mouse::kMoved;
  using platform::mouse::kRightButton;
  using platform::mouse::kWheeled;
  const unsigned all = static_cast<unsigned>(EventMask::All);
  const unsigned noMoves = all & ~static_cast<unsigned>(EventMask::MouseMove);
  const unsigned keyboard = static_cast<unsigned>(EventMask::KeyboardKeys);
  struct Step {
    std::uint32_t buttons, flags;
    unsigned mask;
    std::optional<MouseKind> kind;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // The wheel steps use the high 16 bits of the button state. As signed 16-bit values, 0x0078 is
  // 120 (WheelForward) and 0xFF88 is −120 (WheelBack).
  const Case cases[] = {
      {"left click", {{kLeftButton, 0, all, MouseKind::LeftPress}, {0, 0, all, MouseKind::LeftRelease}}},
      {"right double click",
       {{kRightButton, kDoubleClick, all, MouseKind::RightDoublePress}, {0, 0, all, MouseKind::RightRelease}}},
      {"move", {{0, kMoved, all, MouseKind::Move}}},
      {"move not wanted", {{0, kMoved, noMoves, std::nullopt}}},
      {"drag reports the move",
       {{kLeftButton, 0, all, MouseKind::LeftPress}, {kLeftButton, kMoved, all, MouseKind::Move},
        {0, 0, all, MouseKind::LeftRelease}}},
      {"wheel forward", {{0x0078'0000u, kWheeled, all, MouseKind::WheelForward}}},
      {"wheel back", {{0xFF88'0000u, kWheeled, all, MouseKind::WheelBack}}},
      {"keyboard mask", {{kLeftButton, 0, keyboard, std::nullopt}, {0, 0, keyboard, std::nullopt}}},
      {"release without a press", {{0, 0, all, std::nullopt}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder;
    for (const Step& s : c.steps) {
      platform::MouseEvent event;
      // The position is column first, so {7, 3} comes back as row 3, column 7.
      event.position = {7, 3};
      event.buttonState = s.buttons;
      event.eventFlags = s.flags;
      const auto key = decoder.DecodeMouse(event, s.mask);
      EXPECT_EQ(key, s.kind ? std::optional<Key>(Key::Mouse(*s.kind)) : std::nullopt);
    }
    EXPECT_EQ(decoder.mousePosition().row, 3);
    EXPECT_EQ(decoder.mousePosition().column, 7);
  }
}

// CharacterOf gives the character a key types: the plain character itself, or '+' for the plain
// keypad add. It gives 0 for any Ctrl or Alt variant, a bare control character, other special keys
// and mouse keys.
TEST(KeyCharacter, WhatAKeyStandsFor) {
  EXPECT_EQ(CharacterOf(Key::Char(u'q')), u'q');
  EXPECT_EQ(CharacterOf(Key::Char(u' ')), u' ');
  EXPECT_EQ(CharacterOf(Key::Special(SpecialKey::PadAdd)), u'+');
  EXPECT_EQ(CharacterOf(Key::Special(SpecialKey::PadAdd, KeyVariant::Ctrl)), 0);
  EXPECT_EQ(CharacterOf(Key::Char(u'Q', KeyVariant::Alt)), 0);
  EXPECT_EQ(CharacterOf(Key::Char(u'Q', KeyVariant::Ctrl)), 0);
  EXPECT_EQ(CharacterOf(Key::Char(0x11)), 0);
  EXPECT_EQ(CharacterOf(Key::Special(SpecialKey::Enter)), 0);
  EXPECT_EQ(CharacterOf(Key::Mouse(MouseKind::LeftPress)), 0);
}

}  // namespace
}  // namespace quorvel::console::testing
