/*
 * Wraps the text rules as traced value operations. Argument errors go to the error raiser, which
 * may supply a substitute result. A substitute is kept only when no quit is pending and its kind
 * matches what the operation gives. Otherwise the operation ends the run with QuitUnwind.
 */
#include "Source/value_operations.h"

#include <utility>

#include "Source/leading_number.h"
#include "Source/text_rules.h"
#include "Source/zero_filled.h"
#include "errors/error_record.h"

namespace quorvel::run {

Value ValueOperations::RaiseArgumentError(int genCode, int subCode, const char* operation,
                                          std::vector<Value> args, ValueKind resultKind) {
  ErrorRecord error;
  error.genCode = genCode;
  error.subCode = subCode;
  error.operation = operation;
  error.canSubstitute = true;
  error.args = std::move(args);
  Value substitute = errors_.RaiseValueSubstitute(error);
  // Retry is not offered (canSubstitute only), so the handler's answer is either a usable value or
  // the end of the run.
  if (state_.quitRequested() || substitute.kind() != resultKind) throw QuitUnwind{};
  return substitute;
}

Value ValueOperations::TrimTrailingBlanks(const Value& name) {
  TraceScope trace(calls_, "TRIM");
  if (!name.isText()) {
    return RaiseArgumentError(gencode::kArgument, 1100, "TRIM", {name}, ValueKind::Text);
  }
  return Value::Text(run::TrimTrailingBlanks(name.text()));
}

Value ValueOperations::CounterText(std::int64_t counter) {
  std::string written;
  {
    TraceScope trace(calls_, "STR");
    written = WriteAtDefaultWidth(counter);
  }
  TraceScope trace(calls_, "ALLTRIM");
  return Value::Text(StripSurroundingBlanks(written));
}

Value ValueOperations::Join(std::string_view first, std::string_view second) {
  // Join opens no trace level of its own, so an overflow error is reported within the caller's
  // level.
  if (!JoinFits(first.size(), second.size())) {
    return RaiseArgumentError(gencode::kStringOverflow, 1209, "+",
                              {Value::Text(first), Value::Text(second)}, ValueKind::Text);
  }
  std::string joined;
  joined.reserve(first.size() + second.size());
  joined.append(first).append(second);
  return Value::Text(std::move(joined));
}

Value ValueOperations::NormaliseDxcc(const Value& fieldText) {
  Value number;
  {
    TraceScope trace(calls_, "VAL");
    // A non-text field needs a Number substitute, which then goes on to STRZERO like a value read
    // by VAL.
    number = fieldText.isText()
                 ? ReadLeadingNumber(fieldText.text())
                 : RaiseArgumentError(gencode::kArgument, 1098, "VAL", {fieldText},
                                      ValueKind::Number);
  }
  std::string written;
  {
    TraceScope trace(calls_, "STRZERO");
    // A value outside the three-place range is written as "***" and stored as such.
    written = WriteZeroFilled(number);
  }
  TraceScope trace(calls_, "ALLTRIM");
  return Value::Text(StripSurroundingBlanks(written));
}

}  // namespace quorvel::run
