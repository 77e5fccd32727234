/*
 * Turns every raised error into a stop. Keep fills in the record's severity, subsystem and
 * description, saves the formatted message for lastMessage and answers Stop. RaiseValueSubstitute
 * throws QuitUnwind instead of returning a value.
 */
#include "tools/other-program/stopping_raiser.h"

#include <cstdio>
#include <cstdlib>

#include "errors/error_message.h"

namespace quorvel::other {

ErrorAnswer StoppingRaiser::Keep(ErrorRecord& error, std::string_view subsystem) {
  error.severity = 2;
  error.subsystem = std::string(subsystem);
  error.description = ErrorDescription(error.genCode);
  // Each raise overwrites the saved message, so only the latest error survives.
  lastMessage_ = ErrorMessage(error);
  const std::string system = SystemPart(error);
  if (!system.empty()) lastMessage_ += " " + system;
  return ErrorAnswer::Stop;
}

ErrorAnswer StoppingRaiser::RaiseValue(ErrorRecord& error) { return Keep(error, "BASE"); }

Value StoppingRaiser::RaiseValueSubstitute(ErrorRecord& error) {
  Keep(error, "BASE");
  throw QuitUnwind{};
}

ErrorAnswer StoppingRaiser::RaiseCommand(ErrorRecord& error) { return Keep(error, "DBCMD"); }

ErrorAnswer StoppingRaiser::RaiseDriver(ErrorRecord& error, std::string_view driverName) {
  return Keep(error, driverName);
}

void StoppingRaiser::Unrecoverable(int code, std::string_view text) {
  std::printf("failed: Unrecoverable error %d: %.*s\n", code, static_cast<int>(text.size()), text.data());
  std::fflush(stdout);
  system_.EndProcess(1);
  // Keeps the noreturn promise true should EndProcess return.
  std::_Exit(1);  // not reached
}

}  // namespace quorvel::other
