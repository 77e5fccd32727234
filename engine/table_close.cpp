// Closing one table, and every table in ascending work-area number.

#include <algorithm>

#include "engine/driver_errors.h"
#include "engine/index_hooks.h"
#include "engine/table_engine.h"

namespace quorvel::engine {

bool TableEngine::CloseCurrentTable() {
  WorkArea* found = CurrentWorkArea();
  if (found == nullptr) return true;
  WorkArea& area = *found;
  // A change still pending in a shared table without its record lock (the write-back at the
  // release failed, and the release gave the lock up all the same) is written only under that
  // lock again: another program may have changed the record meanwhile, and its bytes must not
  // be overwritten with ours. When the lock is refused, the change is given up.
  if (area.changePending && area.shared && !area.wholeTableLocked && area.positioned &&
      std::find(area.lockList.begin(), area.lockList.end(), area.recordNumber) == area.lockList.end()) {
    const ByteRange range =
        RecordLockRange(area.positionRule(), area.headerLength, area.recordLength, area.recordNumber);
    if (area.table->Lock(range, platform::LockKind::Exclusive, LockRetry::Once)) {
      area.lockList.push_back(area.recordNumber);
    } else {
      area.changePending = false;
    }
  }
  // 1. A failed final write-back leaves the table, its files and its locks as they are.
  if (!WriteBack(area)) return false;
  // 2.
  ReleaseLockList(area);
  ReleaseWholeTableLock(area);
  // 3. No header update is ever due: the engine does not append records.
  // 4. Commit what was written since the last commit.
  if (settings_.hardCommit) {
    // Buffers the system could not write to disk may be lost: that is a write error of the
    // file, not a close that looks like success.
    std::string failedFile;
    int failedError = 0;
    const auto commit = [&](OpenFile& file, const std::string& name) {
      const int osError = file.file().Flush();
      if (osError != 0 && failedError == 0) {
        failedError = osError;
        failedFile = name;
      }
    };
    if (area.dataWritten) {
      commit(*area.table, area.fileName);
      area.dataWritten = false;
    }
    if (area.memo && area.memo->writtenSinceCommit && area.memo->file) {
      commit(*area.memo->file, area.memo->name);
      area.memo->writtenSinceCommit = false;
    }
    CommitIndexes(*this, area);
    if (failedError != 0) {
      // Its only choice is "Quit"; the table's files stay open until the process ends.
      ErrorRecord error;
      FillError(error, gencode::kWrite, 1011, kQuitOnly, failedFile, failedError);
      RaiseDriverError(area, error);
      return false;
    }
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
