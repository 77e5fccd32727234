// The index side while no index engine is joined to the tables: a table opens without its
// production index and stays in record-number order. Replaced by the index code.

#include "engine/index_hooks.h"

#include "engine/work_area.h"

namespace quorvel::engine {

struct IndexSide {};

void IndexSideDeleter::operator()(IndexSide* side) const { delete side; }

bool OpenProductionIndex(TableEngine&, WorkArea& area) {
  area.hasTags = false;
  return true;
}

bool HasControllingTag(const WorkArea&) { return false; }

bool GoFirstInTag(TableEngine&, WorkArea&) { return false; }

bool StepForwardInTag(TableEngine&, WorkArea&) { return false; }

bool SeekInTag(TableEngine&, WorkArea&, const Value&) { return false; }

void TakeHotKeys(TableEngine&, WorkArea&) {}

bool UpdateIndexes(TableEngine&, WorkArea&) { return true; }

void CommitIndexes(TableEngine&, WorkArea&) {}

void CloseIndexes(WorkArea& area) noexcept { area.index.reset(); }

}  // namespace quorvel::engine
