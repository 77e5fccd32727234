/*
 * Small byte-level text helpers. They trim blanks, pad a counter to a fixed width, and check the
 * size of a join without overflow.
 */
#include "Source/text_rules.h"

namespace quorvel::run {
namespace {

bool IsLeadingBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::string TrimTrailingBlanks(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return std::string(text.substr(0, end));
}

std::string StripSurroundingBlanks(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  std::size_t begin = 0;
  while (begin < end && IsLeadingBlank(text[begin])) ++begin;
  return std::string(text.substr(begin, end - begin));
}

std::string WriteAtDefaultWidth(std::int64_t number) {
  const std::string digits = std::to_string(number);
  // For 42, the result is eight blanks followed by "42". From 10,000,000,000 on, the padding
  // reaches 20 places.
  const std::size_t width = number >= 10'000'000'000LL ? 20 : 10;
  if (digits.size() >= width) return digits;
  return std::string(width - digits.size(), ' ') + digits;
}

bool JoinFits(std::uint64_t firstLength, std::uint64_t secondLength) {
  // The length test uses a subtraction instead of a sum, so the lengths cannot wrap. The
  // subtraction cannot underflow, because firstLength is checked first.
  return firstLength <= kLongestJoin && secondLength <= kLongestJoin - firstLength;
}

}  // namespace quorvel::run
