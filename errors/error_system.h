#pragma once
// Raising run-time errors and the default error handler; the cancel by key and the
// unrecoverable end of the process.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error_console.h"
#include "errors/error_raiser.h"
#include "errors/error_record.h"
#include "platform/file_system.h"
#include "platform/system.h"
#include "runtime/call_stack.h"
#include "runtime/process_state.h"

namespace quorvel {

// An error handler: given the record, returns true (retry), false (default), the substitute
// value of a substitute launch, or nil.
using ErrorHandler = std::function<Value(ErrorRecord&)>;

// Codes and texts of the unrecoverable errors that the launch itself raises.
namespace unrecoverable {
inline constexpr int kRecoveryFailure = 9001;
inline constexpr const char* kRecoveryFailureText = "Error recovery failure";
inline constexpr int kTooManyHandlerCalls = 9003;
inline constexpr const char* kTooManyHandlerCallsText = "Too many recursive error handler calls";
}  // namespace unrecoverable

class ErrorSystem : public ErrorRaiser {
 public:
  static constexpr int kMaxHandlerCalls = 8;
  // The call level the default handler shows while its message box waits.
  static constexpr const char* kHandlerLevelName = "ERRORSYS";

  ErrorSystem(ProcessState& state, CallStack& calls, platform::FileSystem& files,
              platform::System& system);

  // Wired at start-up, once the console is prepared; nullptr before and after.
  void SetConsole(ErrorConsole* console) { console_ = console; }
  // Installs the default error handler, or another one; removes the handler.
  void InstallDefaultHandler();
  void InstallHandler(ErrorHandler handler);
  void RemoveHandler();
  bool handlerInstalled() const { return static_cast<bool>(handler_); }
  // Handler calls under way, 0 to 8.
  int handlerCalls() const { return handlerCalls_; }

  ErrorAnswer RaiseValue(ErrorRecord& error) override;
  Value RaiseValueSubstitute(ErrorRecord& error) override;
  ErrorAnswer RaiseCommand(ErrorRecord& error) override;
  ErrorAnswer RaiseDriver(ErrorRecord& error, std::string_view driverName) override;
  [[noreturn]] void Unrecoverable(int code, std::string_view text) override;

  // Cancel by key (Ctrl+Break or Alt+C found by a key reading while cancel keys is on).
  void Cancel();

  // The default error handler itself.
  Value DefaultHandler(ErrorRecord& error);

 private:
  static void Prepare(ErrorRecord& error, std::string_view subsystem);
  ErrorAnswer LaunchPlain(ErrorRecord& error);
  Value LaunchSubstitute(ErrorRecord& error);
  Value CallHandler(ErrorRecord& error);
  int AskUntilChosen(const std::string& boxText, const std::vector<std::string>& choices);
  void WriteErrorOutput(std::string_view text);
  [[noreturn]] void EndUnrecoverable(int code, std::string_view text);
  // The unrecoverable end when a fault comes while it is under way: allocates nothing.
  [[noreturn]] void EndAtOnce();
  [[noreturn]] void EndProcess();

  ProcessState& state_;
  CallStack& calls_;
  platform::FileSystem& files_;
  platform::System& system_;
  ErrorConsole* console_ = nullptr;
  ErrorHandler handler_;
  int handlerCalls_ = 0;
  // The unrecoverable end under way: its error, and how much of its error output is out.
  bool ending_ = false;
  bool endingAtOnce_ = false;
  int endingCode_ = 0;
  std::string_view endingText_;
  bool lineWritten_ = false;
  std::size_t levelsWritten_ = 0;
};

}  // namespace quorvel
