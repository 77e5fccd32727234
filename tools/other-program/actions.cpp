/*
 * Parses quorvel-other's argument list into a Command. The first word names the table, and the
 * rest are actions read left to right, each consuming its own operands. Any unknown word, missing
 * operand or bad record number rejects the whole line, which main answers with kUsage.
 */
#include "tools/other-program/actions.h"

#include <charconv>

namespace quorvel::other {

const char* const kUsage =
    "usage: quorvel-other TABLE [ACTION ...]\n"
    "\n"
    "Opens TABLE as the logging application does (shared, read-write, production index\n"
    "on, first tag controlling, deleted records hidden), does the actions in order, prints\n"
    "\"ready\" and waits until its standard input ends or a line \"go\" arrives; then it\n"
    "closes the table (pending change written, locks released) and ends with status 0.\n"
    "An action that fails prints \"failed: ...\" and ends it with status 1.\n"
    "\n"
    "actions:\n"
    "  exclusive               open the table exclusively instead of shared\n"
    "  lock N                  hold the lock of record N\n"
    "  lock-table              hold the whole-table lock\n"
    "  lock-index              hold the production index's lock byte, exclusive\n"
    "  set N FIELD VALUE       assign the text VALUE to FIELD of record N under its lock\n"
    "                          and write it with its index keys\n"
    "  delete N                mark record N deleted under its lock, index keys updated\n";

namespace {

// from_chars must consume the whole text and give a nonzero value that fits 32 bits, so "12x",
// "0", "-1" and " 3" are all rejected.
std::optional<std::uint32_t> RecordNumber(const std::string& text) {
  std::uint32_t n = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (error != std::errc() || end != text.data() + text.size() || n == 0) return std::nullopt;
  return n;
}

}  // namespace

std::optional<Command> ParseCommand(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return std::nullopt;
  Command command;
  command.table = arguments[0];
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    // Counts the words still after this one, checked before operands are consumed with ++i. For
    // example, "set 4 NAME" has only two words left, so it falls to the final branch and fails.
    const std::size_t left = arguments.size() - i - 1;
    Action action;
    if (word == "exclusive") {
      // Only a flag: valid anywhere after the table, and it adds no action.
      command.exclusive = true;
      continue;
    }
    if (word == "lock-table") {
      action.kind = ActionKind::LockTable;
    } else if (word == "lock-index") {
      action.kind = ActionKind::LockIndex;
    } else if ((word == "lock" || word == "delete") && left >= 1) {
      action.kind = word == "lock" ? ActionKind::LockRecord : ActionKind::Delete;
      const auto n = RecordNumber(arguments[++i]);
      if (!n) return std::nullopt;
      action.record = *n;
    } else if (word == "set" && left >= 3) {
      action.kind = ActionKind::SetField;
      const auto n = RecordNumber(arguments[++i]);
      if (!n) return std::nullopt;
      action.record = *n;
      action.field = arguments[++i];
      action.value = arguments[++i];
    } else {
      return std::nullopt;
    }
    command.actions.push_back(std::move(action));
  }
  return command;
}

}  // namespace quorvel::other
