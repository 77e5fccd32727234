// Index upkeep of a changed record: the hot keys taken when the change begins, and at the
// write-back the entries deleted and inserted under each index file's write lock, all of it
// in memory and each file's release prepared before the record is written; the release
// completed after it.
//
// A tag's key and FOR membership depend only on the bytes of the fields its expressions read
// and, for some, the deletion flag. When those read the same at the write-back as when the
// change began, the tag has nothing to do and nothing is evaluated. A tag whose expressions
// cannot fail waits for the write-back for its hot key too, worked out then from the copy of
// the record taken when the change began; one that may fail is evaluated when the change
// begins, so that its errors are raised at that moment.

#include <algorithm>

#include "engine/cdx/index_faults.h"
#include "engine/cdx/search_key.h"
#include "engine/cdx/tag_update.h"
#include "engine/index_hooks.h"
#include "engine/index_side.h"
#include "engine/table_engine.h"

namespace quorvel::engine {

void TakeHotKeys(TableEngine& engine, WorkArea& area) {
  if (!area.index) return;
  for (TagState& state : area.index->tags) {
    state.hotTaken = false;
    state.hotRaised = false;
  }
  for (TagState& state : area.index->tags) {
    if (state.tag->custom() || !state.expressions.mayFail) continue;
    bool raised = false;
    state.hotKey = RecordKey(engine, area, state, raised);
    state.hotMember = RecordInTag(engine, area, state, raised);
    state.hotTaken = true;
    state.hotRaised = raised;
  }
}

void DecideIndexUpdates(TableEngine& engine, WorkArea& area) {
  if (!area.index) return;
  for (TagState& state : area.index->tags) {
    state.removeEntry = false;
    state.insertEntry = false;
    cdx::Tag& tag = *state.tag;
    if (tag.custom()) continue;
    const bool deferred = !state.expressions.mayFail;
    // An error raised for the hot key is raised again for the new one, whatever changed.
    const bool unchangedKnown = deferred || (state.hotTaken && !state.hotRaised);
    if (unchangedKnown &&
        SameInputs(state.expressions, area.record, area.deleted, area.hotRecord, area.hotDeleted)) {
      continue;
    }
    if (deferred) {
      state.hotKey = KeyOfBytes(area, state, area.hotRecord, area.hotDeleted);
      state.hotMember = InTagByBytes(area, state, area.hotRecord, area.hotDeleted);
    }
    state.newKey = RecordKey(engine, area, state);
    const bool member = RecordInTag(engine, area, state);
    if (cdx::CompareKeys(tag, state.newKey, state.hotKey, cdx::CompareMode::Exact) == 0) {
      // The same key: only a change of membership touches the tag.
      state.removeEntry = state.hotMember && !member;
      state.insertEntry = !state.hotMember && member;
    } else {
      state.removeEntry = state.hotMember;
      state.insertEntry = member;
    }
  }
}

namespace {

// Whether the write-back changes a tag of that index file: it then holds the file's write lock.
bool ChangesIndex(const IndexSide& side, const cdx::IndexFile& index) {
  return std::any_of(side.tags.begin(), side.tags.end(), [&](const TagState& state) {
    return &state.tag->index() == &index && !state.tag->custom() && (state.removeEntry || state.insertEntry);
  });
}

}  // namespace

void PrepareIndexUpdates(TableEngine& engine, WorkArea& area) {
  if (!area.index) return;
  const std::uint32_t n = area.recordNumber;
  // Every file's entries changed in memory first, then each file's release prepared: a fault
  // in any of them finds no file written yet, or puts back those that were.
  for (const auto& index : area.index->indexes) {
    if (!ChangesIndex(*area.index, *index)) continue;
    index->LockIndexWrite();
    for (TagState& state : area.index->tags) {
      cdx::Tag& tag = *state.tag;
      if (&tag.index() != index.get() || tag.custom()) continue;
      if (state.removeEntry) cdx::DeleteKey(tag, state.hotKey, n);
      if (state.insertEntry) cdx::InsertKey(tag, state.newKey, n);
    }
  }
  for (const auto& index : area.index->indexes) {
    if (!ChangesIndex(*area.index, *index)) continue;
    if (const char* fault = index->PrepareRelease()) {
      AbandonIndexUpdates(area, false);
      engine.raiser().Unrecoverable(cdx::kFaultPageWrite, fault);
    }
  }
}

void CompleteIndexUpdates(WorkArea& area) {
  if (!area.index) return;
  for (const auto& index : area.index->indexes) {
    if (ChangesIndex(*area.index, *index)) index->CompleteRelease();
  }
  for (TagState& state : area.index->tags) {
    state.removeEntry = false;
    state.insertEntry = false;
  }
}

void AbandonIndexUpdates(WorkArea& area, bool recordTorn) {
  if (!area.index) return;
  // The decisions stay: a later write-back of the same change works them out again.
  for (const auto& index : area.index->indexes) {
    if (ChangesIndex(*area.index, *index)) index->AbandonRelease(recordTorn);
  }
}

}  // namespace quorvel::engine
