/*
 * Builds Values through named factories, each starting from the nil default and setting only its
 * kind and the fields that kind reads. Equality checks the kind first, so values of different
 * kinds are never equal.
 */
#include "values/value.h"

#include <cstring>
#include <utility>

namespace quorvel {

Value Value::Text(std::string bytes) {
  Value v;
  v.kind_ = ValueKind::Text;
  v.text_ = std::move(bytes);
  return v;
}

Value Value::Text(std::string_view bytes) {
  Value v;
  v.kind_ = ValueKind::Text;
  v.text_.assign(bytes);
  return v;
}

Value Value::Text(std::span<const std::uint8_t> bytes) {
  Value v;
  v.kind_ = ValueKind::Text;
  v.text_.resize(bytes.size());
  // Skipped on an empty span, whose data() may be null, since memcpy with a null pointer is
  // undefined even for zero bytes.
  if (!bytes.empty()) std::memcpy(v.text_.data(), bytes.data(), bytes.size());
  return v;
}

Value Value::Integer(std::int64_t value, int width, int decimals) {
  Value v;
  v.kind_ = ValueKind::Number;
  v.integral_ = true;
  v.integer_ = value;
  v.width_ = width;
  v.decimals_ = decimals;
  return v;
}

Value Value::Double(double value, int width, int decimals) {
  Value v;
  v.kind_ = ValueKind::Number;
  v.integral_ = false;
  v.double_ = value;
  v.width_ = width;
  v.decimals_ = decimals;
  return v;
}

Value Value::Date(std::int32_t julianDay) {
  Value v;
  v.kind_ = ValueKind::Date;
  v.julian_ = julianDay;
  return v;
}

Value Value::DateTime(std::int32_t julianDay, std::int32_t millis) {
  Value v;
  v.kind_ = ValueKind::DateTime;
  v.julian_ = julianDay;
  v.millis_ = millis;
  return v;
}

Value Value::Logical(bool value) {
  Value v;
  v.kind_ = ValueKind::Logical;
  v.logical_ = value;
  return v;
}

bool Value::operator==(const Value& o) const {
  if (kind_ != o.kind_) return false;
  switch (kind_) {
    case ValueKind::Nil: return true;
    case ValueKind::Text: return text_ == o.text_;
    case ValueKind::Number:
      // Two integers compare exactly. If either side is a double, both go through number(), so
      // Integer(3) equals Double(3.0), and width and decimals never take part.
      if (integral_ && o.integral_) return integer_ == o.integer_;
      return number() == o.number();
    case ValueKind::Date: return julian_ == o.julian_;
    case ValueKind::DateTime: return julian_ == o.julian_ && millis_ == o.millis_;
    case ValueKind::Logical: return logical_ == o.logical_;
  }
  // Reached only for a kind outside the enumerators, since every case above returns.
  return false;
}

}  // namespace quorvel
