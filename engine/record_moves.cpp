// Position and movement of a work area: record-number order, the end position with its blank
// record, record reads, hidden deleted records, and the seek's entry into the index side.

#include "engine/driver_errors.h"
#include "engine/index_hooks.h"
#include "engine/table_engine.h"

namespace quorvel::engine {

namespace {
// A record whose first byte holds this mark is deleted; EnsureRecordRead sets area.deleted from
// it.
constexpr std::uint8_t kDeletedMark = '*';
}

// A pending change is written first, and a failed write-back leaves the position as it was. A
// number of 0 or beyond the count puts the area at the end position, recordCount + 1, with a blank
// record that counts as read: count 10 and n 11 gives record 11, atEnd.
bool TableEngine::GoToRecord(WorkArea& area, std::uint32_t n) {
  if (!WriteBack(area)) return false;
  // In a shared table other programs may have added records since the count was taken, so the file
  // size is checked before a number is judged past the end.
  if (n > area.recordCount && area.shared) RecountRecords(area);
  if (n >= 1 && n <= area.recordCount) {
    area.recordNumber = n;
    area.positioned = true;
    area.atEnd = false;
    // The record is read lazily, at its first use, by EnsureRecordRead.
    area.bufferValid = false;
  } else {
    area.recordNumber = area.recordCount + 1;
    area.positioned = false;
    area.atEnd = true;
    area.deleted = false;
    area.record = area.BlankRecord();
    area.bufferValid = true;
  }
  area.found = false;
  return true;
}

// The count is (file size - header length) / record length, and a partial trailing record is not
// counted: header 98, record 20 and size 1000 give 902 / 20 = 45. It is capped at 0xFFFFFFFE so
// that the end position, count + 1, still fits. When the size cannot be read, the old count stays.
std::uint32_t TableEngine::RecountRecords(WorkArea& area) {
  const platform::SizeResult size = area.table->file().Size();
  if (size.osError == 0) {
    const std::uint64_t bytes = size.size > area.headerLength ? size.size - area.headerLength : 0;
    const std::uint64_t count = bytes / area.recordLength;
    area.recordCount = count > 0xFFFFFFFEu ? 0xFFFFFFFEu : static_cast<std::uint32_t>(count);
  }
  return area.recordCount;
}

bool TableEngine::EnsureRecordRead(WorkArea& area) {
  if (area.bufferValid) return true;
  // At the end position the blank record set by GoToRecord serves as the buffer.
  if (!area.positioned) {
    area.bufferValid = true;
    return true;
  }
  area.record.resize(area.recordLength);
  const platform::IoResult r = area.table->file().Read(area.RecordOffset(area.recordNumber), area.record);
  // A short read raises error 1010 and leaves the buffer invalid, so the next use tries again.
  if (r.bytes < area.recordLength) {
    ErrorRecord error;
    FillError(error, gencode::kRead, 1010, kQuitOnly, area.fileName, r.osError);
    RaiseDriverError(area, error);
    return false;
  }
  area.deleted = area.record[0] == kDeletedMark;
  area.positioned = true;
  area.bufferValid = true;
  return true;
}

bool TableEngine::StepOverDeleted(WorkArea& area) {
  // Without hidden deleted records every record counts; otherwise the area moves on in its current
  // order until a record that is not deleted, or the end.
  if (!settings_.deletedHidden) return true;
  while (!area.atEnd) {
    if (!EnsureRecordRead(area)) return false;
    if (!area.deleted) break;
    if (!StepInOrder(area)) return false;
  }
  return true;
}

bool TableEngine::StepInOrder(WorkArea& area) {
  if (!WriteBack(area)) return false;
  if (HasControllingTag(area)) return StepForwardInTag(*this, area);
  // From the last record this steps to count + 1, which GoToRecord turns into the end position.
  return GoToRecord(area, area.recordNumber + 1);
}

bool TableEngine::GoFirst() {
  WorkArea* area = CurrentWorkArea();
  if (area == nullptr) {
    RaiseNotInUse();
    return false;
  }
  if (!WriteBack(*area)) return false;
  if (HasControllingTag(*area)) return GoFirstInTag(*this, *area);
  // In tag order the tag code finds the first entry; in record order it is record 1, or the next
  // one that is not hidden.
  return GoToRecord(*area, 1) && StepOverDeleted(*area);
}

bool TableEngine::SkipForward() {
  WorkArea* area = CurrentWorkArea();
  if (area == nullptr) {
    RaiseNotInUse();
    return false;
  }
  return StepInOrder(*area) && StepOverDeleted(*area);
}

bool TableEngine::AtEnd() {
  const WorkArea* area = CurrentWorkArea();
  // No table in use counts as at the end.
  return area == nullptr || area->atEnd;
}

bool TableEngine::SeekKey(const Value& value) {
  WorkArea* area = CurrentWorkArea();
  if (area == nullptr) {
    RaiseNotInUse();
    return false;
  }
  if (!WriteBack(*area)) return false;
  // A seek needs a controlling tag; without one it raises error 1201 and the position stays.
  if (!HasControllingTag(*area)) {
    ErrorRecord error;
    FillError(error, gencode::kNotIndexed, 1201, kQuitDefault);
    RaiseDriverError(*area, error);
    return false;
  }
  return SeekInTag(*this, *area, value);
}

}  // namespace quorvel::engine
