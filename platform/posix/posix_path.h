#pragma once
// File names in the system's form: code page 437 bytes as UTF-8, "\" taken as "/".

#include <string>
#include <string_view>

namespace quorvel::platform::posix {

std::string SystemPathOf(std::string_view cp437Path);
// A UTF-8 name back as code page 437 bytes; "?" for a character code page 437 lacks.
std::string Cp437PathOf(std::string_view utf8Path);

// Decodes one UTF-8 character at `at` (below text.size()), moving past it; 0xFFFF for a
// malformed sequence, `at` then past the bytes that were read of it.
char32_t NextUtf8Character(std::string_view text, std::size_t& at);

}  // namespace quorvel::platform::posix
