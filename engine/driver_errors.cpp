/*
 * Copies a raiser's codes, choices, file name, OS code and operation into an error record, and
 * turns an open's operating-system error into the code reported for it.
 */
#include "engine/driver_errors.h"

#include "platform/os_error.h"

namespace quorvel::engine {

void FillError(ErrorRecord& error, int genCode, int subCode, Choices choices, std::string fileName, int osCode,
               std::string operation) {
  error.genCode = genCode;
  error.subCode = subCode;
  error.fileName = std::move(fileName);
  error.osCode = osCode;
  error.operation = std::move(operation);
  error.canRetry = choices.retry;
  error.canDefault = choices.defaultAnswer;
  // Substitution is never offered by this fill, whatever choices the raiser passes.
  error.canSubstitute = false;
}

int OpenOsError(int osError) {
  const int reported = platform::ReportedOsError(osError);
  return reported == platform::kErrorAccessDenied ? platform::kErrorSharingViolation : reported;
}

}  // namespace quorvel::engine
