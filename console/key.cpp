/*
 * Builds Key values so that keys the program treats as one compare equal, and tests keys against
 * key-wait masks. Char and Special fold variants that do not exist into Plain, and Char turns Ctrl
 * letters that coincide with special keys into those keys. MaskAccepts maps each mouse kind to its
 * mask bit, and CharacterOf gives the character a key types.
 */
#include "console/key.h"

namespace quorvel::console {

namespace {

bool IsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
char16_t Upper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c; }
bool IsCtrlSign(char16_t c) {
  return c == u'[' || c == u'\\' || c == u']' || c == u'^' || c == u'_';
}

// Ctrl variants that are the same key as a special key.
bool CtrlCoincidence(char16_t c, SpecialKey& special) {
  switch (c) {
    case u'A': special = SpecialKey::Home; return true;
    case u'C': special = SpecialKey::PageDown; return true;
    case u'D': special = SpecialKey::Right; return true;
    case u'E': special = SpecialKey::Up; return true;
    case u'F': special = SpecialKey::End; return true;
    case u'G': special = SpecialKey::Delete; return true;
    case u'H': special = SpecialKey::Backspace; return true;
    case u'I': special = SpecialKey::Tab; return true;
    case u'M': special = SpecialKey::Enter; return true;
    case u'R': special = SpecialKey::PageUp; return true;
    case u'S': special = SpecialKey::Left; return true;
    case u'V': special = SpecialKey::Insert; return true;
    case u'X': special = SpecialKey::Down; return true;
    case u'[': special = SpecialKey::Esc; return true;
    case u'\\': special = SpecialKey::F1; return true;
    default: return false;
  }
}

bool HasShiftVariant(SpecialKey s) {
  return s == SpecialKey::Tab || (s >= SpecialKey::F1 && s <= SpecialKey::F12);
}

}  // namespace

Key Key::Char(char16_t c, KeyVariant variant) {
  Key key;
  key.kind = Kind::Character;
  key.character = c;
  switch (variant) {
    case KeyVariant::Ctrl: {
      // Ctrl with any other character keeps the Plain character key built above.
      if (!IsLetter(c) && !IsCtrlSign(c)) return key;
      const char16_t base = Upper(c);
      SpecialKey special{};
      // Example: Ctrl+m becomes 'M', which coincides with Enter, so the key is plain Enter.
      if (CtrlCoincidence(base, special)) return Special(special);
      // Example: Ctrl+b has no coincidence and stays Ctrl with 'B'.
      key.character = base;
      key.variant = KeyVariant::Ctrl;
      return key;
    }
    case KeyVariant::Alt:
    case KeyVariant::AltGr:
      // AltGr is folded into Alt for letters and digits. With any other character, either variant
      // leaves a plain key.
      if (IsLetter(c) || IsDigit(c)) {
        key.character = Upper(c);
        key.variant = KeyVariant::Alt;
      }
      return key;
    case KeyVariant::Plain:
    case KeyVariant::Shift:
      return key;
  }
  return key;
}

Key Key::Special(SpecialKey special, KeyVariant variant) {
  Key key;
  key.kind = Kind::Special;
  key.special = special;
  // Example: Shift+Home becomes plain Home, while Shift+F5 is kept.
  key.variant = (variant == KeyVariant::Shift && !HasShiftVariant(special)) ? KeyVariant::Plain
                                                                             : variant;
  return key;
}

Key Key::Break() {
  Key key;
  key.kind = Kind::CtrlBreak;
  return key;
}

Key Key::Mouse(MouseKind kind) {
  Key key;
  key.kind = Kind::Mouse;
  key.mouse = kind;
  return key;
}

bool MaskAcceptsAnyMouse(unsigned mask) {
  // True when the mask has any bit of All other than the keyboard bit.
  return (mask & ~static_cast<unsigned>(EventMask::KeyboardKeys) &
          static_cast<unsigned>(EventMask::All)) != 0;
}

bool MaskAccepts(unsigned mask, const Key& key) {
  if (!key.isMouse()) return MaskHas(mask, EventMask::KeyboardKeys);
  switch (key.mouse) {
    case MouseKind::Move: return MaskHas(mask, EventMask::MouseMove);
    case MouseKind::LeftPress:
    // Double presses are accepted under the same bit as single presses.
    case MouseKind::LeftDoublePress: return MaskHas(mask, EventMask::MouseLeftPress);
    case MouseKind::LeftRelease: return MaskHas(mask, EventMask::MouseLeftRelease);
    case MouseKind::RightPress:
    case MouseKind::RightDoublePress: return MaskHas(mask, EventMask::MouseRightPress);
    case MouseKind::RightRelease: return MaskHas(mask, EventMask::MouseRightRelease);
    case MouseKind::WheelForward:
    case MouseKind::WheelBack: return MaskHas(mask, EventMask::MouseWheel);
  }
  return false;
}

char16_t CharacterOf(const Key& key) {
  if (key.kind == Key::Kind::Character) {
    // Control characters below 0x20 and every Alt or Ctrl character give 0.
    return (key.variant == KeyVariant::Plain && key.character >= 0x20) ? key.character : 0;
  }
  if (key.kind == Key::Kind::Special && key.variant == KeyVariant::Plain) {
    switch (key.special) {
      case SpecialKey::PadMultiply: return u'*';
      case SpecialKey::PadAdd: return u'+';
      case SpecialKey::PadSubtract: return u'-';
      case SpecialKey::PadDivide: return u'/';
      default: return 0;
    }
  }
  return 0;
}

}  // namespace quorvel::console
