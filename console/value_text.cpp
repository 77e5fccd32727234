/*
 * Turns a value into the text a console line shows. Numbers are right-aligned in their own width,
 * or in a default width. When a number does not fit, it becomes a row of asterisks. Dates are
 * built from the date format, one letter run at a time, after converting the Julian day.
 * ValueAsText picks the formatter by the value's kind.
 */
#include "console/value_text.h"

#include <cmath>
#include <cstdio>

#include "values/date.h"

namespace quorvel::console {

namespace {

// Width of a number that carries none of its own: ten places before the point.
constexpr int kDefaultIntegerWidth = 10;

std::string FormatNumber(const Value& value) {
  const int decimals = value.isInteger() ? 0 : std::max(value.decimals(), 0);
  int width = value.width();
  // With no width of its own, a number gets ten places plus its decimals and the point, so 2
  // decimals give 10 + 3 = 13.
  if (width <= 0) width = kDefaultIntegerWidth + (decimals > 0 ? decimals + 1 : 0);

  char digits[400];
  int length = 0;
  if (value.isInteger()) {
    length = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(value.integer()));
  } else if (std::isfinite(value.number())) {
    length = std::snprintf(digits, sizeof digits, "%.*f", decimals, value.number());
  }
  // The number becomes asterisks as wide as its width when it is longer than that width, when the
  // conversion fails, or when it is not finite (length stays 0).
  if (length <= 0 || length > width || static_cast<std::size_t>(length) >= sizeof digits) {
    return std::string(static_cast<std::size_t>(width), '*');  // does not fit its width
  }
  return std::string(static_cast<std::size_t>(width - length), ' ') +
         std::string(digits, static_cast<std::size_t>(length));
}

void PutDigits(std::string& out, int number, std::size_t count, bool blank) {
  std::string text(count, ' ');
  if (!blank) {
    // Digits fill from the right, so 7 with a count of 2 gives "07". A number with more digits
    // than the count keeps only its low digits.
    for (std::size_t i = count; i-- > 0;) {
      text[i] = static_cast<char>('0' + number % 10);
      number /= 10;
    }
  }
  out += text;
}

}  // namespace

std::string FormatDate(std::int32_t julianDay, const std::string& format) {
  const CalendarDate date = DateFromJulianDay(julianDay);
  const bool blank = julianDay <= 0 || date.year == 0;
  std::string out;
  for (std::size_t i = 0; i < format.size();) {
    // OR-ing with 0x20 folds upper-case letters to lower case, so "MM" and "mm" match alike; a run
    // of one letter forms a single field.
    const char c = static_cast<char>(format[i] | 0x20);
    std::size_t run = 1;
    while (i + run < format.size() && static_cast<char>(format[i + run] | 0x20) == c) ++run;
    if (c == 'y') {
      PutDigits(out, run >= 4 ? date.year : date.year % 100, run >= 4 ? 4 : 2, blank);
    } else if (c == 'm') {
      PutDigits(out, date.month, 2, blank);
    } else if (c == 'd') {
      PutDigits(out, date.day, 2, blank);
    } else {
      out.append(format, i, run);
    }
    i += run;
  }
  return out;
}

std::string ValueAsText(const Value& value, const Settings& settings) {
  switch (value.kind()) {
    case ValueKind::Text: return value.text();
    case ValueKind::Number: return FormatNumber(value);
    case ValueKind::Date: return FormatDate(value.julianDay(), settings.dateFormat);
    case ValueKind::Logical: return value.logical() ? ".T." : ".F.";
    case ValueKind::Nil: return "NIL";
    case ValueKind::DateTime: return {};
  }
  return {};
}

}  // namespace quorvel::console
