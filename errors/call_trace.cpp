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

std::string UnrecoverableLevel(const CallLevel& level) {
  return "Called from " + level.name + "(" + std::to_string(level.line) + ")" + ModuleSuffix(level);
}

}  // namespace quorvel
