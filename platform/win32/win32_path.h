#pragma once
// File names for the Windows wide-character functions: code page 437 bytes as UTF-16.

#include <string>
#include <string_view>

namespace quorvel::platform::win32 {

std::wstring WidePathOf(std::string_view cp437Path);
// A wide name back as code page 437 bytes; "?" for a character code page 437 lacks.
std::string Cp437PathOf(std::wstring_view widePath);

}  // namespace quorvel::platform::win32
