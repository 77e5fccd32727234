#pragma once
// The error raiser of the fuzz targets: every run-time error is answered "Default" when it
// allows that and "Quit" otherwise, as a user who never retries would; an unrecoverable end
// is thrown as UnrecoverableFault for the target to catch and check.

#include <string>

#include "errors/error_raiser.h"

namespace quorvel::fuzz {

struct UnrecoverableFault {
  int code = 0;
  std::string text;
};

class DefaultRaiser : public ErrorRaiser {
 public:
  ErrorAnswer RaiseValue(ErrorRecord& error) override { return Answer(error); }
  Value RaiseValueSubstitute(ErrorRecord& error) override;
  ErrorAnswer RaiseCommand(ErrorRecord& error) override { return Answer(error); }
  ErrorAnswer RaiseDriver(ErrorRecord& error, std::string_view) override { return Answer(error); }
  [[noreturn]] void Unrecoverable(int code, std::string_view text) override;

  int raised() const { return raised_; }

 private:
  ErrorAnswer Answer(const ErrorRecord& error);
  int raised_ = 0;
};

// Ends the process with a message on the error output: a target found a fault (libFuzzer
// then saves the input).
[[noreturn]] void Finding(const std::string& what);

// Index damage ends the process as 9201, 1010 or 2155; any other unrecoverable code is a
// finding.
void ExpectIndexFault(const UnrecoverableFault& fault);

}  // namespace quorvel::fuzz
