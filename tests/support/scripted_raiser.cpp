/*
 * A test double for error raising that records each raised error, with the kind of call that
 * raised it, and answers from queues a test fills beforehand. Every Raise call sets the subsystem
 * and goes through Next, which consumes one queued answer. RaiseValueSubstitute also takes one
 * queued substitute value.
 */
#include "tests/support/scripted_raiser.h"

namespace quorvel::testing {

ErrorAnswer ScriptedRaiser::Next(ErrorRecord& error, const char* raiser) {
  error.severity = 2;
  error.description = ErrorDescription(error.genCode);
  // Tries counts only errors that allow a retry.
  if (error.canRetry) ++error.tries;
  raised_.push_back({error, raiser});
  if (onRaise) onRaise(error);
  if (!answers_.empty()) {
    const ErrorAnswer a = answers_.front();
    answers_.pop_front();
    return a;
  }
  // With no answer queued, an error that allows a default gets Default, and any other gets Stop.
  return error.canDefault ? ErrorAnswer::Default : ErrorAnswer::Stop;
}

ErrorAnswer ScriptedRaiser::RaiseValue(ErrorRecord& error) {
  error.subsystem = "BASE";
  return Next(error, "value");
}

Value ScriptedRaiser::RaiseValueSubstitute(ErrorRecord& error) {
  error.subsystem = "BASE";
  Next(error, "substitute");
  // With no queued substitute, unscripted_ is returned and the queue stays empty.
  if (substitutes_.empty()) return unscripted_;
  Value v = substitutes_.front();
  substitutes_.pop_front();
  return v;
}

ErrorAnswer ScriptedRaiser::RaiseCommand(ErrorRecord& error) {
  error.subsystem = "DBCMD";
  return Next(error, "command");
}

ErrorAnswer ScriptedRaiser::RaiseDriver(ErrorRecord& error, std::string_view driverName) {
  error.subsystem = std::string(driverName);
  return Next(error, "driver");
}

void ScriptedRaiser::Unrecoverable(int code, std::string_view text) {
  throw UnrecoverableEnd(code, std::string(text));
}

}  // namespace quorvel::testing
