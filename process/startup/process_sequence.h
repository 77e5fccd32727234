#pragma once
// The process from start to end: the start-up, the call of MAIN and the closing sequence,
// over the parts of the process they prepare, run and close.

#include <string>
#include <vector>

#include "runtime/call_stack.h"
#include "runtime/process_state.h"
#include "runtime/step_counter.h"

namespace quorvel::startup {

// The parts the start-up and the closing sequence act on, in the order they use them.
class ProcessParts {
 public:
  virtual ~ProcessParts() = default;
  virtual void PrepareConsole() = 0;
  virtual void InstallDefaultHandler() = 0;
  virtual void RegisterDrivers() = 0;
  // MAIN; it returns, or leaves with QuitUnwind when a quit request stops it.
  virtual void RunMain(const std::vector<std::string>& arguments) = 0;
  virtual void CloseAllWorkAreas() = 0;
  virtual void RemoveHandler() = 0;
  virtual void ReleaseConsole() = 0;
};

// The steps that installing the default error handler takes; the process's first keyboard
// check falls on the first of them.
inline constexpr unsigned kHandlerInstallSteps = 8;
// The call level of the installing code, as a cancel typed ahead shows it.
inline constexpr const char* kInstallLevel = "ERRORSYS";

// Runs the start-up, MAIN and the closing sequence; returns the exit status.
int RunStartUpAndClosing(ProcessParts& parts, ProcessState& state, CallStack& calls,
                         StepCounter& steps, const std::vector<std::string>& arguments);

}  // namespace quorvel::startup
