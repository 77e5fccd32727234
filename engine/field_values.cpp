/*
 * Reads a field's value out of a record buffer by the field's type letter, and writes texts and
 * numbers back into "C", "N" and "F" fields. Local helpers decode each stored form: little-endian
 * signed integers of any width, blank-padded numeric text and eight-digit dates. FormatNumber
 * produces the text a numeric field stores. Both entry points check that the field lies inside the
 * record before touching its bytes.
 */
#include "engine/field_values.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/format/byte_codec.h"
#include "values/date.h"

namespace quorvel::engine {

namespace {

std::int64_t SignedLe(std::span<const std::uint8_t> b) {
  std::uint64_t v = 0;
  // Bytes are assembled least significant first; only the first eight are used.
  for (std::size_t i = 0; i < b.size() && i < 8; ++i) v |= static_cast<std::uint64_t>(b[i]) << (8 * i);
  const std::size_t bits = b.size() * 8;
  // With fewer than eight bytes, a set top bit is copied into every higher bit: bytes FE FF give
  // 0xFFFE, then -2. An empty span gives 0.
  if (bits > 0 && bits < 64 && (v >> (bits - 1)) != 0) v |= ~std::uint64_t{0} << bits;  // sign-extend
  return static_cast<std::int64_t>(v);
}

Value ScaledInteger(std::int64_t v, const Field& f) {
  // A field with decimals holds a scaled whole number: 12345 with two decimals reads as 123.45.
  if (f.decimals == 0) return Value::Integer(v, 0, 0);
  return Value::Double(static_cast<double>(v) / std::pow(10.0, f.decimals), 0, f.decimals);
}

Value NumberFromText(std::span<const std::uint8_t> b, const Field& f) {
  const int width = f.length;
  const int decimals = f.decimals;
  std::string text(b.begin(), b.end());
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  // Only blanks are skipped; the number ends at the first character that is neither a digit nor
  // the first point.
  std::size_t end = i;
  if (end < text.size() && (text[end] == '-' || text[end] == '+')) ++end;
  bool fraction = false;
  while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || (text[end] == '.' && !fraction))) {
    if (text[end] == '.') fraction = true;
    ++end;
  }
  std::string number = text.substr(i, end - i);
  if (!number.empty() && number[0] == '+') number.erase(0, 1);
  // Without a point, in a field without decimals, the text is read as an integer and a blank field
  // gives 0. Text too large for int64 and a lone sign fall through to the double parse; for a lone
  // sign that parse leaves 0.
  if (!fraction && decimals == 0) {
    std::int64_t v = 0;
    const auto r = std::from_chars(number.data(), number.data() + number.size(), v);
    if (r.ec == std::errc() || number.empty()) return Value::Integer(r.ec == std::errc() ? v : 0, width, 0);
  }
  double d = 0.0;
  std::from_chars(number.data(), number.data() + number.size(), d);
  return Value::Double(d, width, decimals);
}

Value DateFromText(std::span<const std::uint8_t> b) {
  int parts[3] = {0, 0, 0};
  const std::size_t widths[3] = {4, 2, 2};
  std::size_t at = 0;
  for (int p = 0; p < 3; ++p) {
    for (std::size_t k = 0; k < widths[p]; ++k, ++at) {
      // Four year digits, then two month and two day digits; any non-digit, such as the blanks of
      // an empty date, gives the empty date.
      const std::uint8_t c = b[at];
      if (c < '0' || c > '9') return Value::Date(0);
      parts[p] = parts[p] * 10 + (c - '0');
    }
  }
  return Value::Date(JulianDayFromDate(parts[0], parts[1], parts[2]));
}

std::string FormatNumber(const Value& v, int decimals) {
  char buffer[400];
  int n = 0;
  // Integers without decimals are written exactly; everything else goes through "%.*f" with the
  // field's decimals.
  if (v.isInteger() && decimals == 0) {
    n = std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(v.integer()));
  } else {
    const double d = v.number();
    // An empty result covers infinities, NaN and text too long for the buffer; StoreFieldValue
    // reports it as too wide.
    if (!std::isfinite(d)) return std::string();
    n = std::snprintf(buffer, sizeof buffer, "%.*f", decimals, d);
  }
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof buffer) return std::string();
  return std::string(buffer, static_cast<std::size_t>(n));
}

}  // namespace

void PutDateTime(std::span<std::uint8_t> bytes, std::int32_t julianDay, std::int32_t millis) {
  // Julian day in bytes 0 to 3 and milliseconds in bytes 4 to 7, both little-endian; the span must
  // hold eight bytes.
  format::PutLe32(bytes, 0, static_cast<std::uint32_t>(julianDay));
  format::PutLe32(bytes, 4, static_cast<std::uint32_t>(millis));
}

Value ReadFieldValue(const Field& f, std::span<const std::uint8_t> record) {
  // A field reaching past the record gives the nil value.
  if (std::size_t{f.offset} + f.length > record.size()) return Value();
  const std::span<const std::uint8_t> b = record.subspan(f.offset, f.length);
  if (f.type == 'C') return Value::Text(b);  // the common kind, ahead of the others
  switch (f.type) {
    case 'L':
      // Only T, t, Y and y read as true; any other byte, a blank included, is false.
      return Value::Logical(!b.empty() && (b[0] == 'T' || b[0] == 't' || b[0] == 'Y' || b[0] == 'y'));
    case 'D':
      // Eight-byte dates are stored as digits; other widths hold a little-endian Julian day.
      if (f.length == 8) return DateFromText(b);
      return Value::Date(static_cast<std::int32_t>(SignedLe(b)));
    case 'N':
    case 'F':
      return NumberFromText(b, f);
    case 'I':
    case '2':
    case '4':
    case 'Y':
    case '+':
    case '^':
      return ScaledInteger(SignedLe(b), f);
    case 'B':
    case '8':
      // The eight bytes are the double's bit pattern.
      return Value::Double(std::bit_cast<double>(format::GetLe64(b, 0)), 0, f.decimals);
    case 'T':
      // A four-byte "T" field holds only milliseconds, read with day 0; other widths fall through
      // to the day-and-milliseconds form.
      if (f.length == 4) return Value::DateTime(0, static_cast<std::int32_t>(format::GetLe32(b, 0)));
      [[fallthrough]];
    case '@':
    case '=':
      return Value::DateTime(static_cast<std::int32_t>(format::GetLe32(b, 0)),
                             static_cast<std::int32_t>(format::GetLe32(b, 4)));
    case 'V':
    case 'Q':
    case 0x1A:
    case 0x1B:
      // Variable-length and Unicode kinds: the stored bytes as they are.
      return Value::Text(b);
    default:
      // Memo kinds: their content lies in the memo file, which the engine does not read.
      return Value();
  }
}

StoreResult StoreFieldValue(const Field& f, const Value& value, std::span<std::uint8_t> record) {
  if (std::size_t{f.offset} + f.length > record.size()) return StoreResult::TypeRefused;
  const std::span<std::uint8_t> b = record.subspan(f.offset, f.length);
  if (f.type == 'C') {
    // A "C" field takes only texts: longer ones are cut to the width, shorter ones padded with
    // blanks.
    if (!value.isText()) return StoreResult::TypeRefused;
    const std::string& t = value.text();
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = i < t.size() ? static_cast<std::uint8_t>(t[i]) : ' ';
    return StoreResult::Stored;
  }
  if (f.type == 'N' || f.type == 'F') {
    if (!value.isNumber()) return StoreResult::TypeRefused;
    const std::string text = FormatNumber(value, f.decimals);
    // Both failures are found before any byte is written, so the record stays as it was. For width
    // 6 and two decimals, 3.14159 is stored as "  3.14", while -1234.5 needs eight characters and
    // is too wide.
    if (text.empty() || text.size() > b.size()) return StoreResult::TooWide;
    const std::size_t pad = b.size() - text.size();
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = i < pad ? ' ' : static_cast<std::uint8_t>(text[i - pad]);
    return StoreResult::Stored;
  }
  return StoreResult::TypeRefused;
}

}  // namespace quorvel::engine
