#include "errors/error_system.h"

#include <cstdio>
#include <cstdlib>

#include "errors/call_trace.h"
#include "errors/error_message.h"
#include "errors/fault_report.h"

namespace quorvel {

ErrorSystem::ErrorSystem(ProcessState& state, CallStack& calls, platform::FileSystem& files,
                         platform::System& system)
    : state_(state), calls_(calls), files_(files), system_(system) {}

void ErrorSystem::InstallDefaultHandler() {
  handler_ = [this](ErrorRecord& error) { return DefaultHandler(error); };
}

void ErrorSystem::InstallHandler(ErrorHandler handler) { handler_ = std::move(handler); }

void ErrorSystem::RemoveHandler() { handler_ = nullptr; }

// ---- Raisers ----------------------------------------------------------------------------

void ErrorSystem::Prepare(ErrorRecord& error, std::string_view subsystem) {
  error.severity = 2;
  error.subsystem = std::string(subsystem);
  error.description = ErrorDescription(error.genCode);
}

ErrorAnswer ErrorSystem::RaiseValue(ErrorRecord& error) {
  Prepare(error, "BASE");
  error.osCode = 0;
  return LaunchPlain(error);
}

Value ErrorSystem::RaiseValueSubstitute(ErrorRecord& error) {
  Prepare(error, "BASE");
  error.osCode = 0;
  return LaunchSubstitute(error);
}

ErrorAnswer ErrorSystem::RaiseCommand(ErrorRecord& error) {
  Prepare(error, "DBCMD");
  error.osCode = 0;
  return LaunchPlain(error);
}

ErrorAnswer ErrorSystem::RaiseDriver(ErrorRecord& error, std::string_view driverName) {
  Prepare(error, driverName);
  return LaunchPlain(error);
}

// ---- Launch -----------------------------------------------------------------------------

Value ErrorSystem::CallHandler(ErrorRecord& error) {
  if (handlerCalls_ >= kMaxHandlerCalls) {
    EndUnrecoverable(unrecoverable::kTooManyHandlerCalls, unrecoverable::kTooManyHandlerCallsText);
  }
  ++handlerCalls_;
  if (error.canRetry) ++error.tries;
  struct CallCount {
    int& calls;
    ~CallCount() { --calls; }
  } count{handlerCalls_};
  if (!handler_) return Value();
  return handler_(error);
}

ErrorAnswer ErrorSystem::LaunchPlain(ErrorRecord& error) {
  // While a quit request is pending no handler is asked: the step just gives up.
  if (state_.quitRequested()) return ErrorAnswer::Stop;
  const Value answer = CallHandler(error);
  if (state_.quitRequested()) return ErrorAnswer::Stop;
  if (answer.isLogical() && !error.canSubstitute) {
    if (answer.logical() && error.canRetry) return ErrorAnswer::Retry;
    if (!answer.logical() && error.canDefault) return ErrorAnswer::Default;
  }
  EndUnrecoverable(unrecoverable::kRecoveryFailure, unrecoverable::kRecoveryFailureText);
}

Value ErrorSystem::LaunchSubstitute(ErrorRecord& error) {
  if (state_.quitRequested()) return Value();
  Value answer = CallHandler(error);
  if (state_.quitRequested()) return Value();
  if (!error.canSubstitute) {
    EndUnrecoverable(unrecoverable::kRecoveryFailure, unrecoverable::kRecoveryFailureText);
  }
  return answer;
}

// ---- Default error handler ----------------------------------------------------------------

Value ErrorSystem::DefaultHandler(ErrorRecord& error) {
  if (error.genCode == gencode::kZeroDivisor && error.canSubstitute) return Value::Integer(0);
  if (error.genCode == gencode::kLockFailure && error.canRetry) return Value::Logical(true);
  if (error.genCode == gencode::kOpen && error.osCode == 32 && error.canDefault) {
    return Value::Logical(false);
  }
  if (error.genCode == gencode::kAppendLock && error.canDefault) return Value::Logical(false);

  const std::string message = ErrorMessage(error);
  const std::string systemPart = SystemPart(error);
  std::vector<std::string> choices{"Quit"};
  if (error.canRetry) choices.emplace_back("Retry");
  if (error.canDefault) choices.emplace_back("Default");
  // The levels of the failed operation, before the handler adds its own.
  const std::vector<CallLevel> levels = calls_.levels();

  const std::string boxText = systemPart.empty() ? message : message + ";" + systemPart;
  const int choice = AskUntilChosen(boxText, choices);
  // A cancel while the box waited: the cancel has written its lines and set the quit
  // request; the failed step gives up and nothing more is written.
  if (state_.quitRequested()) return Value();

  const std::string& chosen = choices[static_cast<std::size_t>(choice - 1)];
  if (chosen == "Retry") return Value::Logical(true);
  if (chosen == "Default") return Value::Logical(false);

  std::string out = "\r\n" + message;
  if (!systemPart.empty()) out += " " + systemPart;
  out += QuitTrace(levels);
  WriteErrorOutput(out);
  state_.SetExitStatus(1);
  state_.RequestQuit();
  return Value();
}

int ErrorSystem::AskUntilChosen(const std::string& boxText, const std::vector<std::string>& choices) {
  // Without a console nobody can answer: the error ends the run as "Quit" would.
  if (console_ == nullptr) return 1;
  TraceScope ownLevel(calls_, kHandlerLevelName);
  const int count = static_cast<int>(choices.size());
  for (;;) {
    const int choice = console_->ShowMessageBox(boxText, choices);
    if (state_.quitRequested()) return choice >= 1 && choice <= count ? choice : 1;
    if (choice >= 1 && choice <= count) return choice;
    // Esc (0): the same box again.
  }
}

// ---- Cancel and unrecoverable ends ----------------------------------------------------------

void ErrorSystem::Cancel() {
  WriteErrorOutput(CancelTrace(calls_.levels()));
  state_.SkipExitProcedures();
  state_.RequestQuit();
}

void ErrorSystem::Unrecoverable(int code, std::string_view text) { EndUnrecoverable(code, text); }

void ErrorSystem::EndUnrecoverable(int code, std::string_view text) {
  // A fault met while the process is already ending this way (above all memory still short
  // once the reserve is given back) ends it at once.
  if (ending_) EndAtOnce();
  ending_ = true;
  endingCode_ = code;
  endingText_ = text;

  // The error output first, built without allocating: the line, then the call levels.
  FixedText output;
  output << "\r\n";
  AppendUnrecoverableLine(output, code, text);
  output << "\r\n";
  WriteErrorOutput(output.view());
  lineWritten_ = true;
  const std::vector<CallLevel>& levels = calls_.levels();
  for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
    FixedText level;
    AppendUnrecoverableLevel(level, *it);
    level << "\n";
    WriteErrorOutput(level.view());
    ++levelsWritten_;
  }

  FaultReport report(files_, kFaultReportFileName);
  report.WriteLine("Application Internal Error - " + system_.ProgramPath());
  report.WriteLine(TerminatedAtLine(system_.Now()));
  FixedText line;
  AppendUnrecoverableLine(line, code, text);
  report.WriteLine(line.view());
  for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
    FixedText level;
    AppendUnrecoverableLevel(level, *it);
    report.WriteLine(level.view());
  }
  report.WriteLine(std::string(72, '-'));
  report.Close();

  if (console_ != nullptr) console_->ReleaseConsole();
  EndProcess();
}

void ErrorSystem::EndAtOnce() {
  // A fault in the end at once itself: nothing more can be done.
  if (endingAtOnce_) EndProcess();
  endingAtOnce_ = true;
  // What of the error output is not out yet, then the console given back; no report, which
  // would need memory.
  FixedText output;
  if (!lineWritten_) {
    output << "\r\n";
    AppendUnrecoverableLine(output, endingCode_, endingText_);
    output << "\r\n";
  }
  const std::vector<CallLevel>& levels = calls_.levels();
  for (std::size_t i = levelsWritten_; i < levels.size(); ++i) {
    AppendUnrecoverableLevel(output, levels[levels.size() - 1 - i]);
    output << "\n";
  }
  if (console_ != nullptr) {
    console_->EndAtOnce(output.view());
  } else {
    std::fwrite(output.view().data(), 1, output.view().size(), stderr);
  }
  EndProcess();
}

void ErrorSystem::EndProcess() {
  system_.EndProcess(1);
  std::abort();  // EndProcess does not return; should it ever, nothing else may run
}

void ErrorSystem::WriteErrorOutput(std::string_view text) {
  if (console_ != nullptr) {
    console_->WriteErrorOutput(text);
    return;
  }
  // No console (before it is prepared or after it is released): the standard error stream.
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace quorvel
