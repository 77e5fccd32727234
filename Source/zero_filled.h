#pragma once
// A number written in three places with leading zeros, as a DXCC entity number is stored.

#include <string>

#include "values/value.h"

namespace quorvel::run {

// Rounds to a whole number, halves away from zero, and writes 000 to 999, or a minus sign and
// two digits (-01 to -99); anything else, and a value that is not finite, gives "***".
// `number` must be a number.
std::string WriteZeroFilled(const Value& number);

}  // namespace quorvel::run
