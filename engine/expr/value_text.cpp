/*
 * Turns expression values into text and back, and compares texts. FormatNumber right-aligns a
 * number in a fixed width. It writes integers digit for digit and sends doubles through
 * FixedMagnitude, which rounds the double's shortest decimal form rather than its binary value.
 * FormatNumberZeros reformats FormatNumber's result with leading zeros. NumberFromText reads the
 * number at a text's front, the date functions move between Julian days and texts, and
 * CompareTexts orders texts by unsigned byte value with an optional prefix rule.
 */
#include "engine/expr/value_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "values/date.h"

namespace quorvel::expr {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Adds one unit in the last place of a string of decimal digits (no sign, no point).
void IncrementDigits(std::string& digits) {
  // The loop walks leftward: each 9 becomes 0 and carries, and the first other digit takes the
  // carry and stops. When every digit was 9 a 1 goes in front, so "99" becomes "100".
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
}

// The magnitude written with exactly `decimals` decimals, rounded half away from zero from
// its shortest exact decimal form.
std::string FixedMagnitude(double magnitude, int decimals) {
  char buffer[512];
  // std::to_chars in fixed format writes the shortest digits that read back as the same double, so
  // 2.675 comes out as "2.675" rather than a longer binary expansion, and below it rounds to
  // "2.68".
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::fixed);
  std::string text(buffer, written.ec == std::errc() ? written.ptr : buffer);
  const std::size_t point = text.find('.');
  std::string whole = text.substr(0, point);
  std::string fraction = point == std::string::npos ? std::string() : text.substr(point + 1);
  const auto places = static_cast<std::size_t>(decimals);
  bool roundUp = false;
  if (fraction.size() > places) {
    // The first dropped digit decides: 5 or more rounds up, which on a magnitude is half away from
    // zero.
    roundUp = fraction[places] >= '5';
    fraction.resize(places);
  } else {
    // Missing decimals are padded with zeros, so the fraction always has exactly `places` digits.
    fraction.append(places - fraction.size(), '0');
  }
  // Whole part and fraction are rounded as one digit run so a carry crosses the point: 9.96 with
  // one decimal gives "99", then "100", split as "10.0".
  std::string digits = whole + fraction;
  if (roundUp) IncrementDigits(digits);
  // A carry may lengthen the run by one digit; the whole part takes it, since the fraction length
  // is fixed.
  const std::size_t wholeLength = digits.size() - places;
  std::string out(digits, 0, wholeLength);
  if (places > 0) {
    out.push_back('.');
    out.append(digits, wholeLength, std::string::npos);
  }
  return out;
}

// True for texts of only zeros and points, such as "0.00"; it keeps a negative value that rounds
// to zero, like -0.001 with two decimals, from printing a minus sign.
bool AllZeros(const std::string& text) {
  for (const char c : text) {
    if (c != '0' && c != '.') return false;
  }
  return true;
}

}  // namespace

std::string FormatNumber(const Value& number, int width, int decimals) {
  // A width below 1 and negative decimals are raised to 1 and 0 rather than refused.
  if (width < 1) width = 1;
  if (decimals < 0) decimals = 0;
  std::string magnitude;
  bool negative = false;
  if (number.isInteger()) {
    const std::int64_t v = number.integer();
    // The magnitude is negated in unsigned arithmetic, so the smallest int64 still yields its
    // digits without overflow.
    magnitude = std::to_string(v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v));
    // Integers take the requested decimals as appended zeros: 7 with two decimals is "7.00".
    if (decimals > 0) {
      magnitude.push_back('.');
      magnitude.append(static_cast<std::size_t>(decimals), '0');
    }
    negative = v < 0;
  } else {
    const double v = number.number();
    if (!std::isfinite(v)) return std::string(static_cast<std::size_t>(width), '*');
    magnitude = FixedMagnitude(std::fabs(v), decimals);
    negative = v < 0 && !AllZeros(magnitude);
  }
  const auto w = static_cast<std::size_t>(width);
  const std::size_t length = magnitude.size() + (negative ? 1 : 0);
  // The sign counts toward the width: -5 with one decimal needs "-5.0", four characters, so width
  // 3 gives "***" and width 6 gives "  -5.0".
  if (length > w) return std::string(w, '*');
  std::string out(w - length, ' ');
  if (negative) out.push_back('-');
  out.append(magnitude);
  return out;
}

std::string FormatNumberZeros(const Value& number, int width, int decimals) {
  const std::string text = FormatNumber(number, width, decimals);
  // An asterisk result is returned unchanged.
  if (text.find('*') != std::string::npos) return text;
  std::size_t start = text.find_first_not_of(' ');
  const bool negative = text[start] == '-';
  if (negative) ++start;
  const std::size_t bodyLength = text.size() - start;
  std::string out;
  if (negative) out.push_back('-');
  // The zeros replace the leading blanks one for one and follow the minus sign, so "  -3.14"
  // becomes "-003.14" at the same width.
  out.append(text.size() - bodyLength - out.size(), '0');
  out.append(text, start, std::string::npos);
  return out;
}

Value NumberFromText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
  std::string number;
  // A leading plus sign is consumed but not copied, since std::from_chars does not accept it.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    if (text[i] == '-') number += '-';
    ++i;
  }
  std::size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) {
    number += text[i++];
    ++digits;
  }
  int decimals = 0;
  // A point counts only when a digit follows it: "12." reads as the integer 12, while ".5" reads
  // as 0.5.
  if (i + 1 < text.size() && text[i] == '.' && IsDigit(text[i + 1])) {
    number += text[i++];
    while (i < text.size() && IsDigit(text[i])) {
      number += text[i++];
      ++decimals;
    }
  }
  // Text with no digits, including a lone sign, gives integer 0.
  if (digits == 0 && decimals == 0) return Value::Integer(0);
  if (decimals == 0) {
    std::int64_t whole = 0;
    const auto parsed = std::from_chars(number.data(), number.data() + number.size(), whole);
    // A whole number too large for int64 fails here and falls through to the double parse.
    if (parsed.ec == std::errc()) return Value::Integer(whole);
  }
  double value = 0;
  std::from_chars(number.data(), number.data() + number.size(), value);
  return Value::Double(value, 0, decimals);
}

std::string DateToSortable(const Value& date) {
  if (date.julianDay() <= 0) return std::string(8, ' ');
  const CalendarDate d = DateFromJulianDay(date.julianDay());
  // The year is reduced modulo 10000 so a positive year keeps at most four digits.
  const int year = d.year % 10000;
  if (year >= 0 && d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= 31) {
    // Every key of a DTOS() tag is built here: the digits are written directly.
    std::string text(8, '0');
    // The year splits into its hundreds and its last two digits, and each of the four parts is
    // written as two digits, so month 3 becomes "03".
    const int parts[] = {year / 100, year % 100, d.month, d.day};
    for (std::size_t i = 0; i < 4; ++i) {
      text[2 * i] = static_cast<char>('0' + parts[i] / 10);
      text[2 * i + 1] = static_cast<char>('0' + parts[i] % 10);
    }
    return text;
  }
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", year, d.month, d.day);
  return buffer;
}

std::string DateToText(const Value& date) {
  if (date.julianDay() <= 0) return "  /  /  ";
  const CalendarDate d = DateFromJulianDay(date.julianDay());
  char buffer[32];
  // Only the last two digits of the year are written.
  std::snprintf(buffer, sizeof buffer, "%02d/%02d/%02d", d.month, d.day, d.year % 100);
  return buffer;
}

Value DateFromText(std::string_view text) {
  int parts[3] = {0, 0, 0};
  int found = 0;
  std::size_t i = 0;
  // Up to three digit runs are read, and any non-digit separates them, so slashes, dashes and
  // blanks serve alike.
  while (found < 3) {
    while (i < text.size() && !IsDigit(text[i])) ++i;
    if (i >= text.size()) break;
    int value = 0;
    int length = 0;
    while (i < text.size() && IsDigit(text[i])) {
      // Digits past the ninth are counted but not added, so an overlong run cannot overflow before
      // the length test refuses it.
      if (length < 9) value = value * 10 + (text[i] - '0');
      ++length;
      ++i;
    }
    if (length > 4) return Value::Date(0);
    parts[found++] = value;
  }
  if (found < 3) return Value::Date(0);
  int year = parts[2];
  // A year below 100 gets 1900 added, so 85 means 1985; the runs are taken as month, day, year.
  if (year < 100) year += 1900;
  return Value::Date(JulianDayFromDate(year, parts[0], parts[1]));
}

int CompareTexts(std::string_view left, std::string_view right, bool prefix) {
  // Only the left text is cut, and only to a shorter right text: "ABCD" against "AB" compares
  // equal, "AB" against "ABCD" does not, and an empty right text equals every left text.
  if (prefix && right.size() < left.size()) left = left.substr(0, right.size());
  const std::size_t common = left.size() < right.size() ? left.size() : right.size();
  for (std::size_t i = 0; i < common; ++i) {
    // Bytes compare unsigned, so bytes from 0x80 up sort after plain ASCII.
    const auto a = static_cast<unsigned char>(left[i]);
    const auto b = static_cast<unsigned char>(right[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  if (left.size() == right.size()) return 0;
  // When one text is the start of the other, the shorter sorts first.
  return left.size() < right.size() ? -1 : 1;
}

}  // namespace quorvel::expr
