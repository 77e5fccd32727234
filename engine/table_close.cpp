// Closing one table, and every table in ascending work-area number.

#include "engine/index_hooks.h"
#include "engine/table_engine.h"

namespace quorvel::engine {

bool TableEngine::CloseCurrentTable() {
  WorkArea* found = CurrentWorkArea();
  if (found == nullptr) return true;
  WorkArea& area = *found;
  // 1. A failed final write-back leaves the table, its files and its locks as they are.
  if (!WriteBack(area)) return false;
  // 2.
  ReleaseLockList(area);
  ReleaseWholeTableLock(area);
  // 3. No header update is ever due: the engine does not append records.
  // 4. Commit what was written since the last commit.
  if (settings_.hardCommit) {
    if (area.dataWritten) {
      area.table->file().Flush();
      area.dataWritten = false;
    }
    if (area.memo && area.memo->writtenSinceCommit && area.memo->file) {
      area.memo->file->file().Flush();
      area.memo->writtenSinceCommit = false;
    }
    CommitIndexes(*this, area);
  }
  // 5 to 7. Alias, table and memo files, index files; then the number is free.
  ReleaseCurrentArea();
  return true;
}

void TableEngine::CloseAllWorkAreas() {
  for (const int n : areas_.Occupied()) {
    SelectArea(n);
    try {
      CloseCurrentTable();
    } catch (const QuitUnwind&) {
      // The failure was reported (or a quit request is pending); the next table is closed all
      // the same.
    }
  }
}

}  // namespace quorvel::engine
