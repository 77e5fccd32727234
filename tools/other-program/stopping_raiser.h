#pragma once
// The error raiser of quorvel-other: no box and no retry. Every run-time error stops the
// failing step (the engine unwinds with QuitUnwind) and its message is kept for the report.

#include <string>

#include "errors/error_raiser.h"
#include "platform/system.h"

namespace quorvel::other {

class StoppingRaiser : public ErrorRaiser {
 public:
  explicit StoppingRaiser(platform::System& system) : system_(system) {}

  ErrorAnswer RaiseValue(ErrorRecord& error) override;
  Value RaiseValueSubstitute(ErrorRecord& error) override;
  ErrorAnswer RaiseCommand(ErrorRecord& error) override;
  ErrorAnswer RaiseDriver(ErrorRecord& error, std::string_view driverName) override;
  // Prints "failed: Unrecoverable error CODE: TEXT" and ends the process with status 1.
  [[noreturn]] void Unrecoverable(int code, std::string_view text) override;

  // The message of the last error raised, with its system part; empty when none was.
  const std::string& lastMessage() const { return lastMessage_; }

 private:
  ErrorAnswer Keep(ErrorRecord& error, std::string_view subsystem);

  platform::System& system_;
  std::string lastMessage_;
};

}  // namespace quorvel::other
