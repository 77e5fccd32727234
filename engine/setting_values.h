#pragma once
// How ChangeSetting reads a new value: on/off settings and number settings.

#include <optional>

#include "values/value.h"

namespace quorvel::engine {

// A logical value as it is; a text of two or more characters beginning with "ON" (any case)
// is on, one of three or more beginning with "OFF" is off; anything else leaves the setting.
std::optional<bool> ReadOnOff(const Value& value);

// A number with its fraction dropped; anything else leaves the setting.
std::optional<long> ReadWholeNumber(const Value& value);

}  // namespace quorvel::engine
