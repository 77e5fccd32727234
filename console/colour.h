#pragma once
// Colours as the colour setting writes them ("W/N,N/W,..."): foreground/background letters
// N B G BG R RB GR W, "+" for a bright foreground, "*" for a bright background.

#include <cstdint>
#include <string_view>

namespace quorvel::console {

// The colour byte of the first pair of a colour setting; 0x07 when it cannot be read.
std::uint8_t StandardColour(std::string_view setting);

}  // namespace quorvel::console
