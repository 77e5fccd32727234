#pragma once
// The command line of quorvel-other: the table and what to do with it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::other {

enum class ActionKind {
  LockRecord,  // lock N: hold the lock of record N
  LockTable,   // lock-table: hold the whole-table range
  LockIndex,   // lock-index: hold the production index's lock byte, exclusive
  SetField,    // set N FIELD VALUE: change a field of record N under its lock
  Delete,      // delete N: write record N's deletion mark under its lock
};

struct Action {
  ActionKind kind = ActionKind::LockRecord;
  std::uint32_t record = 0;
  std::string field;
  std::string value;
};

struct Command {
  std::string table;
  bool exclusive = false;  // "exclusive": the table is opened exclusively instead of shared
  std::vector<Action> actions;
};

// nullopt when the arguments do not make a command.
std::optional<Command> ParseCommand(const std::vector<std::string>& arguments);

extern const char* const kUsage;

}  // namespace quorvel::other
