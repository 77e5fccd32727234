#pragma once
// Raising run-time errors, as every failing operation sees it. ErrorSystem implements it with
// the default error handler; tests use a scripted double.

#include <string_view>

#include "errors/error_record.h"
#include "runtime/process_state.h"

namespace quorvel {

// What a raiser is told to do with its failed step.
enum class ErrorAnswer { Retry, Default, Stop };

class ErrorRaiser {
 public:
  virtual ~ErrorRaiser() = default;

  // Value raiser, subsystem "BASE": SEVERITY 2 and DESCRIPTION from GENCODE are filled in.
  virtual ErrorAnswer RaiseValue(ErrorRecord& error) = 0;
  // Value raiser for an argument error of a value operation: a substitute launch; the answer
  // is the failed operation's result (nil when a quit request is pending).
  virtual Value RaiseValueSubstitute(ErrorRecord& error) = 0;
  // Command raiser, subsystem "DBCMD".
  virtual ErrorAnswer RaiseCommand(ErrorRecord& error) = 0;
  // Driver raiser: SUBSYSTEM becomes the work area's driver name ("DBFCDX").
  virtual ErrorAnswer RaiseDriver(ErrorRecord& error, std::string_view driverName) = 0;
  // Ends the process at once (fault report, error output, console released, status 1).
  [[noreturn]] virtual void Unrecoverable(int code, std::string_view text) = 0;

  // A repeatable step keeps one record across its repetitions (raise the same object again
  // after a retry, so TRIES counts each launch). Stop means a quit request is pending: the
  // raiser gives its step up and unwinds.
  static void ThrowIfStop(ErrorAnswer answer) {
    if (answer == ErrorAnswer::Stop) throw QuitUnwind{};
  }
};

}  // namespace quorvel
