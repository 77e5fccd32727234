#pragma once
// An error raiser for tests: records every error raised and answers from a script.

#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "errors/error_raiser.h"

namespace quorvel::testing {

// Thrown by ScriptedRaiser::Unrecoverable in place of ending the process.
struct UnrecoverableEnd : std::runtime_error {
  UnrecoverableEnd(int c, std::string t) : std::runtime_error(t), code(c), text(std::move(t)) {}
  int code;
  std::string text;
};

class ScriptedRaiser : public ErrorRaiser {
 public:
  struct Raised {
    ErrorRecord record;  // as launched (SEVERITY, SUBSYSTEM and DESCRIPTION filled in)
    std::string raiser;  // "value", "substitute", "command" or "driver"
  };

  // Answers given in order; when the script is empty the answer is Default when the record
  // allows it, otherwise Stop (as "Quit" would give).
  void Answer(ErrorAnswer answer) { answers_.push_back(answer); }
  void AnswerSubstitute(Value value) { substitutes_.push_back(std::move(value)); }
  // The substitute once the scripted ones are used up (nil unless set), such as the default
  // handler's 0 for a zero divisor.
  void SubstituteWhenUnscripted(Value value) { unscripted_ = std::move(value); }

  ErrorAnswer RaiseValue(ErrorRecord& error) override;
  Value RaiseValueSubstitute(ErrorRecord& error) override;
  ErrorAnswer RaiseCommand(ErrorRecord& error) override;
  ErrorAnswer RaiseDriver(ErrorRecord& error, std::string_view driverName) override;
  [[noreturn]] void Unrecoverable(int code, std::string_view text) override;

  // Runs at every raise, after the record is filled in (a test can set a quit request here, as
  // "Quit" in the box would).
  std::function<void(const ErrorRecord&)> onRaise;

  const std::vector<Raised>& raised() const { return raised_; }
  void Clear() { raised_.clear(); }

 private:
  ErrorAnswer Next(ErrorRecord& error, const char* raiser);
  std::deque<ErrorAnswer> answers_;
  std::deque<Value> substitutes_;
  Value unscripted_;
  std::vector<Raised> raised_;
};

}  // namespace quorvel::testing
