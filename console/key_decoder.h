#pragma once
// Turns console input records into keys: virtual keys and characters with their modifier
// variants, Alt codes typed on the numeric keypad, and mouse events filtered by a mask. Keeps
// the state that spans records: the Alt code under way, the mouse button last pressed, and
// the mouse position.

#include <optional>

#include "console/key.h"
#include "platform/console_device.h"

namespace quorvel::console {

struct MousePosition {
  int row = 0;
  int column = 0;
};

class KeyDecoder {
 public:
  // A key record (pressed or released); nothing for most releases and for keys pressed alone
  // that carry no character (Shift, Ctrl, Alt, the lock keys).
  std::optional<Key> DecodeKey(const platform::KeyEvent& event);
  // A mouse record, under the mask of the key kinds wanted.
  std::optional<Key> DecodeMouse(const platform::MouseEvent& event, unsigned mask);

  MousePosition mousePosition() const { return mouse_; }

 private:
  enum class Button { None, Left, Right };

  std::optional<Key> Pressed(const platform::KeyEvent& event) const;
  std::optional<Key> Released(const platform::KeyEvent& event);

  bool altCode_ = false;
  int altDigits_ = 0;
  unsigned altNumber_ = 0;
  Button lastPress_ = Button::None;
  MousePosition mouse_;
};

}  // namespace quorvel::console
