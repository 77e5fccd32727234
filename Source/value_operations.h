#pragma once
// The value operations of the repair run as MAIN calls them: each runs under its trace name
// and reports a value of the wrong kind as an argument error for which a handler may supply
// the result.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error_raiser.h"
#include "runtime/call_stack.h"
#include "runtime/process_state.h"
#include "values/value.h"

namespace quorvel::run {

class ValueOperations {
 public:
  ValueOperations(ErrorRaiser& errors, CallStack& calls, const ProcessState& state)
      : errors_(errors), calls_(calls), state_(state) {}

  // "TRIM": the book name without trailing blanks; BASE/1100 when it is not text.
  Value TrimTrailingBlanks(const Value& name);
  // "STR", then "ALLTRIM": the counter's decimal digits.
  Value CounterText(std::int64_t counter);
  // The first text followed by the second; BASE/1209 "+" beyond the longest text. Runs within
  // the caller's level.
  Value Join(std::string_view first, std::string_view second);
  // "VAL", "STRZERO", "ALLTRIM" in turn: the Normalised DXCC value of a field text;
  // BASE/1098 from "VAL" when the value is not text.
  Value NormaliseDxcc(const Value& fieldText);

 private:
  // Raises an argument error for a substitute; returns the handler's value when it is of the
  // kind the operation gives, else the operation gives up (QuitUnwind).
  Value RaiseArgumentError(int genCode, int subCode, const char* operation,
                           std::vector<Value> args, ValueKind resultKind);

  ErrorRaiser& errors_;
  CallStack& calls_;
  const ProcessState& state_;
};

}  // namespace quorvel::run
