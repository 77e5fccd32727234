#pragma once
// A recording double of the table engine for the repair run's tests: tables are records in
// memory, kept per path so that two opens of one path share them; every call the run makes is
// logged with MAIN's line, the innermost call level and the current work area.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/table_operations.h"
#include "errors/error_raiser.h"
#include "runtime/call_stack.h"

namespace quorvel::run::testing {

using FakeRecord = std::map<std::string, Value>;

struct FakeTable {
  std::vector<FakeRecord> records;
  bool indexed = true;               // has a controlling order to seek in
  std::string keyField = "CODENT";   // the field the controlling order is keyed by
};

class RecordingTables : public engine::TableOperations {
 public:
  RecordingTables(ErrorRaiser& errors, CallStack& calls) : errors_(errors), calls_(calls) {}

  // The files: a path not in it fails to open quietly (as when another program holds it).
  std::map<std::string, FakeTable> files;
  // Paths whose open raises DBFCDX/1001 "Open error" with OSCODE 2.
  std::set<std::string> openErrors;
  // Records (path, index from 0) whose lock another program holds.
  std::set<std::pair<std::string, std::size_t>> foreignLocks;

  // "line level @area Operation(arguments)" for each call the run makes.
  std::vector<std::string> log;
  // "line:area" for each SelectArea.
  std::vector<std::string> selections;
  // "alias#record field=value" for each field written back to its table.
  std::vector<std::string> writes;
  // Aliases in the order CloseAllWorkAreas closed them.
  std::vector<std::string> closed;

  std::string SetDefaultDriver(std::string_view name) override;
  Value ChangeSetting(engine::SettingId setting, const Value& value) override;
  bool OpenTable(bool newArea, std::string_view driver, std::string_view path,
                 std::string_view alias, bool shared, bool readOnly) override;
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

 private:
  struct Area {
    std::string alias;  // upper case
    std::string path;
    std::size_t position = 0;
    std::optional<std::size_t> locked;
    std::optional<std::size_t> pendingRecord;
    FakeRecord pending;
  };

  void Log(const std::string& what);
  int MainLine() const;
  Area* CurrentTable();
  FakeTable& FileOf(const Area& area) { return files.at(area.path); }
  void WriteBack(Area& area);
  const FakeRecord* CurrentRecord(Area& area);
  // BASE/1003 until the field exists or the answer is not Retry.
  void RequireField(Area& area, std::string_view name);

  ErrorRaiser& errors_;
  CallStack& calls_;
  std::map<int, Area> areas_;
  int current_ = 1;
};

std::string Show(const Value& value);

}  // namespace quorvel::run::testing
