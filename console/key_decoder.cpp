/*
 * Decodes console key and mouse records into Key values. DecodeKey sends key presses to Pressed,
 * which looks up a special key before a character. Alt pressed with Num Lock starts an Alt code:
 * keypad presses are then swallowed, the releases of keypad digits build a number, and releasing
 * Alt yields its code page 437 character. The state for this is altCode_, altDigits_ and
 * altNumber_. DecodeMouse records the position and the button held, so that a later event with no
 * button can report that button's release.
 */
#include "console/key_decoder.h"

#include "values/code_page_437.h"

namespace quorvel::console {

namespace {

namespace ck = platform::control_key;

// Windows virtual-key codes.
constexpr std::uint16_t kVkBack = 0x08, kVkTab = 0x09, kVkClear = 0x0C, kVkReturn = 0x0D;
constexpr std::uint16_t kVkMenu = 0x12, kVkEscape = 0x1B;
constexpr std::uint16_t kVkPrior = 0x21, kVkNext = 0x22, kVkEnd = 0x23, kVkHome = 0x24;
constexpr std::uint16_t kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27, kVkDown = 0x28;
constexpr std::uint16_t kVkInsert = 0x2D, kVkDelete = 0x2E;
constexpr std::uint16_t kVkNumpad0 = 0x60, kVkNumpad9 = 0x69;
constexpr std::uint16_t kVkMultiply = 0x6A, kVkAdd = 0x6B, kVkSubtract = 0x6D;
constexpr std::uint16_t kVkDecimal = 0x6E, kVkDivide = 0x6F;
constexpr std::uint16_t kVkF1 = 0x70, kVkF12 = 0x7B;
constexpr std::uint16_t kVkOem2 = 0xBF;

bool Has(std::uint32_t state, std::uint32_t bits) { return (state & bits) != 0; }

std::optional<SpecialKey> SpecialOf(const platform::KeyEvent& event) {
  const std::uint16_t vk = event.virtualKeyCode;
  switch (vk) {
    case kVkBack: return SpecialKey::Backspace;
    case kVkTab: return SpecialKey::Tab;
    case kVkReturn: return SpecialKey::Enter;
    case kVkEscape: return SpecialKey::Esc;
    case kVkPrior: return SpecialKey::PageUp;
    case kVkNext: return SpecialKey::PageDown;
    case kVkEnd: return SpecialKey::End;
    case kVkHome: return SpecialKey::Home;
    case kVkUp: return SpecialKey::Up;
    case kVkDown: return SpecialKey::Down;
    case kVkLeft: return SpecialKey::Left;
    case kVkRight: return SpecialKey::Right;
    case kVkInsert: return SpecialKey::Insert;
    case kVkDelete:
      // The keypad's Delete reported with '.' is read as the character key instead.
      if (event.character == u'.') return std::nullopt;
      return SpecialKey::Delete;
    case kVkMultiply: return SpecialKey::PadMultiply;
    case kVkAdd: return SpecialKey::PadAdd;
    case kVkSubtract: return SpecialKey::PadSubtract;
    case kVkDivide: return SpecialKey::PadDivide;
    case kVkOem2:
      // Only the enhanced form of this code is the keypad divide; the ordinary '/' key is read as
      // a character.
      if (Has(event.controlKeyState, ck::kEnhancedKey)) return SpecialKey::PadDivide;
      return std::nullopt;
    default:
      if (vk >= kVkF1 && vk <= kVkF12) {
        // F1-F12 run in the same order in both codes. Example: 0x74 is F1 + 4, so F5.
        return static_cast<SpecialKey>(static_cast<int>(SpecialKey::F1) + (vk - kVkF1));
      }
      return std::nullopt;
  }
}

// The digit of a numeric-keypad digit key (with Num Lock on, or as the keypad's own
// navigation keys while Alt is held), or -1.
int KeypadDigit(const platform::KeyEvent& event) {
  const std::uint16_t vk = event.virtualKeyCode;
  if (vk >= kVkNumpad0 && vk <= kVkNumpad9) return vk - kVkNumpad0;
  // Enhanced keys are the separate navigation block, not the keypad. Example: Home gives 7 only
  // without the flag.
  if (Has(event.controlKeyState, ck::kEnhancedKey)) return -1;
  switch (vk) {
    case kVkInsert: return 0;
    case kVkEnd: return 1;
    case kVkDown: return 2;
    case kVkNext: return 3;
    case kVkLeft: return 4;
    case kVkClear: return 5;
    case kVkRight: return 6;
    case kVkHome: return 7;
    case kVkUp: return 8;
    case kVkPrior: return 9;
    default: return -1;
  }
}

bool IsKeypadKey(const platform::KeyEvent& event) {
  if (KeypadDigit(event) >= 0) return true;
  const std::uint16_t vk = event.virtualKeyCode;
  return vk == kVkMultiply || vk == kVkAdd || vk == kVkSubtract || vk == kVkDecimal ||
         vk == kVkDivide ||
         (vk == kVkDelete && !Has(event.controlKeyState, ck::kEnhancedKey));
}

KeyVariant VariantOf(std::uint32_t state) {
  const bool shift = Has(state, ck::kShift);
  const bool ctrl = Has(state, ck::kLeftCtrl | ck::kRightCtrl);
  // Shift and Ctrl together give Plain. Left Alt is tested before right Alt, and both win over
  // Ctrl.
  if (shift && ctrl) return KeyVariant::Plain;
  if (Has(state, ck::kLeftAlt)) return KeyVariant::Alt;
  if (Has(state, ck::kRightAlt)) return KeyVariant::AltGr;
  if (ctrl) return KeyVariant::Ctrl;
  if (shift) return KeyVariant::Shift;
  return KeyVariant::Plain;
}

std::optional<Key> CharacterKey(char16_t c, std::uint32_t state) {
  if (c == 0) return std::nullopt;
  const KeyVariant variant = VariantOf(state);
  if (c < 0x20) {
    // A control code read with Ctrl held is the Ctrl variant of its letter or sign.
    if (Has(state, ck::kLeftCtrl | ck::kRightCtrl) && variant != KeyVariant::Plain) {
      return Key::Char(static_cast<char16_t>(c + 0x40), variant);
    }
    return Key::Char(c);
  }
  return Key::Char(c, variant);
}

}  // namespace

std::optional<Key> KeyDecoder::Pressed(const platform::KeyEvent& event) const {
  // The virtual key is checked first, so Enter or Tab never reach the character path.
  if (const auto special = SpecialOf(event)) {
    return Key::Special(*special, VariantOf(event.controlKeyState));
  }
  return CharacterKey(event.character, event.controlKeyState);
}

std::optional<Key> KeyDecoder::Released(const platform::KeyEvent& event) {
  // Outside an Alt code, releases yield nothing.
  if (!altCode_) return std::nullopt;
  if (event.virtualKeyCode == kVkMenu) {
    altCode_ = false;
    if (altDigits_ > 0) {
      // Only the number modulo 256 counts. Example: digits 3, 0, 0 give 300, so byte 44.
      const char16_t c = Cp437ToUnicode(static_cast<std::uint8_t>(altNumber_ % 256));
      if (c == 0) return std::nullopt;
      return Key::Char(c);
    }
    // No digits typed: the release counts as a press of the character reported with it.
    return CharacterKey(event.character, event.controlKeyState & ~(ck::kLeftAlt | ck::kRightAlt));
  }
  const int digit = KeypadDigit(event);
  if (digit >= 0) {
    // Keeping six digits stops the number from growing without bound. Example: 1234567 is kept as
    // 234567.
    altNumber_ = (altNumber_ * 10 + static_cast<unsigned>(digit)) % 1000000;
    ++altDigits_;
    return std::nullopt;
  }
  altCode_ = false;  // any other key released ends the Alt code without a key
  return std::nullopt;
}

std::optional<Key> KeyDecoder::DecodeKey(const platform::KeyEvent& event) {
  if (!event.keyDown) return Released(event);
  if (event.virtualKeyCode == kVkMenu) {
    // An Alt press while a code is running does not restart it.
    if (!altCode_ && Has(event.controlKeyState, ck::kNumLock)) {
      altCode_ = true;
      altDigits_ = 0;
      altNumber_ = 0;
    }
    return std::nullopt;
  }
  // Keypad presses are swallowed during an Alt code, because their releases carry the digits.
  if (altCode_ && IsKeypadKey(event)) return std::nullopt;
  return Pressed(event);
}

std::optional<Key> KeyDecoder::DecodeMouse(const platform::MouseEvent& event, unsigned mask) {
  // The position is recorded on every event, even one the mask refuses.
  mouse_ = {event.position.row, event.position.column};
  const bool left = Has(event.buttonState, platform::mouse::kLeftButton);
  const bool right = Has(event.buttonState, platform::mouse::kRightButton);
  const std::uint32_t flags = event.eventFlags;
  const Button pressedBefore = lastPress_;
  // The button is recorded before the mask test, so a release is still matched after refused
  // events.
  lastPress_ = left ? Button::Left : right ? Button::Right : Button::None;
  if (!MaskAcceptsAnyMouse(mask)) return std::nullopt;

  if (Has(flags, platform::mouse::kMoved) && MaskHas(mask, EventMask::MouseMove)) {
    return Key::Mouse(MouseKind::Move);
  }
  if (Has(flags, platform::mouse::kWheeled) && MaskHas(mask, EventMask::MouseWheel)) {
    // The wheel amount is the signed high word. Example: 0x0078 is 120, forward; 0xFF88 is -120,
    // back.
    const auto delta = static_cast<std::int16_t>(static_cast<std::uint16_t>(event.buttonState >> 16));
    return Key::Mouse(delta > 0 ? MouseKind::WheelForward : MouseKind::WheelBack);
  }
  const bool twice = Has(flags, platform::mouse::kDoubleClick);
  // Moves and wheel turns are tried first, so a move with a button held reports Move when moves
  // are accepted.
  if (left && MaskHas(mask, EventMask::MouseLeftPress)) {
    return Key::Mouse(twice ? MouseKind::LeftDoublePress : MouseKind::LeftPress);
  }
  if (right && MaskHas(mask, EventMask::MouseRightPress)) {
    return Key::Mouse(twice ? MouseKind::RightDoublePress : MouseKind::RightPress);
  }
  const std::uint32_t special = platform::mouse::kDoubleClick | platform::mouse::kWheeled |
                                platform::mouse::kHorizontalWheeled;
  const bool anyButton = (event.buttonState & 0xFFFFu) != 0;
  // A release is reported only for an event with no button down that is not a double click or
  // wheel turn, and then for the button held at the previous event.
  if (!anyButton && !Has(flags, special)) {
    if (pressedBefore == Button::Left && MaskHas(mask, EventMask::MouseLeftRelease)) {
      return Key::Mouse(MouseKind::LeftRelease);
    }
    if (pressedBefore == Button::Right && MaskHas(mask, EventMask::MouseRightRelease)) {
      return Key::Mouse(MouseKind::RightRelease);
    }
  }
  return std::nullopt;
}

}  // namespace quorvel::console
