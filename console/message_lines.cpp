/*
 * Splits text into lines in one pass. For the current line it remembers the last blank that keeps
 * the line within the preferred width, and the first blank past that within the widest width. When
 * the line grows too long it ends at one of these blanks, and scanning restarts at the next line's
 * start.
 */
#include "console/message_lines.h"

namespace quorvel::console {

std::vector<std::u16string> BreakMessageLines(const std::u16string& text, LineWidths widths) {
  if (widths.widest < 1) widths.widest = 1;
  if (widths.preferred < 1) widths.preferred = 1;
  std::vector<std::u16string> lines;
  std::size_t start = 0;
  // Positions in the text of the current line's preferred and late breaks (npos: none).
  std::size_t preferred = std::u16string::npos;
  std::size_t late = std::u16string::npos;
  const auto endLine = [&](std::size_t end, std::size_t next) {
    lines.push_back(text.substr(start, end - start));
    start = next;
    preferred = late = std::u16string::npos;
  };

  std::size_t i = 0;
  while (i < text.size()) {
    const char16_t c = text[i];
    if (c == u'\n') {
      endLine(i, i + 1);
      i = start;
      continue;
    }
    // width includes the current character, and before is the line's width up to a blank. A blank
    // at the very start of the text is never a break. With preferred 5, "ab cdefg" ends its first
    // line at the blank when f makes it 6 wide, giving "ab" and "cdefg".
    const auto width = static_cast<int>(i - start + 1);
    if (c == u' ' && i != 0) {
      const int before = width - 1;
      if (before <= widths.preferred) {
        preferred = i;
      } else if (before <= widths.widest && late == std::u16string::npos) {
        late = i;
      }
    }
    if (width > widths.preferred && preferred != std::u16string::npos) {
      endLine(preferred, preferred + 1);  // the blank is dropped
      i = start;
      continue;
    }
    if (width > widths.widest) {
      if (late != std::u16string::npos) {
        endLine(late, late + 1);
      } else {
        endLine(i, i);  // the character just added starts the next line
      }
      i = start;
      continue;
    }
    ++i;
  }
  lines.push_back(text.substr(start));
  return lines;
}

}  // namespace quorvel::console
