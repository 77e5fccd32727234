#pragma once
// Raising run-time errors and the default error handler; the cancel by key and the
// unrecoverable end of the process.

#include <string>
#include <string_view>

#include "errors/error_console.h"
#include "errors/error_record.h"
#include "platform/file_system.h"
#include "platform/system.h"
#include "process/call_stack.h"
#include "process/process_state.h"

namespace quorvel {

// What a raiser is told to do with its failed step.
enum class ErrorAnswer { Retry, Default, Stop };

class ErrorSystem {
 public:
  ErrorSystem(ProcessState& state, CallStack& calls, platform::FileSystem& files,
              platform::System& system);

  // Wired at start-up, once the console is prepared.
  void SetConsole(ErrorConsole* console) { console_ = console; }
  // Installs or removes the default error handler.
  void InstallDefaultHandler();
  void RemoveHandler();
  bool handlerInstalled() const;

  // Value raiser, subsystem "BASE". Fills SEVERITY 2 and DESCRIPTION from GENCODE.
  ErrorAnswer RaiseValue(ErrorRecord& error);
  // Value raiser for an argument error of a value operation: a substitute launch.
  Value RaiseValueSubstitute(ErrorRecord& error);
  // Command raiser, subsystem "DBCMD".
  ErrorAnswer RaiseCommand(ErrorRecord& error);
  // Driver raiser: SUBSYSTEM becomes the work area's driver name ("DBFCDX").
  ErrorAnswer RaiseDriver(ErrorRecord& error, std::string_view driverName);

  // A repeatable step keeps one record across its repetitions: raise it again after a retry
  // with the same object, so TRIES counts each launch.
  //
  // Stop: a quit request is pending; the raiser gives its step up and the caller throws
  // QuitUnwind (ThrowIfStop does it).
  static void ThrowIfStop(ErrorAnswer answer) {
    if (answer == ErrorAnswer::Stop) throw QuitUnwind{};
  }

  // Cancel by key (Ctrl+Break or Alt+C found by a key reading).
  void Cancel();

  // Ends the process at once: fault report, error output, console released, status 1.
  [[noreturn]] void Unrecoverable(int code, std::string_view text);

 private:
  ProcessState& state_;
  CallStack& calls_;
  platform::FileSystem& files_;
  platform::System& system_;
  ErrorConsole* console_ = nullptr;
  bool handlerInstalled_ = false;
  int handlerCalls_ = 0;
};

}  // namespace quorvel
