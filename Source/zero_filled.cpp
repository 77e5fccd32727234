#include "Source/zero_filled.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace quorvel::run {
namespace {

const std::string kOverflow = "***";

// The magnitude (below 1000) in `places` digits with leading zeros, after a minus sign when
// negative.
std::string Digits(std::int64_t magnitude, int places, bool negative) {
  std::string out(static_cast<std::size_t>(places + (negative ? 1 : 0)), '0');
  if (negative) out[0] = '-';
  for (std::size_t at = out.size(); at > (negative ? 1u : 0u) && magnitude > 0; magnitude /= 10) {
    out[--at] = static_cast<char>('0' + magnitude % 10);
  }
  return out;
}

std::string WriteWhole(std::int64_t v) {
  if (v >= 0 && v <= 999) return Digits(v, 3, false);
  if (v >= -99 && v <= -1) return Digits(-v, 2, true);
  return kOverflow;
}

// The next decimal digit of a fraction, multiplied out in double precision; the fraction
// keeps what is left.
int NextDigit(double& fraction) {
  const double product = fraction * 10.0;
  const double digit = std::floor(product);
  fraction = product - digit;
  return static_cast<int>(digit);
}

int DigitCount(std::int64_t whole) {
  int count = 1;
  while (whole >= 10) {
    whole /= 10;
    ++count;
  }
  return count;
}

// A fraction whose first digit is 4 but which lies only a few units of its last place below a
// half (…4999…9x, with x of 2 or more in the last digit a double of this size carries) counts
// as a half.
bool JustBelowHalf(std::int64_t whole, double rest) {
  const int produced = 16 - DigitCount(whole);
  for (int i = 0; i < produced - 1; ++i) {
    if (NextDigit(rest) != 9) return false;
  }
  return NextDigit(rest) >= 2;
}

std::string WriteDouble(double x) {
  if (!std::isfinite(x)) return kOverflow;
  const bool negative = x < 0.0;
  const double magnitude = std::fabs(x);
  const double wholePart = std::floor(magnitude);
  if (wholePart >= 1000.0) return kOverflow;
  auto whole = static_cast<std::int64_t>(wholePart);
  double rest = magnitude - wholePart;
  int firstDigit = NextDigit(rest);
  if (firstDigit == 4 && whole != 0 && JustBelowHalf(whole, rest)) firstDigit = 5;
  if (firstDigit >= 5) ++whole;
  if (whole >= 1000) return kOverflow;
  if (negative && whole != 0) return whole <= 99 ? Digits(whole, 2, true) : kOverflow;
  return Digits(whole, 3, false);
}

}  // namespace

std::string WriteZeroFilled(const Value& number) {
  return number.isInteger() ? WriteWhole(number.integer()) : WriteDouble(number.number());
}

}  // namespace quorvel::run
