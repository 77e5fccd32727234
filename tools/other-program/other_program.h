#pragma once
// The other program's table: one work area of the project's table engine, opened as the
// logging application opens its tables, and the actions done on it.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/locks/open_file.h"
#include "engine/table_engine.h"
#include "runtime/call_stack.h"
#include "runtime/process_state.h"
#include "runtime/settings.h"
#include "tools/other-program/actions.h"
#include "tools/other-program/stopping_raiser.h"

namespace quorvel::other {

class OtherProgram {
 public:
  OtherProgram(platform::FileSystem& files, platform::System& system);

  // Each returns nullopt when it succeeded, else what failed.
  std::optional<std::string> Open(const Command& command);
  std::optional<std::string> Do(const Action& action);

  // Closes the table (a pending change written, every lock released) and the index lock's
  // own open of the index file.
  void LetGo();

 private:
  std::optional<std::string> LockRecord(std::uint32_t n);
  std::optional<std::string> LockTable();
  std::optional<std::string> LockIndex();
  std::optional<std::string> SetField(std::uint32_t n, const std::string& field, const std::string& value);
  std::optional<std::string> Delete(std::uint32_t n);
  // Goes to record n and takes its lock the engine's way, as a change needs it.
  std::optional<std::string> LockForChange(std::uint32_t n);
  engine::WorkArea& area();
  std::string Failure(const std::string& what) const;

  platform::FileSystem& files_;
  platform::System& system_;
  Settings settings_;
  ProcessState process_;
  CallStack calls_;
  StoppingRaiser raiser_;
  engine::TableEngine engine_;
  std::string table_;
  // Locks held outside the engine's record-lock list, through the engine's open of the table.
  std::vector<engine::ByteRange> heldTableRanges_;
  std::unique_ptr<engine::OpenFile> index_;
};

}  // namespace quorvel::other
