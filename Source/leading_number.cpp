/*
 * Reads the number a text begins with in one left-to-right scan. Digits accumulate in a 64-bit
 * integer until the next digit would overflow, then continue in a double. The count of digits
 * after the point decides the final division by a power of ten. Whether any point appears in the
 * whole text decides between a whole-number result and a double.
 */
#include "Source/leading_number.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quorvel::run {
namespace {

bool IsSkippedLead(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// 10^0 to 10^15 are exact doubles; larger powers come from the library.
double PowerOfTen(int exponent) {
  static constexpr std::array<double, 16> kExact = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                    1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  // The exponent here is always at least 1, since the caller divides only when decimals > 0.
  if (exponent < static_cast<int>(kExact.size())) return kExact[static_cast<std::size_t>(exponent)];
  return std::pow(10.0, exponent);
}

}  // namespace

Value ReadLeadingNumber(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && IsSkippedLead(text[at])) ++at;

  bool negative = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
    negative = text[at] == '-';
    ++at;
  }

  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t whole = 0;
  double carried = 0.0;
  bool inDouble = false;
  bool pointRead = false;
  int decimals = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '.' && !pointRead) {
      pointRead = true;
      continue;
    }
    if (!IsDigit(c)) break;
    const int digit = c - '0';
    if (pointRead) ++decimals;
    if (inDouble) {
      carried = carried * 10.0 + digit;
    } else if (whole <= (kMax - digit) / 10) {
      whole = whole * 10 + digit;
    } else {
      inDouble = true;
      carried = static_cast<double>(whole) * 10.0 + digit;
    }
  }

  if (negative) {
    if (inDouble) {
      carried = -carried;
    } else {
      // Negating cannot overflow, because whole never exceeds kMax.
      whole = -whole;
    }
  }

  // The whole text is searched, so "12 x.y" reads 12 yet gives the double 12.0, while "-7,5" gives
  // the whole number -7.
  const bool pointAnywhere = text.find('.') != std::string_view::npos;
  if (!inDouble && !pointAnywhere) return Value::Integer(whole);

  double value = inDouble ? carried : static_cast<double>(whole);
  // For "3.14", whole becomes 314 with decimals 2, giving 3.14.
  if (pointRead && decimals > 0) value /= PowerOfTen(decimals);
  return Value::Double(value);
}

}  // namespace quorvel::run
