// Record locks, field reads and assignments, and the write-back of a pending change.

#include <algorithm>
#include <functional>

#include "engine/driver_errors.h"
#include "engine/field_values.h"
#include "engine/format/byte_codec.h"
#include "engine/format/dbf_header.h"
#include "engine/index_hooks.h"
#include "engine/index_side.h"
#include "engine/table_engine.h"
#include "values/date.h"

namespace quorvel::engine {

namespace {

bool Holds(const WorkArea& area, std::uint32_t n) {
  return std::find(area.lockList.begin(), area.lockList.end(), n) != area.lockList.end();
}

// Runs a release when the scope ends, unless disarmed (a quit request unwinding through a
// write-back still gives up the locks).
class ScopedRelease {
 public:
  template <typename F>
  explicit ScopedRelease(F release) : release_(std::move(release)) {}
  ~ScopedRelease() {
    if (armed_) release_();
  }
  ScopedRelease(const ScopedRelease&) = delete;
  ScopedRelease& operator=(const ScopedRelease&) = delete;
  void Disarm() { armed_ = false; }

 private:
  std::function<void()> release_;
  bool armed_ = true;
};

// The prepared releases of the work area's index files while its record is written: completed
// or abandoned, and abandoned when an error leaves the write-back between the two.
class PreparedIndexUpdates {
 public:
  explicit PreparedIndexUpdates(WorkArea& area) : area_(area) {}
  ~PreparedIndexUpdates() {
    if (done_) return;
    try {
      AbandonIndexUpdates(area_, false);
    } catch (...) {
      // Already unwinding; a refused release of a lock byte ends the process in the raiser.
    }
  }
  PreparedIndexUpdates(const PreparedIndexUpdates&) = delete;
  PreparedIndexUpdates& operator=(const PreparedIndexUpdates&) = delete;

  void Complete() {
    CompleteIndexUpdates(area_);
    done_ = true;
  }
  void Abandon(bool recordTorn) {
    AbandonIndexUpdates(area_, recordTorn);
    done_ = true;
  }

 private:
  WorkArea& area_;
  bool done_ = false;
};

}  // namespace

void TableEngine::ReleaseLockList(WorkArea& area) {
  for (const std::uint32_t n : area.lockList) {
    // A failed release of a record lock is not acted on.
    area.table->Unlock(RecordLockRange(area.positionRule(), area.headerLength, area.recordLength, n));
  }
  area.lockList.clear();
}

void TableEngine::ReleaseWholeTableLock(WorkArea& area) {
  if (!area.wholeTableLocked) return;
  area.table->Unlock(WholeTableLockRange(area.positionRule()));
  area.wholeTableLocked = false;
}

bool TableEngine::LockCurrentRecord() {
  WorkArea* found = CurrentWorkArea();
  if (found == nullptr) {
    RaiseNotInUse();
    return false;
  }
  WorkArea& area = *found;
  if (!area.shared || area.wholeTableLocked) return true;
  const std::uint32_t n = area.recordNumber;
  if (!area.lockList.empty()) {
    ScopedRelease release([&] { ReleaseLockList(area); });
    WriteBack(area);
    release.Disarm();
    ReleaseLockList(area);
  }
  const ByteRange range = RecordLockRange(area.positionRule(), area.headerLength, area.recordLength, n);
  if (!area.table->Lock(range, platform::LockKind::Exclusive, LockRetry::Once)) return false;
  area.lockList.push_back(n);
  if (!area.positioned) {
    GoToRecord(area, n);
  } else if (!area.changePending) {
    // Read again under the lock: what other programs wrote before it counts.
    area.bufferValid = false;
  }
  return true;
}

void TableEngine::ReleaseRecordLocks() {
  WorkArea* found = CurrentWorkArea();
  if (found == nullptr) {
    RaiseNotInUse();
    return;
  }
  WorkArea& area = *found;
  if (!area.shared) return;
  if (!area.lockList.empty()) {
    // The locks are given up also when the write-back fails.
    ScopedRelease release([&] { ReleaseLockList(area); });
    WriteBack(area);
    release.Disarm();
    ReleaseLockList(area);
  }
  if (area.wholeTableLocked) {
    ScopedRelease release([&] { ReleaseWholeTableLock(area); });
    WriteBack(area);
    release.Disarm();
    ReleaseWholeTableLock(area);
  }
}

const Field* TableEngine::LookUpField(WorkArea*& area, std::string_view name) {
  area = CurrentWorkArea();
  if (area != nullptr) {
    if (const Field* field = area->FindField(name)) return field;
  }
  // One record for every retry, so that TRIES counts the launches.
  ErrorRecord error;
  for (;;) {
    FillError(error, gencode::kNoVariable, 1003, kQuitRetry, {}, 0, std::string(name));
    const ErrorAnswer answer = raiser_.RaiseValue(error);
    ErrorRaiser::ThrowIfStop(answer);
    if (answer != ErrorAnswer::Retry) return nullptr;
    area = CurrentWorkArea();
    if (area != nullptr) {
      if (const Field* field = area->FindField(name)) return field;
    }
  }
}

Value TableEngine::FieldValue(WorkArea& area, const Field& field) {
  if (!EnsureRecordRead(area)) return Value();
  return ReadFieldValue(field, area.record);
}

Value TableEngine::ReadField(std::string_view name) {
  WorkArea* area = nullptr;
  const Field* field = LookUpField(area, name);
  if (field == nullptr) return Value();
  return FieldValue(*area, *field);
}

void TableEngine::AssignField(std::string_view name, const Value& value) {
  WorkArea* found = nullptr;
  const Field* field = LookUpField(found, name);
  if (field == nullptr) return;
  WorkArea& area = *found;
  if (!EnsureRecordRead(area)) return;
  if (!area.positioned) return;  // at the end position nothing changes
  if (!area.changePending) {
    ErrorRecord error;
    if (area.readOnly) {
      FillError(error, gencode::kReadOnly, 1025, kQuitOnly);
      RaiseDriverError(area, error);
      return;
    }
    if (area.shared && !area.wholeTableLocked && !Holds(area, area.recordNumber)) {
      FillError(error, gencode::kLockRequired, 1022, kQuitOnly);
      RaiseDriverError(area, error);
      return;
    }
    area.changePending = true;
    // The record as the file holds it, put back if a write-back gets only part of it written.
    area.hotRecord.assign(area.record.begin(), area.record.end());
    area.hotDeleted = area.deleted;
    try {
      TakeHotKeys(*this, area);
    } catch (const QuitUnwind&) {
      // A key error that the user ended: the change never began.
      area.changePending = false;
      throw;
    }
  }
  switch (StoreFieldValue(*field, value, area.record)) {
    case StoreResult::Stored:
      break;
    case StoreResult::TypeRefused: {
      ErrorRecord error;
      FillError(error, gencode::kDataType, 1020, kQuitDefault, {}, 0, std::string(name));
      RaiseDriverError(area, error);
      return;
    }
    case StoreResult::TooWide: {
      ErrorRecord error;
      FillError(error, gencode::kDataWidth, 1021, kQuitDefault, {}, 0, std::string(name));
      RaiseDriverError(area, error);
      return;
    }
  }
  if (area.tableKind == TableKind::FoxPro && field->nullBit && area.nullFlags) {
    const std::uint32_t byte = area.nullFlags->offset + *field->nullBit / 8;
    if (*field->nullBit / 8 < area.nullFlags->length && byte < area.record.size()) {
      area.record[byte] = static_cast<std::uint8_t>(area.record[byte] & ~(1u << (*field->nullBit % 8)));
    }
  }
}

bool TableEngine::NextRowVersion(WorkArea& area, std::uint64_t& version) {
  const auto first = std::find_if(area.fields.begin(), area.fields.end(), [](const Field& f) { return f.type == '^'; });
  const ByteRange headerLock = TableHeaderLockRange(area.positionRule());
  const bool takeLock = area.shared && !area.headerLocked && !area.wholeTableLocked;
  if (takeLock) {
    area.table->Lock(headerLock, platform::LockKind::Exclusive, LockRetry::UntilGranted);
    area.headerLocked = true;
  }
  ScopedRelease unlock([&] {
    if (takeLock) {
      area.table->Unlock(headerLock);
      area.headerLocked = false;
    }
  });
  const std::uint64_t at = format::kDbfHeaderSize + std::uint64_t{format::kFieldDescriptorSize} * first->descriptor;
  std::array<std::uint8_t, format::kFieldDescriptorSize> bytes{};
  const platform::IoResult r = area.table->file().Read(at, bytes);
  std::optional<format::FieldDescriptor> descriptor;
  if (r.bytes >= bytes.size()) descriptor = format::DecodeFieldDescriptor(bytes);
  if (!descriptor) {
    ErrorRecord error;
    FillError(error, gencode::kRead, 1010, kQuitOnly, area.fileName, r.osError);
    RaiseDriverError(area, error);
    return false;
  }
  ++descriptor->rowVersion;
  format::EncodeFieldDescriptor(*descriptor, bytes);
  const platform::IoResult w = area.table->file().Write(at, bytes);
  if (w.bytes < bytes.size()) {
    ErrorRecord error;
    FillError(error, gencode::kWrite, 1011, kQuitOnly, area.fileName, w.osError);
    RaiseDriverError(area, error);
    return false;
  }
  version = descriptor->rowVersion;
  return true;
}

bool TableEngine::FillStampFields(WorkArea& area) {
  const bool hasStamp = std::any_of(area.fields.begin(), area.fields.end(), [](const Field& f) { return f.type == '='; });
  const bool hasVersion = std::any_of(area.fields.begin(), area.fields.end(), [](const Field& f) { return f.type == '^'; });
  if (hasStamp) {
    const platform::LocalTime now = system_.Now();
    const std::int32_t day = JulianDayFromDate(now.year, now.month, now.day);
    const std::int32_t millis = ((now.hour * 60 + now.minute) * 60 + now.second) * 1000 + now.millisecond;
    for (const Field& f : area.fields) {
      if (f.type == '=') PutDateTime(std::span(area.record).subspan(f.offset, 8), day, millis);
    }
  }
  if (hasVersion) {
    std::uint64_t version = 0;
    if (!NextRowVersion(area, version)) return false;
    for (const Field& f : area.fields) {
      if (f.type == '^') format::PutLe64(std::span(area.record).subspan(f.offset, 8), 0, version);
    }
  }
  return true;
}

void TableEngine::GiveUpChange(WorkArea& area) {
  area.changePending = false;
  area.bufferValid = false;
  if (!area.index) return;
  for (TagState& state : area.index->tags) {
    state.removeEntry = false;
    state.insertEntry = false;
  }
}

bool TableEngine::WriteBack(WorkArea& area) {
  if (!area.changePending) return true;
  if (!FillStampFields(area)) return false;
  try {
    DecideIndexUpdates(*this, area);
  } catch (const QuitUnwind&) {
    // A key of the new record failed and the user ended the run: the change is given up, so
    // that neither the record nor its index is written, now or at the close. The buffer is read
    // again from the table file at its next use.
    GiveUpChange(area);
    throw;
  }
  // The index change is made in memory and each index file's release prepared first: the
  // record is written between the two halves of the releases, so that nothing that can fail
  // after it but a write (memory, a page read, damage) finds the record written and its index
  // entries not.
  PreparedIndexUpdates index(area);
  PrepareIndexUpdates(*this, area);
  const std::uint64_t at = area.RecordOffset(area.recordNumber);
  const platform::IoResult w = area.table->file().Write(at, area.record);
  if (w.bytes < area.recordLength) {
    // Nothing of the change stays: the record's old bytes over the part that reached the
    // file, the index files as they were.
    const bool torn = w.bytes > 0 && !(area.hotRecord.size() == area.recordLength &&
                                       area.table->file().Write(at, area.hotRecord).bytes == area.recordLength);
    index.Abandon(torn);
    ErrorRecord error;
    FillError(error, gencode::kWrite, 1011, kQuitOnly, area.fileName, w.osError);
    RaiseDriverError(area, error);
    return false;
  }
  area.changePending = false;
  area.dataWritten = true;
  // The table header is left as it is: only appends rewrite it.
  index.Complete();
  return true;
}

}  // namespace quorvel::engine
