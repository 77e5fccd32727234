#pragma once
// Field values in the record buffer: reading a field's value by its type letter, and storing a
// value into a field.

#include <cstdint>
#include <span>

#include "engine/work_area.h"
#include "values/value.h"

namespace quorvel::engine {

// The field's value from the record's bytes.
Value ReadFieldValue(const Field& field, std::span<const std::uint8_t> record);

enum class StoreResult { Stored, TypeRefused, TooWide };

// Stores a text into a "C" field (cut or blank-padded to the width) or a number into an "N" or
// "F" field (right-aligned with the field's decimals). Any other value or field kind is
// refused; a number that needs more than the width is too wide. A refused value leaves the
// bytes as they were.
StoreResult StoreFieldValue(const Field& field, const Value& value, std::span<std::uint8_t> record);

// The date-and-time form of "T" (8 bytes), "@" and "=" fields: Julian day and milliseconds.
void PutDateTime(std::span<std::uint8_t> bytes, std::int32_t julianDay, std::int32_t millis);

}  // namespace quorvel::engine
