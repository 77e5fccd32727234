/*
 * Runs a second client of the table engine against one shared table, so tests can hold locks and
 * make changes that the application under test must meet. Open configures the engine as the usage
 * text describes and opens the table under one alias, and Do dispatches each action. Record and
 * table locks are taken directly on the table's file and remembered in heldTableRanges_. The index
 * lock goes through a separate open of the index file, and changes go through the engine's own
 * record lock, which is released at once. LetGo undoes all three kinds of hold.
 */
#include "tools/other-program/other_program.h"

#include <filesystem>

#include "engine/index_hooks.h"
#include "engine/locks/lock_scheme.h"

namespace quorvel::other {

namespace {
constexpr const char* kDriver = "DBFCDX";
constexpr const char* kAlias = "OTHER";
constexpr std::uint8_t kDeletedMark = '*';
}  // namespace

OtherProgram::OtherProgram(platform::FileSystem& files, platform::System& system)
    : files_(files),
      system_(system),
      raiser_(system),
      engine_(settings_, process_, calls_, raiser_, files, system) {}

// Only valid after Open succeeded, since Open checks that the current work area is not null.
engine::WorkArea& OtherProgram::area() { return *engine_.CurrentWorkArea(); }

// Appends the raiser's last message when there is one, so the caller sees both the step and the
// engine's reason.
std::string OtherProgram::Failure(const std::string& what) const {
  return raiser_.lastMessage().empty() ? what : what + ": " + raiser_.lastMessage();
}

std::optional<std::string> OtherProgram::Open(const Command& command) {
  table_ = command.table;
  try {
    engine_.SetDefaultDriver(kDriver);
    // The settings are changed before OpenTable so the open already applies them: production index
    // opened, first tag in control, deleted records hidden.
    engine_.ChangeSetting(engine::SettingId::AutoOpenIndex, Value::Logical(true));
    engine_.ChangeSetting(engine::SettingId::AutoOrder, Value::Integer(1));
    engine_.ChangeSetting(engine::SettingId::DeletedHidden, Value::Logical(true));
    if (engine_.OpenTable(true, kDriver, command.table, kAlias, !command.exclusive, false) &&
        engine_.CurrentWorkArea() != nullptr) {
      return std::nullopt;
    }
  } catch (const QuitUnwind&) {
  }
  return Failure("open " + command.table);
}

std::optional<std::string> OtherProgram::Do(const Action& action) {
  try {
    switch (action.kind) {
      case ActionKind::LockRecord: return LockRecord(action.record);
      case ActionKind::LockTable: return LockTable();
      case ActionKind::LockIndex: return LockIndex();
      case ActionKind::SetField: return SetField(action.record, action.field, action.value);
      case ActionKind::Delete: return Delete(action.record);
    }
  } catch (const QuitUnwind&) {
    return Failure("action on record " + std::to_string(action.record));
  }
  // Reached only for a kind outside the enum's five values.
  return "unknown action";
}

std::optional<std::string> OtherProgram::LockRecord(std::uint32_t n) {
  engine::WorkArea& a = area();
  // n is checked against a fresh record count before its lock range is computed.
  if (n > engine_.RecountRecords(a)) return "lock " + std::to_string(n) + ": no such record";
  const engine::ByteRange range = engine::RecordLockRange(a.positionRule(), a.headerLength, a.recordLength, n);
  // LockRetry::Once refuses at once a lock held elsewhere instead of waiting for it. The range is
  // remembered only when granted, so LetGo unlocks just what is held.
  if (!a.table->Lock(range, platform::LockKind::Exclusive, engine::LockRetry::Once)) {
    return "lock " + std::to_string(n) + ": refused";
  }
  heldTableRanges_.push_back(range);
  return std::nullopt;
}

std::optional<std::string> OtherProgram::LockTable() {
  engine::WorkArea& a = area();
  const engine::ByteRange range = engine::WholeTableLockRange(a.positionRule());
  if (!a.table->Lock(range, platform::LockKind::Exclusive, engine::LockRetry::Once)) return "lock-table: refused";
  heldTableRanges_.push_back(range);
  return std::nullopt;
}

std::optional<std::string> OtherProgram::LockIndex() {
  // The index file sits beside the table: data/log.dbf gives data/log.cdx.
  const std::string cdx = std::filesystem::path(table_).replace_extension(".cdx").string();
  platform::OpenResult opened = files_.OpenExisting(cdx, platform::ShareMode::Shared, platform::Access::ReadWrite);
  if (!opened.file) return "lock-index: cannot open " + cdx + " (error " + std::to_string(opened.osError) + ")";
  index_ = std::make_unique<engine::OpenFile>(std::move(opened.file), cdx, true, system_);
  // Waited for, as every program waits for an index lock.
  if (!index_->Lock(engine::IndexLockRange(), platform::LockKind::Exclusive, engine::LockRetry::UntilGranted)) {
    return "lock-index: refused";
  }
  return std::nullopt;
}

std::optional<std::string> OtherProgram::LockForChange(std::uint32_t n) {
  engine::WorkArea& a = area();
  if (!engine_.GoToRecord(a, n) || !a.positioned) return "record " + std::to_string(n) + ": no such record";
  if (!engine_.LockCurrentRecord()) return "record " + std::to_string(n) + ": lock refused";
  return std::nullopt;
}

std::optional<std::string> OtherProgram::SetField(std::uint32_t n, const std::string& field, const std::string& value) {
  if (auto failed = LockForChange(n)) return failed;
  engine_.AssignField(field, Value::Text(value));
  // Writes the record and its index keys, then gives up the lock.
  engine_.ReleaseRecordLocks();
  return std::nullopt;
}

std::optional<std::string> OtherProgram::Delete(std::uint32_t n) {
  if (auto failed = LockForChange(n)) return failed;
  engine::WorkArea& a = area();
  if (!engine_.EnsureRecordRead(a)) return Failure("delete " + std::to_string(n));
  // TakeHotKeys runs only on the first change to a record, so the saved keys stay those from
  // before any edit.
  if (!a.changePending) {
    // The keys as they stand before the change, for the upkeep of the tags.
    engine::TakeHotKeys(engine_, a);
    a.changePending = true;
  }
  // The mark goes in the buffer's first byte, and ReleaseRecordLocks then writes it as it does for
  // SetField.
  a.record[0] = kDeletedMark;
  a.deleted = true;
  engine_.ReleaseRecordLocks();
  return std::nullopt;
}

void OtherProgram::LetGo() {
  if (engine::WorkArea* a = engine_.CurrentWorkArea()) {
    // Ranges are unlocked through the table's file before the work area closes; with no work area
    // the list is still cleared.
    for (const engine::ByteRange& range : heldTableRanges_) a->table->Unlock(range);
  }
  heldTableRanges_.clear();
  // Resetting index_ drops the separate open of the index file.
  index_.reset();
  try {
    engine_.CloseAllWorkAreas();
  } catch (const QuitUnwind&) {
  }
}

}  // namespace quorvel::other
