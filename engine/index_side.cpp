/*
 * Keeps a work area's index side: IndexSideOf creates it on first use, CloseIndexes empties it
 * through CloseAll and then drops it, and CommitIndexes flushes only the files marked as written
 * since their last commit. ControllingTag turns the 1-based controlling number into a place in
 * tags.
 */
#include "engine/index_side.h"

#include "engine/index_hooks.h"
#include "engine/work_area.h"

namespace quorvel::engine {

void IndexSideDeleter::operator()(IndexSide* side) const { delete side; }

IndexSide::~IndexSide() { CloseAll(); }

TagState* IndexSide::ControllingTag() {
  // For example, controlling 3 with three tags gives tags[2], while with two tags it gives null,
  // as does 0.
  if (controlling == 0 || controlling > tags.size()) return nullptr;
  return &tags[controlling - 1];
}

const TagState* IndexSide::ControllingTag() const {
  if (controlling == 0 || controlling > tags.size()) return nullptr;
  return &tags[controlling - 1];
}

void IndexSide::CloseAll() noexcept {
  controlling = 0;
  tags.clear();
  // Resetting each file in the loop closes them in the order they were opened, before the vector
  // is emptied.
  for (auto& index : indexes) index.reset();
  indexes.clear();
}

IndexSide& IndexSideOf(WorkArea& area) {
  if (!area.index) area.index.reset(new IndexSide());
  return *area.index;
}

bool HasControllingTag(const WorkArea& area) { return area.index && area.index->ControllingTag() != nullptr; }

void CloseIndexes(WorkArea& area) noexcept {
  if (area.index) area.index->CloseAll();
  area.index.reset();
}

void CommitIndexes(TableEngine&, WorkArea& area) {
  if (!area.index) return;
  for (auto& index : area.index->indexes) {
    if (!index->writtenSinceCommit()) continue;
    index->file().file().Flush();
    index->ClearWrittenSinceCommit();
  }
}

}  // namespace quorvel::engine
