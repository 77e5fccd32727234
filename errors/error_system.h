#pragma once
// Raising run-time errors and the default error handler; the cancel by key and the
// unrecoverable end of the process.

#include <string>
#include <string_view>

#include "errors/error_console.h"
#include "errors/error_raiser.h"
#include "errors/error_record.h"
#include "platform/file_system.h"
#include "platform/system.h"
#include "process/call_stack.h"
#include "process/process_state.h"

namespace quorvel {

class ErrorSystem : public ErrorRaiser {
 public:
  ErrorSystem(ProcessState& state, CallStack& calls, platform::FileSystem& files,
              platform::System& system);

  // Wired at start-up, once the console is prepared.
  void SetConsole(ErrorConsole* console) { console_ = console; }
  // Installs or removes the default error handler.
  void InstallDefaultHandler();
  void RemoveHandler();
  bool handlerInstalled() const;

  ErrorAnswer RaiseValue(ErrorRecord& error) override;
  Value RaiseValueSubstitute(ErrorRecord& error) override;
  ErrorAnswer RaiseCommand(ErrorRecord& error) override;
  ErrorAnswer RaiseDriver(ErrorRecord& error, std::string_view driverName) override;
  [[noreturn]] void Unrecoverable(int code, std::string_view text) override;

  // Cancel by key (Ctrl+Break or Alt+C found by a key reading).
  void Cancel();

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
