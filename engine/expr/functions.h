#pragma once
// The functions an expression may call (besides IIF, DELETED and RECNO, which the compiler
// treats itself): their argument kinds, result kind and work.

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "values/value.h"

namespace quorvel::expr {

// What is known of a function's call before it is made, its arguments being of their kinds.
enum class CallBound {
  MayFail,               // some argument values make it fail
  NoLongerThanFirstArg,  // fails only on a text over the limit; its text is no longer than its first argument
  ShortText,             // cannot fail; a text of at most kShortResultLength characters
  NotText,               // cannot fail; gives no text
};

// The longest text of a ShortText function (dates written out).
inline constexpr std::size_t kShortResultLength = 31;

struct FunctionSpec {
  const char* name;
  int minArgs;
  int maxArgs;
  std::array<ValueKind, 3> argKinds;
  ValueKind result;
  int subCode;  // SUBCODE of an argument error
  // Computes the result from arguments of the kinds above: 0, or the general code of the
  // failure (an argument out of range, a text too long) that the caller reports.
  int (*apply)(std::span<const Value> args, Value& result);
  CallBound bound;
};

// The function of that name (upper case), or nullptr.
const FunctionSpec* FindFunction(std::string_view upperName);

}  // namespace quorvel::expr
