#pragma once
// What one console input record yields: a character key, a special key, Ctrl+Break or a
// mouse key.
//
// A character key carries the character (UTF-16, as the console reports it) and a modifier
// variant: Plain, Alt or Ctrl (the Alt and Ctrl variants exist for letters, which are kept in
// upper case, and Alt also for digits; Ctrl also for the signs [ \ ] ^ _ of control codes
// 0x1B-0x1F). A control character 0x01-0x1F read without Ctrl is a plain character key.
//
// A special key carries its SpecialKey and a variant: Plain, Shift, Ctrl, Alt or AltGr.
// Shift exists only for Tab and F1-F12 (Shift with any other special key is the plain key).
//
// Keys that are one and the same for the program are built as one value: Ctrl+A is Home,
// Ctrl+C Page Down, Ctrl+D Right, Ctrl+E Up, Ctrl+F End, Ctrl+G Delete, Ctrl+H Backspace,
// Ctrl+I Tab, Ctrl+M Enter, Ctrl+R Page Up, Ctrl+S Left, Ctrl+V Insert, Ctrl+X Down,
// Ctrl+[ Esc and Ctrl+\ F1, each plain; AltGr with a letter or digit is its Alt variant.
// Build keys through the factory functions below so that these coincidences hold.

#include <compare>
#include <cstdint>

#include "runtime/settings.h"

namespace quorvel::console {

enum class SpecialKey : std::uint8_t {
  Backspace, Tab, Enter, Esc, PageUp, PageDown, End, Home, Up, Down, Left, Right, Insert,
  Delete, F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  PadMultiply, PadAdd, PadSubtract, PadDivide,
};

enum class KeyVariant : std::uint8_t { Plain, Shift, Ctrl, Alt, AltGr };

enum class MouseKind : std::uint8_t {
  Move, LeftPress, LeftDoublePress, LeftRelease, RightPress, RightDoublePress, RightRelease,
  WheelForward, WheelBack,
};

struct Key {
  enum class Kind : std::uint8_t { Character, Special, CtrlBreak, Mouse };

  Kind kind = Kind::Character;
  KeyVariant variant = KeyVariant::Plain;
  char16_t character = 0;                   // Character keys
  SpecialKey special = SpecialKey::Enter;   // Special keys
  MouseKind mouse = MouseKind::Move;        // Mouse keys

  bool operator==(const Key&) const = default;

  // A character key in a variant; the variant falls back to Plain where it does not exist,
  // and Ctrl variants that are special keys become them.
  static Key Char(char16_t c, KeyVariant variant = KeyVariant::Plain);
  // A special key in a variant (Shift falls back to Plain where it does not exist).
  static Key Special(SpecialKey special, KeyVariant variant = KeyVariant::Plain);
  static Key Break();
  static Key Mouse(MouseKind kind);

  bool isMouse() const { return kind == Kind::Mouse; }
  bool is(SpecialKey s, KeyVariant v = KeyVariant::Plain) const {
    return kind == Kind::Special && special == s && variant == v;
  }
  // Alt+C, which cancels like Ctrl+Break.
  bool isAltC() const {
    return kind == Kind::Character && variant == KeyVariant::Alt && character == u'C';
  }
};

// Whether a key wait under the mask accepts the key.
bool MaskAccepts(unsigned mask, const Key& key);
bool MaskAcceptsAnyMouse(unsigned mask);
inline bool MaskHas(unsigned mask, EventMask bit) {
  return (mask & static_cast<unsigned>(bit)) != 0;
}

// The character a key stands for: a character key from 0x20 up read without Alt or Ctrl, or
// one of the keypad's * + - /; 0 for every other key.
char16_t CharacterOf(const Key& key);

}  // namespace quorvel::console
