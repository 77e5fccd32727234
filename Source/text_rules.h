#pragma once
// The small text rules of the repair run: trimming a book name, stripping a number's blanks,
// writing a counter at its default width, and the limit of a joined text.

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::run {

// Removes trailing blanks (0x20) only; a trailing TAB, CR, LF or NUL stays.
std::string TrimTrailingBlanks(std::string_view text);

// Removes trailing blanks (0x20), then leading blanks, TABs, LFs and CRs.
std::string StripSurroundingBlanks(std::string_view text);

// A whole number right-aligned in ten places, twenty from 10,000,000,000 on.
std::string WriteAtDefaultWidth(std::int64_t number);

// The longest text a join may give.
inline constexpr std::uint64_t kLongestJoin = 4'294'967'294ULL;
bool JoinFits(std::uint64_t firstLength, std::uint64_t secondLength);

}  // namespace quorvel::run
