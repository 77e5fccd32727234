#pragma once
// The modal message box: a framed box centred in the whole screen buffer with the message's
// lines and a row of buttons, chosen by key or mouse; on screens of 4 rows or columns or fewer
// a text form written at the cursor. Returns the chosen button's number from 1, or 0 for Esc.

#include <string>
#include <string_view>
#include <vector>

namespace quorvel::console {

class Console;

inline constexpr std::uint8_t kBoxColour = 0x4F;       // W+/R
inline constexpr std::uint8_t kSelectedColour = 0x1F;  // W+/B

int RunMessageBox(Console& console, std::string_view message,
                  const std::vector<std::string>& buttons);

}  // namespace quorvel::console
