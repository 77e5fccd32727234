#pragma once
// A value as a console line shows it: a text unchanged, a number right-aligned in its width
// with its decimals, a date in the date format, a logical as ".T." or ".F.", nil as "NIL",
// any other kind as no text.

#include <string>

#include "runtime/settings.h"
#include "values/value.h"

namespace quorvel::console {

std::string ValueAsText(const Value& value, const Settings& settings);

// A date (Julian day number, 0 the empty date) in a format of "mm", "dd", "yy" and "yyyy"
// runs; the empty date shows blanks where the digits go.
std::string FormatDate(std::int32_t julianDay, const std::string& format);

}  // namespace quorvel::console
