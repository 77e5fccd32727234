/*
 * Turns a value given to ChangeSetting into an on/off flag or a whole number, or nullopt when it
 * cannot be read, so that the caller keeps the old setting. Text is matched against uppercase
 * words by a prefix compare that uppercases only ASCII letters; numbers lose their fraction toward
 * zero and are clamped to the range of long.
 */
#include "engine/setting_values.h"

#include <cmath>
#include <limits>

namespace quorvel::engine {

namespace {

// True when text begins with word; word must be uppercase, so "on", "On" and "ONCE" all match
// "ON", and text shorter than word never matches.
bool StartsWithNoCase(const std::string& text, const char* word) {
  for (std::size_t i = 0; word[i] != 0; ++i) {
    if (i >= text.size()) return false;
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != word[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<bool> ReadOnOff(const Value& value) {
  if (value.isLogical()) return value.logical();
  if (!value.isText()) return std::nullopt;
  const std::string& t = value.text();
  if (t.size() >= 2 && StartsWithNoCase(t, "ON")) return true;
  if (t.size() >= 3 && StartsWithNoCase(t, "OFF")) return false;
  return std::nullopt;
}

std::optional<long> ReadWholeNumber(const Value& value) {
  if (!value.isNumber()) return std::nullopt;
  if (value.isInteger()) {
    const std::int64_t v = value.integer();
    // An integer beyond long's range clamps to the nearest limit instead of wrapping.
    if (v > std::numeric_limits<long>::max()) return std::numeric_limits<long>::max();
    if (v < std::numeric_limits<long>::min()) return std::numeric_limits<long>::min();
    return static_cast<long>(v);
  }
  // trunc drops the fraction toward zero: 3.9 gives 3 and -3.9 gives -3; infinities clamp to
  // long's limits, NaN is refused.
  const double d = std::trunc(value.number());
  if (std::isnan(d)) return std::nullopt;
  if (d >= static_cast<double>(std::numeric_limits<long>::max())) return std::numeric_limits<long>::max();
  if (d <= static_cast<double>(std::numeric_limits<long>::min())) return std::numeric_limits<long>::min();
  return static_cast<long>(d);
}

}  // namespace quorvel::engine
