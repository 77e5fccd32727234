#pragma once
// Code page 437: every text of the program is bytes of it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// The character a byte stands for: 0x00-0x7F as themselves (control codes included),
// 0x80-0xFF the characters of code page 437 (0xA4 is ñ, 0xA5 is Ñ).
char16_t Cp437ToUnicode(std::uint8_t byte);
// The picture the console shows for a character: U+0000-U+001F as code page 437's pictures
// (0x00 as a figure space), U+007F as ⌂; every other character unchanged.
char16_t ConsolePicture(char16_t character);
// The byte of a character that code page 437 holds, or nullopt.
std::optional<std::uint8_t> UnicodeToCp437(char16_t character);
// UTF-16 and UTF-8 forms of code page 437 bytes.
std::u16string Cp437ToUtf16(std::string_view bytes);
std::string Cp437ToUtf8(std::string_view bytes);
// UTF-8 of one character.
std::string Utf8Of(char16_t character);

}  // namespace quorvel
