#pragma once
// The one value type shared by field reads and assignments, key expressions, the value
// operations of the repair run and console lines.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace quorvel {

enum class ValueKind { Nil, Text, Number, Date, DateTime, Logical };

class Value {
 public:
  Value() = default;  // nil

  // Bytes with an explicit length; any byte, NUL included, may occur.
  static Value Text(std::string bytes);
  static Value Text(std::string_view bytes);
  static Value Text(const char* bytes) { return Text(std::string_view(bytes)); }
  // Bytes as they lie in a file (a record's field, say), as a text.
  static Value Text(std::span<const std::uint8_t> bytes);
  // A whole number. width 0 means "no width of its own" (the default width of the
  // value's kind applies where one is needed).
  static Value Integer(std::int64_t value, int width = 0, int decimals = 0);
  // A double-precision number, with the width and decimals a numeric field gives it.
  static Value Double(double value, int width = 0, int decimals = 0);
  // A date as its Julian day number; 0 is the empty date.
  static Value Date(std::int32_t julianDay);
  // A date and time: Julian day number and milliseconds since midnight.
  static Value DateTime(std::int32_t julianDay, std::int32_t millis);
  static Value Logical(bool value);

  ValueKind kind() const { return kind_; }
  bool isNil() const { return kind_ == ValueKind::Nil; }
  bool isText() const { return kind_ == ValueKind::Text; }
  bool isNumber() const { return kind_ == ValueKind::Number; }
  bool isDate() const { return kind_ == ValueKind::Date; }
  bool isDateTime() const { return kind_ == ValueKind::DateTime; }
  bool isLogical() const { return kind_ == ValueKind::Logical; }

  // Text bytes; empty for any other kind.
  const std::string& text() const { return text_; }
  // Numbers: whether the value is held as a 64-bit integer or as a double.
  bool isInteger() const { return kind_ == ValueKind::Number && integral_; }
  std::int64_t integer() const { return integer_; }
  // The number as a double (an integer converted).
  double number() const { return integral_ ? static_cast<double>(integer_) : double_; }
  int width() const { return width_; }
  int decimals() const { return decimals_; }
  std::int32_t julianDay() const { return julian_; }
  std::int32_t millis() const { return millis_; }
  bool logical() const { return logical_; }

  bool operator==(const Value& other) const;

 private:
  ValueKind kind_ = ValueKind::Nil;
  std::string text_;
  bool integral_ = false;
  std::int64_t integer_ = 0;
  double double_ = 0.0;
  int width_ = 0;
  int decimals_ = 0;
  std::int32_t julian_ = 0;
  std::int32_t millis_ = 0;
  bool logical_ = false;
};

}  // namespace quorvel
