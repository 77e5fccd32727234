#pragma once
// Breaking a message box's text into lines: an LF always ends a line; a line that grows past
// the preferred width ends at its last blank within it, or, past the widest width, at its
// first blank beyond the preferred width, or else at the widest width itself.

#include <string>
#include <vector>

namespace quorvel::console {

struct LineWidths {
  int preferred = 1;
  int widest = 1;
};

std::vector<std::u16string> BreakMessageLines(const std::u16string& text, LineWidths widths);

}  // namespace quorvel::console
