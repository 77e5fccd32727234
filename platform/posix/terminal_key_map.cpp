/*
 * Builds KeyEvents the way a Windows console on the US layout reports them. KeyForByte gives each
 * ASCII byte a virtual-key code and Shift or Ctrl state: control bytes as Ctrl plus a letter or
 * symbol key, letters and digits directly, punctuation through the kPunctuation table.
 * KeyForCharacter carries only a character, NamedKey adds the enhanced-key flag to navigation
 * keys, and ModifierState turns an xterm modifier parameter into control-key state.
 */
#include "platform/posix/terminal_key_map.h"

#include <array>

#include "platform/posix/terminal_input_decoder.h"

namespace quorvel::platform {
namespace {

struct Punctuation {
  char character;
  std::uint16_t virtualKeyCode;
  // Set when the character needs Shift on its key, such as '!' on the 1 key.
  bool shifted;
};

// The US layout's punctuation keys.
constexpr std::array<Punctuation, 32> kPunctuation{{
    {'!', '1', true},  {'@', '2', true},  {'#', '3', true},  {'$', '4', true},
    {'%', '5', true},  {'^', '6', true},  {'&', '7', true},  {'*', '8', true},
    {'(', '9', true},  {')', '0', true},
    {';', virtual_key::kOem1, false},      {':', virtual_key::kOem1, true},
    {'=', virtual_key::kOemPlus, false},   {'+', virtual_key::kOemPlus, true},
    {',', virtual_key::kOemComma, false},  {'<', virtual_key::kOemComma, true},
    {'-', virtual_key::kOemMinus, false},  {'_', virtual_key::kOemMinus, true},
    {'.', virtual_key::kOemPeriod, false}, {'>', virtual_key::kOemPeriod, true},
    {'/', virtual_key::kOem2, false},      {'?', virtual_key::kOem2, true},
    {'`', virtual_key::kOem3, false},      {'~', virtual_key::kOem3, true},
    {'[', virtual_key::kOem4, false},      {'{', virtual_key::kOem4, true},
    {'\\', virtual_key::kOem5, false},     {'|', virtual_key::kOem5, true},
    {']', virtual_key::kOem6, false},      {'}', virtual_key::kOem6, true},
    {'\'', virtual_key::kOem7, false},     {'"', virtual_key::kOem7, true},
}};

KeyEvent Key(std::uint16_t virtualKeyCode, char16_t character, std::uint32_t state) {
  KeyEvent key;
  key.virtualKeyCode = virtualKeyCode;
  key.character = character;
  key.controlKeyState = state;
  return key;
}

}  // namespace

KeyEvent KeyForByte(std::uint8_t byte) {
  const auto character = static_cast<char16_t>(byte);
  switch (byte) {
    case 0x0D: return Key(virtual_key::kReturn, character, 0);
    case 0x09: return Key(virtual_key::kTab, character, 0);
    case 0x1B: return Key(virtual_key::kEscape, character, 0);
    case 0x08:
    // Both backspace bytes give Backspace with '\b' as the character.
    case 0x7F: return Key(virtual_key::kBack, u'\b', 0);
    // NUL is reported as Ctrl+Shift+2 with no character.
    case 0x00: return Key('2', 0, control_key::kLeftCtrl | control_key::kShift);
    case 0x1C: return Key(virtual_key::kOem5, character, control_key::kLeftCtrl);
    case 0x1D: return Key(virtual_key::kOem6, character, control_key::kLeftCtrl);
    case 0x1E: return Key('6', character, control_key::kLeftCtrl | control_key::kShift);
    case 0x1F:
      return Key(virtual_key::kOemMinus, character, control_key::kLeftCtrl | control_key::kShift);
    case 0x20: return Key(virtual_key::kSpace, character, 0);
    default: break;
  }
  // The remaining control bytes are Ctrl plus a letter: 0x03 gives 'A' + 2 = 'C'.
  if (byte < 0x20) {
    return Key(static_cast<std::uint16_t>('A' + byte - 1), character, control_key::kLeftCtrl);
  }
  // A lowercase letter's virtual-key code is the uppercase letter, without Shift.
  if (byte >= 'a' && byte <= 'z') return Key(static_cast<std::uint16_t>(byte - 0x20), character, 0);
  if (byte >= 'A' && byte <= 'Z') return Key(byte, character, control_key::kShift);
  if (byte >= '0' && byte <= '9') return Key(byte, character, 0);
  // A linear search over the 32 entries; a byte that matches none gets virtual-key 0 and keeps its
  // character.
  for (const Punctuation& p : kPunctuation) {
    if (p.character == static_cast<char>(byte)) {
      return Key(p.virtualKeyCode, character, p.shifted ? control_key::kShift : 0);
    }
  }
  return Key(0, character, 0);
}

KeyEvent KeyForCharacter(char16_t character) { return Key(0, character, 0); }

KeyEvent NamedKey(std::uint16_t virtualKeyCode, std::uint32_t controlKeyState) {
  // PageUp through Down (0x21 to 0x28) covers PageUp, PageDown, End, Home and the four arrows.
  const bool editingKey = virtualKeyCode >= virtual_key::kPageUp && virtualKeyCode <= virtual_key::kDown;
  const bool insertOrDelete = virtualKeyCode == virtual_key::kInsert || virtualKeyCode == virtual_key::kDelete;
  if (editingKey || insertOrDelete) controlKeyState |= control_key::kEnhancedKey;
  // Tab is the one named key carrying a character.
  const char16_t character = virtualKeyCode == virtual_key::kTab ? u'\t' : char16_t{0};
  return Key(virtualKeyCode, character, controlKeyState);
}

// The parameter is 1 plus a bit set of Shift 1, Alt 2, Ctrl 4, Meta 8, with Meta folded into Alt:
// 6 gives bits 5, Shift+Ctrl. Outside 2..16 it gives nothing.
std::uint32_t ModifierState(int parameter) {
  if (parameter < 2 || parameter > 16) return 0;
  const int bits = parameter - 1;
  std::uint32_t state = 0;
  if (bits & 1) state |= control_key::kShift;
  if (bits & (2 | 8)) state |= control_key::kLeftAlt;  // Alt, or Meta
  if (bits & 4) state |= control_key::kLeftCtrl;
  return state;
}

}  // namespace quorvel::platform
