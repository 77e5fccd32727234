/*
 * Makes one random change per call to the current record under a record lock: a zero-filled
 * three-digit DXCC (7 becomes "007") and, half the time, a new CALL. Before and after the
 * write-back it reads the change counter of the first index file, or 0 if none is remembered. From
 * the difference it counts this program's index writes and the other program's steps.
 */
#include "tests/index/shared_writer.h"

#include <string>

#include "engine/index_side.h"

namespace quorvel::testing {

std::uint32_t SharedWriter::Counter() {
  const engine::WorkArea* area = engine_.CurrentWorkArea();
  const auto marks = area->index->indexes[0]->rememberedMarks();
  return marks ? marks->counter : 0;
}

void SharedWriter::ChangeCurrent(WriterTally& tally) {
  if (!engine_.LockCurrentRecord()) {
    ++tally.refused;
    return;
  }
  const std::uint32_t before = Counter();
  const unsigned n = static_cast<unsigned>(random_() % 1000);
  const std::string dxcc = {char('0' + n / 100), char('0' + n / 10 % 10), char('0' + n % 10)};
  engine_.AssignField("DXCC", Value::Text(dxcc));
  if (random_() % 2 == 0) engine_.AssignField("CALL", Value::Text("W" + std::to_string(random_() % 300)));
  engine_.ReleaseRecordLocks();
  const std::uint32_t after = Counter();
  if (after != before) {
    ++tally.writes;
    // The write-back raised the counter by one itself; any further steps (before 7, after 10 gives
    // 2) were made by another program between the two reads.
    tally.seen += static_cast<int>(after - before - 1);
  }
}

void SharedWriter::ChangeRandom(WriterTally& tally, std::uint32_t records) {
  engine::WorkArea& area = *engine_.CurrentWorkArea();
  engine_.GoToRecord(area, static_cast<std::uint32_t>(random_() % records) + 1);
  ChangeCurrent(tally);
}

}  // namespace quorvel::testing
