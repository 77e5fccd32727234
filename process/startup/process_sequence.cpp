#include "process/startup/process_sequence.h"

namespace quorvel::startup {
namespace {

// Installing the handler: its first step may find a cancel typed ahead, and then the
// installing stops there and the handler stays uninstalled.
void InstallHandler(ProcessParts& parts, const ProcessState& state, CallStack& calls,
                    StepCounter& steps) {
  TraceScope level(calls, kInstallLevel);
  steps.Spend(1);
  if (state.quitRequested()) return;
  steps.Spend(kHandlerInstallSteps - 1);
  parts.InstallDefaultHandler();
}

void Close(ProcessParts& parts, ProcessState& state) {
  // The program has no exit procedures; their one run uses up the permission.
  if (state.exitProceduresAllowed()) state.SkipExitProcedures();
  // Cleared once, so that a failure while a table is closed is shown; a Quit during the
  // closing sets it again and it stays set.
  state.ClearQuitRequest();
  try {
    parts.CloseAllWorkAreas();
  } catch (const QuitUnwind&) {
    // The closing goes on with its next step.
  }
  parts.RemoveHandler();
  parts.ReleaseConsole();
}

}  // namespace

int RunStartUpAndClosing(ProcessParts& parts, ProcessState& state, CallStack& calls,
                         StepCounter& steps, const std::vector<std::string>& arguments) {
  parts.PrepareConsole();
  InstallHandler(parts, state, calls, steps);
  parts.RegisterDrivers();
  try {
    parts.RunMain(arguments);
  } catch (const QuitUnwind&) {
    // MAIN stopped on a quit request.
  }
  Close(parts, state);
  return state.exitStatus();
}

}  // namespace quorvel::startup
