#pragma once
// The table operations the repair run calls, each on the current work area unless it names
// one. The table engine implements them; the run's tests use a recording double.
//
// Trace names: the caller pushes the trace level of the operation it calls (DBUSEAREA,
// DBGOTOP, ...) around the call; an operation that needs its trace name for an error reads the
// innermost call level.

#include <optional>
#include <string>
#include <string_view>

#include "values/value.h"

namespace quorvel::engine {

// Settings that ChangeSetting can change.
enum class SettingId { AutoOpenIndex, AutoOrder, DeletedHidden, Exclusive, AutoSharing, SoftSeek };

class TableOperations {
 public:
  virtual ~TableOperations() = default;

  // Driver registry and settings.
  virtual std::string SetDefaultDriver(std::string_view name) = 0;
  virtual Value ChangeSetting(SettingId setting, const Value& value) = 0;

  // Opening and work areas.
  virtual bool OpenTable(bool newArea, std::string_view driver, std::string_view path,
                         std::string_view alias, bool shared, bool readOnly) = 0;
  virtual std::optional<int> FindAliasArea(std::string_view text) = 0;
  virtual void SelectArea(int number) = 0;
  virtual int CurrentArea() const = 0;
  virtual void SelectAreaByAliasText(std::string_view text) = 0;
  virtual void SelectAreaByAliasName(std::string_view upperCaseName) = 0;

  // Order, movement and seek.
  virtual bool GoFirst() = 0;
  virtual bool SkipForward() = 0;
  virtual bool AtEnd() = 0;
  virtual bool SeekKey(const Value& value) = 0;

  // Record locks, fields and write-back.
  virtual bool LockCurrentRecord() = 0;
  virtual void ReleaseRecordLocks() = 0;
  virtual Value ReadField(std::string_view name) = 0;
  virtual void AssignField(std::string_view name, const Value& value) = 0;

  // Closing sequence: every open table in ascending work-area number.
  virtual void CloseAllWorkAreas() = 0;
};

}  // namespace quorvel::engine
