#pragma once
// Filling the error records that the table engine raises.

#include <string>

#include "errors/error_record.h"

namespace quorvel::engine {

struct Choices {
  bool retry = false;
  bool defaultAnswer = false;
};
inline constexpr Choices kQuitOnly{};
inline constexpr Choices kQuitDefault{false, true};
inline constexpr Choices kQuitRetry{true, false};
inline constexpr Choices kQuitRetryDefault{true, true};

// Sets every field a raiser passes; TRIES is kept, so that one record can be raised again
// after a retry and counts each launch.
void FillError(ErrorRecord& error, int genCode, int subCode, Choices choices, std::string fileName = {},
               int osCode = 0, std::string operation = {});

// The operating-system error of an open: 183 and 1314 as 5, and an existing file refused as
// access denied (5) as a sharing violation (32).
int OpenOsError(int osError);

}  // namespace quorvel::engine
