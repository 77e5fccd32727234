#pragma once
// The conversions between numbers, dates and texts that expressions use, and the comparison
// of texts.

#include <cstdint>
#include <string>
#include <string_view>

#include "values/value.h"

namespace quorvel::expr {

// The longest text an expression may build.
inline constexpr std::size_t kMaxTextLength = 65535;

// The number right-aligned in `width` characters with `decimals` decimals, rounded half away
// from zero; `width` asterisks when it does not fit.
std::string FormatNumber(const Value& number, int width, int decimals);
// As FormatNumber, with zeros in place of the leading blanks and a minus sign before them.
std::string FormatNumberZeros(const Value& number, int width, int decimals);
// The number at the front of the text: leading blanks, tabs, CR and LF skipped, an optional
// sign, digits, an optional point and decimals; 0 when there is none.
Value NumberFromText(std::string_view text);

// "YYYYMMDD", or 8 blanks for the empty date.
std::string DateToSortable(const Value& date);
// "MM/DD/YY", or "  /  /  " for the empty date.
std::string DateToText(const Value& date);
// A date written month, day, year (two-digit years in 1900-1999); the empty date when the
// text is blank or no valid date.
Value DateFromText(std::string_view text);

// Texts compared by byte value. With `prefix`, a right operand shorter than the left one
// compares with the left one's start of the same length. Negative, 0 or positive.
int CompareTexts(std::string_view left, std::string_view right, bool prefix);

}  // namespace quorvel::expr
