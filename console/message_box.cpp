/*
 * Shows a message with buttons and returns the chosen button. RunMessageBox first converts the
 * message and button names from code page 437. While the console is larger than 4 rows and 4
 * columns, BoxForm lays out a framed box and waits until a key or a mouse press decides. A window
 * change during that wait makes RunMessageBox lay the box out again, keeping the selected button.
 * On smaller consoles TextForm writes the message and the button names at the cursor and waits for
 * a key. Both forms return 0 for Esc and a button number from 1 otherwise.
 */
#include "console/message_box.h"

#include <algorithm>
#include <optional>

#include "console/console.h"
#include "console/message_lines.h"
#include "values/code_page_437.h"

namespace quorvel::console {

namespace {

constexpr unsigned kAllKinds = static_cast<unsigned>(EventMask::All);

char16_t FoldCase(char16_t c) {
  // Only ASCII a-z are folded; every other character is compared as it is.
  return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
}

// The first button whose first character is the character, a-z counted as A-Z.
std::optional<int> ButtonFor(char16_t character, const std::vector<std::u16string>& buttons) {
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    // Numbering starts at 1, as RunMessageBox returns it, and the earlier of two buttons with the
    // same first letter wins. front() has a character because ButtonTexts keeps no empty text.
    if (FoldCase(buttons[i].front()) == FoldCase(character)) return static_cast<int>(i) + 1;
  }
  return std::nullopt;
}

std::vector<std::u16string> ButtonTexts(const std::vector<std::string>& buttons) {
  std::vector<std::u16string> texts;
  for (const std::string& button : buttons) {
    // Empty names are dropped, and with none left the box gets a single Ok button.
    if (!button.empty()) texts.push_back(Cp437ToUtf16(button));
  }
  if (texts.empty()) texts.push_back(u"Ok");
  return texts;
}

std::u16string MessageText(std::string_view message) {
  std::u16string text = Cp437ToUtf16(message);
  // A semicolon breaks a line in the box just as LF does, once BreakMessageLines sees the text.
  std::replace(text.begin(), text.end(), u';', u'\n');
  return text;
}

int TextForm(Console& console, std::string_view message, const std::vector<std::string>& buttons,
             const std::vector<std::u16string>& texts) {
  std::string out;
  for (char c : message) {
    // Both semicolon and LF become CR LF in the text form, so its lines break where the box's
    // would.
    if (c == ';' || c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  out += " (";
  bool first = true;
  for (const std::string& button : buttons) {
    if (button.empty()) continue;
    if (!first) out += ", ";
    out += button;
    first = false;
  }
  // With no nonempty name the offered choice is Ok, as ButtonTexts makes it for the box.
  if (first) out += "Ok";
  out += ") ";
  console.WriteAtCursor(out);

  for (;;) {
    const std::optional<Key> key = console.WaitForKey(kAllKinds);
    // A failed wait picks the first button.
    if (!key) return 1;
    if (key->is(SpecialKey::Esc)) return 0;
    const char16_t character = CharacterOf(*key);
    if (character == 0) continue;
    if (const auto chosen = ButtonFor(character, texts)) {
      const auto byte = UnicodeToCp437(character);
      // The typed character is echoed in code page 437, or as ? when it has no such byte.
      console.WriteAtCursor(std::string(1, static_cast<char>(byte ? *byte : '?')));
      return *chosen;
    }
  }
}

struct BoxGeometry {
  CellRect box;
  int innerWidth = 0;
  int buttonWidth = 0;
  int buttonRow() const { return box.bottom - 1; }
  // Each button takes its text length plus 4 columns, the last 2 being a gap, so the drawn row is
  // buttonWidth - 2 wide. The first text column is left + 2, hence left + 3 plus half the spare
  // width. With innerWidth 20 and buttons Ok and No (buttonWidth 12), the row runs from left + 7
  // to left + 16, leaving 5 clear columns on each side.
  int firstButtonColumn() const { return box.left + 3 + (innerWidth - buttonWidth) / 2; }
};

void DrawButtons(Console& console, const BoxGeometry& geometry,
                 const std::vector<std::u16string>& texts, int selected) {
  int column = geometry.firstButtonColumn();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::uint8_t colour =
        static_cast<int>(i) + 1 == selected ? kSelectedColour : kBoxColour;
    // Each button is padded with one blank on either side; the next one starts 2 columns after its
    // closing blank.
    console.PutCharacters(geometry.buttonRow(), column, u" " + texts[i] + u" ", colour);
    column += static_cast<int>(texts[i].size()) + 4;
  }
}

// The button whose text (not its blanks) is under the mouse on the button row.
std::optional<int> ButtonAt(const BoxGeometry& geometry, const std::vector<std::u16string>& texts,
                            MousePosition mouse) {
  if (mouse.row != geometry.buttonRow()) return std::nullopt;
  int column = geometry.firstButtonColumn();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Only the text counts, so a press on a padding blank or in a gap between buttons chooses
    // nothing.
    const int first = column + 1;
    const int last = column + static_cast<int>(texts[i].size());
    if (mouse.column >= first && mouse.column <= last) return static_cast<int>(i) + 1;
    column += static_cast<int>(texts[i].size()) + 4;
  }
  return std::nullopt;
}

// The box on the screen as it is, until a key gives the result; nothing when the console's
// window changed meanwhile (the box is then taken away, and is to be laid out again).
// `selected` is the selected button, kept from one layout to the next.
std::optional<int> BoxForm(Console& console, std::string_view message, const std::vector<std::u16string>& texts,
                           int& selected) {
  const int height = console.rows();
  const int width = console.columns();
  // The usable width is the columns less 4 for frame and margins; the preferred width is three
  // quarters of it. With 80 columns that gives widest 76 and preferred 57.
  const LineWidths widths{std::max(3 * (width - 4) / 4, 1), width - 4};

  int buttonWidth = 0;
  for (const auto& text : texts) buttonWidth += static_cast<int>(text.size()) + 4;
  // The button row widens the box, but never beyond the widest line width.
  buttonWidth = std::min(buttonWidth, widths.widest);

  const std::vector<std::u16string> lines = BreakMessageLines(MessageText(message), widths);
  int textWidth = 0;
  for (const auto& line : lines) textWidth = std::max(textWidth, static_cast<int>(line.size()));
  // A single short line gets up to 4 extra columns, never past the preferred width: a 10-character
  // line with preferred 57 makes textWidth 14.
  if (lines.size() == 1 && textWidth < widths.preferred) {
    textWidth += std::min(widths.preferred - textWidth, 4);
  }
  const int innerWidth = std::max(textWidth, buttonWidth);
  // Besides the text the box needs 4 rows: two frame rows, a blank row and the button row. Lines
  // beyond that are left out by the row check in the drawing loop.
  const int lineCount = std::min(static_cast<int>(lines.size()), height - 4);

  BoxGeometry geometry;
  geometry.innerWidth = innerWidth;
  geometry.buttonWidth = buttonWidth;
  // With 25 rows and 3 lines the box spans rows 9 to 15, and its buttons sit on row 14.
  geometry.box.top = (height - lineCount - 4) / 2;
  geometry.box.left = (width - innerWidth - 4) / 2;
  geometry.box.bottom = geometry.box.top + lineCount + 3;
  geometry.box.right = geometry.box.left + innerWidth + 3;

  // The caller's hold count is restored at the end; when the caller held none, updates are held
  // while the box is saved and drawn.
  const int callerHolds = console.holds();
  if (callerHolds == 0) console.HoldUpdates();
  const int cursorRow = console.cursorRow();
  const int cursorColumn = console.cursorColumn();
  const CursorStyle cursorStyle = console.cursorStyle();
  console.SetCursorStyle(CursorStyle::Hidden);
  // The cells under the box are saved before anything is drawn, so RestoreRect can put them back
  // afterwards.
  const SavedCells saved = console.SaveRect(geometry.box);
  console.BeginOverlay();

  console.DrawFrame(geometry.box, kBoxColour);
  console.FillRect({geometry.box.top + 1, geometry.box.left + 1, geometry.box.bottom - 1,
                    geometry.box.right - 1},
                   u' ', kBoxColour);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int row = geometry.box.top + 1 + static_cast<int>(i);
    if (row >= geometry.buttonRow()) break;
    const int n = static_cast<int>(lines[i].size());
    // (innerWidth - n + 1) / 2 puts an odd spare column on the left: with innerWidth 14, a
    // 9-character line gets 3 blanks before it and 2 after.
    console.PutCharacters(row, geometry.box.left + 2 + (innerWidth - n + 1) / 2, lines[i],
                          kBoxColour);
  }

  const int count = static_cast<int>(texts.size());
  std::optional<int> result;
  bool windowChanged = false;
  while (!result && !windowChanged) {
    console.HoldUpdates();
    // The buttons are redrawn on every pass, so the highlighted one follows selected.
    DrawButtons(console, geometry, texts, selected);
    console.ReleaseHolds();
    console.Update();

    const Console::BoxWait wait = console.WaitForKeyOrWindowChange(kAllKinds);
    const std::optional<Key>& key = wait.key;
    if (wait.windowChanged) {
      windowChanged = true;
    } else if (!key || key->is(SpecialKey::Enter) || CharacterOf(*key) == u' ') {
      result = selected;
    } else if (key->is(SpecialKey::Esc)) {
      result = 0;
    } else if (key->is(SpecialKey::Left) || key->is(SpecialKey::Tab, KeyVariant::Shift)) {
      // Moving left wraps from the first button to the last, and moving right wraps from the last
      // back to the first.
      selected = selected == 1 ? count : selected - 1;
    } else if (key->is(SpecialKey::Right) || key->is(SpecialKey::Tab)) {
      selected = selected == count ? 1 : selected + 1;
    } else if (key->isMouse()) {
      if (key->mouse == MouseKind::LeftPress) {
        // A left press that is not on a button's text leaves result empty, so the loop keeps
        // waiting; so does a character no button starts with.
        result = ButtonAt(geometry, texts, console.mousePosition());
      }
    } else if (const char16_t character = CharacterOf(*key); character != 0) {
      result = ButtonFor(character, texts);
    }
  }

  // Everything changed for the box is put back and shown before the caller's holds are set again,
  // also when the window changed and the box is to be laid out anew.
  console.RestoreRect(saved);
  console.SetCursorPosition(cursorRow, cursorColumn);
  console.SetCursorStyle(cursorStyle);
  console.EndOverlay();
  console.Update();
  console.SetHolds(callerHolds);
  return result;
}

}  // namespace

int RunMessageBox(Console& console, std::string_view message,
                  const std::vector<std::string>& buttons) {
  const std::vector<std::u16string> texts = ButtonTexts(buttons);
  // The selection survives each new layout, since BoxForm changes it by reference.
  int selected = 1;
  for (;;) {
    // Laid out on the screen as the console's window now has it (a terminal may have been
    // resized), and again whenever it is resized while the box waits.
    console.FollowWindow();
    // At 4 rows or columns or fewer there is no room for frame, margins and buttons.
    if (console.rows() <= 4 || console.columns() <= 4) {
      return TextForm(console, message, buttons, texts);
    }
    if (const std::optional<int> result = BoxForm(console, message, texts, selected)) return *result;
  }
}

}  // namespace quorvel::console
