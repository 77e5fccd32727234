#pragma once
// Call levels as the error output writes them: after "Quit", after a cancel and after an
// unrecoverable error. Each takes the levels outermost first (as CallStack keeps them) and
// writes them innermost first.

#include <string>
#include <string_view>
#include <vector>

#include "errors/fixed_text.h"
#include "runtime/call_stack.h"

namespace quorvel {

// For each level: CR LF, "Called from NAME(LINE)" and two blanks; no line end after the last.
std::string QuitTrace(const std::vector<CallLevel>& levels);

// "Cancelled at: " after a line end, then per level NAME " (" LINE ")" [" in " module], CR LF.
std::string CancelTrace(const std::vector<CallLevel>& levels);

// The unrecoverable error's line: "Unrecoverable error CODE: TEXT", with no line end.
void AppendUnrecoverableLine(FixedText& out, int code, std::string_view text);

// "Called from NAME(LINE)" [" in " module] for one level, with no line end.
void AppendUnrecoverableLevel(FixedText& out, const CallLevel& level);

}  // namespace quorvel
