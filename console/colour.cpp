/*
 * Turns the first foreground/background pair of a colour setting into one console colour byte,
 * with the foreground in the low four bits and the background in the high four. StandardColour
 * cuts the pair at the first comma and the slash, and ParseSide maps each side's letters to colour
 * bits; any unreadable part gives the fallback 0x07.
 */
#include "console/colour.h"

#include <optional>

namespace quorvel::console {

namespace {

// One side of a pair: its colour number 0-15, or nullopt when it is not a colour.
std::optional<int> ParseSide(std::string_view side) {
  int colour = 0;
  bool bright = false;
  bool any = false;
  for (char raw : side) {
    // Setting bit 0x20 folds capitals to lower case, so "R" and "r" read alike.
    const char c = static_cast<char>(raw | 0x20);
    switch (c) {
      case 'n': any = true; break;
      case 'b': colour |= 1; any = true; break;
      case 'g': colour |= 2; any = true; break;
      case 'r': colour |= 4; any = true; break;
      case 'w': colour |= 7; any = true; break;
      case '+':
      case '*': bright = true; break;
      case ' ': break;
      default: return std::nullopt;
    }
  }
  if (!any) return std::nullopt;
  return colour | (bright ? 8 : 0);
}

}  // namespace

std::uint8_t StandardColour(std::string_view setting) {
  const std::string_view pair = setting.substr(0, setting.find(','));
  const std::size_t slash = pair.find('/');
  if (slash == std::string_view::npos) return 0x07;
  const auto foreground = ParseSide(pair.substr(0, slash));
  const auto background = ParseSide(pair.substr(slash + 1));
  if (!foreground || !background) return 0x07;
  // Example: "W+/B" gives 15 | (1 << 4) = 0x1F.
  return static_cast<std::uint8_t>(*foreground | (*background << 4));
}

}  // namespace quorvel::console
