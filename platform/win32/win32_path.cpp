/*
 * Converts file names between code page 437 bytes and the UTF-16 the wide Windows functions take.
 * Going back, each character code page 437 lacks becomes one '?'.
 */
#include "platform/win32/win32_path.h"

#include "values/code_page_437.h"

namespace quorvel::platform::win32 {

std::wstring WidePathOf(std::string_view cp437Path) {
  const std::u16string wide = Cp437ToUtf16(cp437Path);
  return std::wstring(wide.begin(), wide.end());
}

std::string Cp437PathOf(std::wstring_view widePath) {
  std::string bytes;
  for (std::size_t at = 0; at < widePath.size(); ++at) {
    const auto unit = static_cast<char16_t>(widePath[at]);
    // A high surrogate that is not the last unit gives one '?'. A following low surrogate is used
    // up with it; any other unit is handled on its own.
    if (unit >= 0xD800 && unit <= 0xDBFF && at + 1 < widePath.size()) {
      const auto next = static_cast<char16_t>(widePath[at + 1]);
      if (next >= 0xDC00 && next <= 0xDFFF) ++at;  // one character outside code page 437
      bytes.push_back('?');
      continue;
    }
    const auto byte = UnicodeToCp437(unit);
    bytes.push_back(byte ? static_cast<char>(*byte) : '?');
  }
  return bytes;
}

}  // namespace quorvel::platform::win32
