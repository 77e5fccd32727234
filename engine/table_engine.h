#pragma once
// The table engine: the driver registry, the settings it reads, the work areas with their
// aliases, and the DBF tables in them (open, moves in record-number order, record locks, field
// values, write-back and close). The index side joins through engine/index_hooks.h.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/area_registry.h"
#include "engine/driver_registry.h"
#include "engine/table_operations.h"
#include "engine/work_area.h"
#include "errors/error_raiser.h"
#include "platform/file_system.h"
#include "platform/system.h"
#include "runtime/call_stack.h"
#include "runtime/process_state.h"
#include "runtime/settings.h"

namespace quorvel::engine {

class TableEngine : public TableOperations {
 public:
  TableEngine(Settings& settings, ProcessState& process, CallStack& calls, ErrorRaiser& raiser,
              platform::FileSystem& files, platform::System& system);
  ~TableEngine() override;
  TableEngine(const TableEngine&) = delete;
  TableEngine& operator=(const TableEngine&) = delete;

  // TableOperations.
  std::string SetDefaultDriver(std::string_view name) override;
  Value ChangeSetting(SettingId setting, const Value& value) override;
  bool OpenTable(bool newArea, std::string_view driver, std::string_view path, std::string_view alias,
                 bool shared, bool readOnly) override;
  std::optional<int> FindAliasArea(std::string_view text) override;
  void SelectArea(int number) override;
  int CurrentArea() const override { return current_; }
  void SelectAreaByAliasText(std::string_view text) override;
  void SelectAreaByAliasName(std::string_view upperCaseName) override;
  bool GoFirst() override;
  bool SkipForward() override;
  bool AtEnd() override;
  bool SeekKey(const Value& value) override;
  bool LockCurrentRecord() override;
  void ReleaseRecordLocks() override;
  Value ReadField(std::string_view name) override;
  void AssignField(std::string_view name, const Value& value) override;
  void CloseAllWorkAreas() override;

  // Work-area numbers.
  bool SelectFirstFreeArea();
  // Closes the current area's table, memo and index files without writing anything, removes
  // its alias and frees its number, which stays current.
  void ReleaseCurrentArea();
  // Closes the current area's table: write-back, locks released, commit, files closed. False
  // (and everything left open) when the final write-back fails.
  bool CloseCurrentTable();
  // Set when an open failed quietly because a file was held by another program (the index
  // side marks it for a production index refused with 32).
  bool sharedOpenFailed() const { return sharedOpenFailed_; }
  void MarkSharedOpenFailed() { sharedOpenFailed_ = true; }

  // The work-area level, for the index side.
  WorkArea* CurrentWorkArea() { return areas_.Find(current_); }
  WorkArea* AreaByNumber(int number) { return areas_.Find(number); }
  bool GoToRecord(WorkArea& area, std::uint32_t n);
  std::uint32_t RecountRecords(WorkArea& area);
  bool EnsureRecordRead(WorkArea& area);
  bool StepOverDeleted(WorkArea& area);
  bool StepInOrder(WorkArea& area);
  bool WriteBack(WorkArea& area);
  // Drops the pending change: the record is read again from the table file at its next use.
  void GiveUpChange(WorkArea& area);
  // A field's value from the record buffer, the record read first when the buffer is not
  // valid; nil when the read failed.
  Value FieldValue(WorkArea& area, const Field& field);

  Settings& settings() { return settings_; }
  ErrorRaiser& raiser() { return raiser_; }
  platform::FileSystem& files() { return files_; }
  platform::System& system() { return system_; }
  CallStack& callStack() { return calls_; }
  ProcessState& process() { return process_; }

  // Raises a driver error of the work area. Never returns Stop: a pending quit request
  // unwinds (QuitUnwind).
  ErrorAnswer RaiseDriverError(const WorkArea& area, ErrorRecord& error);
  // The innermost call level's name, as operations that fail name themselves.
  std::string TraceName() const;

 private:
  // Open steps.
  bool OpenInCurrentArea(std::string_view driver, std::string_view path, std::string_view alias,
                         bool shared, bool readOnly);
  std::string ResolveTablePath(std::string_view path);
  bool OpenTableFile(WorkArea& area, const std::string& name);
  bool ReadTableStructure(WorkArea& area);
  bool OpenMemoFile(WorkArea& area);
  bool ReadMemoBlockSize(WorkArea& area);
  bool RegisterAlias(WorkArea& area, std::string_view alias);

  // A move or seek with no table in the current work area: DBCMD/2001.
  void RaiseNotInUse();
  // The field of that name in the current area, with "Variable does not exist" and its retry.
  const Field* LookUpField(WorkArea*& area, std::string_view name);
  void ReleaseLockList(WorkArea& area);
  void ReleaseWholeTableLock(WorkArea& area);
  bool FillStampFields(WorkArea& area);
  bool NextRowVersion(WorkArea& area, std::uint64_t& version);

  Settings& settings_;
  ProcessState& process_;
  CallStack& calls_;
  ErrorRaiser& raiser_;
  platform::FileSystem& files_;
  platform::System& system_;

  DriverRegistry drivers_;
  AreaRegistry areas_;
  // The last alias texts looked up and what they named; one holds while the alias registry
  // has not changed since (the run names the same few tables over and over).
  struct RememberedLookup {
    std::string text;
    std::optional<int> area;
    std::uint64_t aliasGeneration = ~std::uint64_t{0};
  };
  std::array<RememberedLookup, 4> lookups_{};
  std::size_t nextLookup_ = 0;
  int current_ = 0;
  bool sharedOpenFailed_ = false;
};

}  // namespace quorvel::engine
