// Index upkeep of a changed record: the hot keys taken when the change begins, and at the
// write-back the entries deleted and inserted, index file by index file under its write lock.

#include "engine/cdx/search_key.h"
#include "engine/cdx/tag_update.h"
#include "engine/index_hooks.h"
#include "engine/index_lock_guards.h"
#include "engine/index_side.h"
#include "engine/table_engine.h"

namespace quorvel::engine {

void TakeHotKeys(TableEngine& engine, WorkArea& area) {
  if (!area.index) return;
  for (TagState& state : area.index->tags) {
    if (state.tag->custom()) continue;
    state.hotKey = RecordKey(engine, area, state);
    state.hotMember = RecordInTag(engine, area, state);
  }
}

void DecideIndexUpdates(TableEngine& engine, WorkArea& area) {
  if (!area.index) return;
  for (TagState& state : area.index->tags) {
    state.removeEntry = false;
    state.insertEntry = false;
    cdx::Tag& tag = *state.tag;
    if (tag.custom()) continue;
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

bool UpdateIndexes(TableEngine&, WorkArea& area) {
  if (!area.index) return true;
  const std::uint32_t n = area.recordNumber;
  for (const auto& index : area.index->indexes) {
    IndexWriteLock lock(*index);
    for (TagState& state : area.index->tags) {
      cdx::Tag& tag = *state.tag;
      if (&tag.index() != index.get() || tag.custom()) continue;
      if (!state.removeEntry && !state.insertEntry) continue;
      lock.Take();
      if (state.removeEntry) cdx::DeleteKey(tag, state.hotKey, n);
      if (state.insertEntry) cdx::InsertKey(tag, state.newKey, n);
      state.removeEntry = false;
      state.insertEntry = false;
    }
    lock.Release();
  }
  return true;
}

}  // namespace quorvel::engine
