/*
 * Compares two names one UTF-8 character at a time, folding ASCII and accented Latin letters to
 * capitals. Malformed sequences compare by their raw bytes.
 */
#include "platform/posix/name_case.h"

#include "platform/posix/posix_path.h"

namespace quorvel::platform::posix {

namespace {

constexpr char32_t kMalformed = 0xFFFF;

char32_t CapitalOf(char32_t c) {
  if (c >= U'a' && c <= U'z') return c - 0x20;
  if (c >= U'\u00E0' && c <= U'\u00FE' && c != U'\u00F7') return c - 0x20;
  if (c == U'\u00FF') return U'\u0178';
  return c;
}

}  // namespace

bool SameNameRegardlessOfCase(std::string_view a, std::string_view b) {
  std::size_t atA = 0;
  std::size_t atB = 0;
  while (atA < a.size() && atB < b.size()) {
    const std::size_t startA = atA;
    const std::size_t startB = atB;
    const char32_t charA = NextUtf8Character(a, atA);
    const char32_t charB = NextUtf8Character(b, atB);
    // When either side is malformed, the bytes each decode consumed must match exactly.
    if (charA == kMalformed || charB == kMalformed) {
      if (a.substr(startA, atA - startA) != b.substr(startB, atB - startB)) return false;
    } else if (CapitalOf(charA) != CapitalOf(charB)) {
      return false;
    }
  }
  // Both names must be used up, so "ab" against "abc" stops with one byte of b left and gives
  // false.
  return atA == a.size() && atB == b.size();
}

}  // namespace quorvel::platform::posix
