/*
 * Formats call levels for the quit, cancel and unrecoverable error outputs. The two trace builders
 * walk the levels in reverse, so the innermost comes first; the two Append functions write one
 * piece into a FixedText.
 */
#include "errors/call_trace.h"

namespace quorvel {

namespace {

std::string ModuleSuffix(const CallLevel& level) {
  return level.ownModule ? std::string(" in ") + kOwnModuleName : std::string();
}

}  // namespace

std::string QuitTrace(const std::vector<CallLevel>& levels) {
  std::string out;
  for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
    // Each level begins with CR LF, so the text opens with a line end and closes with two blanks.
    out += "\r\nCalled from " + it->name + "(" + std::to_string(it->line) + ")  ";
  }
  return out;
}

std::string CancelTrace(const std::vector<CallLevel>& levels) {
  std::string out = "\r\nCancelled at: ";
  for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
    out += it->name + " (" + std::to_string(it->line) + ")" + ModuleSuffix(*it) + "\r\n";
  }
  return out;
}

void AppendUnrecoverableLine(FixedText& out, int code, std::string_view text) {
  out << "Unrecoverable error " << code << ": " << text;
}

void AppendUnrecoverableLevel(FixedText& out, const CallLevel& level) {
  out << "Called from " << level.name << "(" << level.line << ")";
  if (level.ownModule) out << " in " << kOwnModuleName;
}

}  // namespace quorvel
