#pragma once
// The number a text begins with, as the entity-number repair reads a DXCC field.

#include <string_view>

#include "values/value.h"

namespace quorvel::run {

// Skips leading blanks, TABs, LFs and CRs, takes one sign, then decimal digits with at most one
// point; the first other byte ends the reading. No digits give the whole number 0. The result
// is a double when the digits pass the 64-bit integer range or when the text holds a point
// anywhere (even after the number); otherwise it is a whole number.
Value ReadLeadingNumber(std::string_view text);

}  // namespace quorvel::run
