// The work area's moves in the order of its controlling tag, and the seek in that tag.

#include "engine/tag_order_moves.h"

#include <optional>
#include <string>

#include "engine/cdx/tag_search.h"
#include "engine/index_hooks.h"
#include "engine/index_lock_guards.h"
#include "engine/index_side.h"
#include "engine/table_engine.h"

namespace quorvel::engine {

namespace {

bool StandsOnRecord(const cdx::Tag& tag, const WorkArea& area) {
  return !tag.atEnd() && tag.recordNumber() != 0 && tag.recordNumber() == area.recordNumber;
}

// The record the tag stands on, or 0 (the end position) when it is at its end.
std::uint32_t RecordOfTag(const cdx::Tag& tag) { return tag.atEnd() ? 0 : tag.recordNumber(); }

void Find(cdx::Tag& tag, const std::string& key, std::uint32_t recordNumber) {
  cdx::FindKey(tag, cdx::SearchKey{key, cdx::CompareMode::Exact, recordNumber});
}

// An entry whose record number lies beyond the table, as the file holds it now, names no
// record (a program that stopped between its index write and its table write leaves one, so
// does an index copied from a larger table): a walk steps over it to the next key.
void StepOverStrayEntries(TableEngine& engine, WorkArea& area, cdx::Tag& tag) {
  while (!tag.atEnd() && tag.recordNumber() > area.recordCount &&
         (!area.shared || tag.recordNumber() > engine.RecountRecords(area))) {
    cdx::TagNextKey(tag);
  }
}

}  // namespace

bool GoFirstInOrder(TableEngine& engine, WorkArea& area) {
  if (HasControllingTag(area)) return GoFirstInTag(engine, area);
  return engine.GoToRecord(area, 1) && engine.StepOverDeleted(area);
}

bool RefreshTagPosition(TableEngine& engine, WorkArea& area, TagState& state) {
  cdx::Tag& tag = *state.tag;
  cdx::TagPosition& position = tag.position();
  // 1.
  if (!area.positioned) {
    tag.SetAtEnd();
    position.needsRefind = false;
    return false;
  }
  // 2.
  if (!position.needsRefind && StandsOnRecord(tag, area)) return true;
  // 3. The cached pages were dropped: the same entry found again.
  std::optional<std::string> tried;
  if (position.needsRefind && position.recordNumber == area.recordNumber && position.recordNumber != 0) {
    tried = position.key;
    Find(tag, *tried, area.recordNumber);
  }
  // 4. From the record's key.
  if (!StandsOnRecord(tag, area)) {
    const bool bufferWasValid = area.bufferValid;
    const std::string key = RecordKey(engine, area, state);
    if (key != tried) Find(tag, key, area.recordNumber);
    // 5. The buffer may be older than the file: read the record again.
    if (!StandsOnRecord(tag, area) && bufferWasValid) {
      if (!engine.GoToRecord(area, area.recordNumber)) return false;
      const std::string fresh = RecordKey(engine, area, state);
      if (fresh != key) Find(tag, fresh, area.recordNumber);
    }
  }
  // 6. A custom tag may hold any key for the record: walk it.
  if (!StandsOnRecord(tag, area) && tag.custom()) {
    cdx::TagFirstKey(tag);
    while (!tag.atEnd() && tag.recordNumber() != area.recordNumber) cdx::TagNextKey(tag);
  }
  // 7.
  return StandsOnRecord(tag, area);
}

bool GoFirstInTag(TableEngine& engine, WorkArea& area) {
  TagState& state = *area.index->ControllingTag();
  cdx::Tag& tag = *state.tag;
  // The whole step over deleted records, record reads included, under this one lock.
  IndexReadLock lock(tag.index());
  cdx::TagFirstKey(tag);
  StepOverStrayEntries(engine, area, tag);
  bool ok = engine.GoToRecord(area, RecordOfTag(tag));
  if (ok && area.positioned) ok = engine.StepOverDeleted(area);
  lock.Release();
  return ok;
}

bool StepForwardInTag(TableEngine& engine, WorkArea& area) {
  TagState& state = *area.index->ControllingTag();
  cdx::Tag& tag = *state.tag;
  IndexReadLock lock(tag.index());
  if (RefreshTagPosition(engine, area, state)) {
    cdx::TagNextKey(tag);
  } else if (!tag.atEnd()) {
    // The tag stands on the first entry after the record's place: for an ascending tag that
    // is the step; a descending one still steps back once.
    if (tag.descending()) cdx::TagNextKey(tag);
  } else if (area.positioned && tag.descending()) {
    // The record's key lies after every entry in storage order, so in a descending tag every
    // entry follows it: the first of them is the tag's first key.
    cdx::TagFirstKey(tag);
  }
  StepOverStrayEntries(engine, area, tag);
  const bool ok = engine.GoToRecord(area, RecordOfTag(tag));
  lock.Release();
  return ok;
}

bool SeekInTag(TableEngine& engine, WorkArea& area, const Value& value) {
  TagState& state = *area.index->ControllingTag();
  cdx::Tag& tag = *state.tag;
  // 3, 4.
  area.atEnd = false;
  const cdx::SearchKey key = cdx::BuildSearchKey(value, tag, cdx::CompareMode::Prefix,
                                                 tag.descending() ? cdx::kAfterEveryRecord : cdx::kAnyRecord);
  // 5 to 7. Only the search is under the lock; the record is visited after it.
  IndexReadLock lock(tag.index());
  std::uint32_t r = cdx::FindKey(tag, key);
  if (tag.atEnd()) r = 0;
  lock.Release();
  // 8.
  bool found = false;
  if (r != 0 && engine.GoToRecord(area, r) && area.positioned && engine.StepOverDeleted(area) && area.positioned) {
    found = area.recordNumber == r || cdx::CompareKeys(tag, key.bytes, tag.currentKey(), cdx::CompareMode::Prefix) == 0;
  }
  // 9.
  if (!found) {
    engine.GoToRecord(area, 0);
    return false;
  }
  area.found = true;
  return true;
}

}  // namespace quorvel::engine
