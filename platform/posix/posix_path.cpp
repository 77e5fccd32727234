/*
 * Turns program names from code page 437 bytes into the system's UTF-8 form with "/" separators,
 * decodes UTF-8 one character at a time, and maps UTF-8 names back to code page 437.
 */
#include "platform/posix/posix_path.h"

#include <algorithm>
#include <cstdint>

#include "values/code_page_437.h"

namespace quorvel::platform::posix {

std::string SystemPathOf(std::string_view cp437Path) {
  std::string path = Cp437ToUtf8(cp437Path);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

char32_t NextUtf8Character(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<std::uint8_t>(text[at++]);
  int more = 0;
  char32_t value = 0;
  if (lead < 0x80) return lead;
  // The lead byte sets the length: C3 A0 gives ((0xC3 & 0x1F) << 6) | (0xA0 & 0x3F) = 0xE0.
  if ((lead & 0xE0) == 0xC0) {
    more = 1;
    value = lead & 0x1Fu;
  } else if ((lead & 0xF0) == 0xE0) {
    more = 2;
    value = lead & 0x0Fu;
  } else if ((lead & 0xF8) == 0xF0) {
    more = 3;
    value = lead & 0x07u;
  } else {
    return 0xFFFF;
  }
  for (int i = 0; i < more; ++i) {
    if (at >= text.size()) return 0xFFFF;
    const auto next = static_cast<std::uint8_t>(text[at]);
    // The bad byte is not consumed, so the next call reads it as a lead byte.
    if ((next & 0xC0) != 0x80) return 0xFFFF;
    value = (value << 6) | (next & 0x3Fu);
    ++at;
  }
  return value;
}

std::string Cp437PathOf(std::string_view utf8Path) {
  std::string bytes;
  std::size_t at = 0;
  while (at < utf8Path.size()) {
    const char32_t character = NextUtf8Character(utf8Path, at);
    // Characters above U+FFFF cannot pass as char16_t, so they become "?".
    const auto byte = character <= 0xFFFF ? UnicodeToCp437(static_cast<char16_t>(character))
                                          : std::nullopt;
    bytes.push_back(byte ? static_cast<char>(*byte) : '?');
  }
  return bytes;
}

}  // namespace quorvel::platform::posix
