// Target (7): a production index beside a valid table, through the whole table open: the tag
// list and its expressions, moves in the controlling order, seeks, and a change of a
// record's keys written back with the index upkeep.

#include "fuzz/targets/engine_rig.h"
#include "fuzz/targets/fuzz_targets.h"
#include "fuzz/targets/seed_tables.h"

namespace quorvel::fuzz {

namespace {

constexpr int kStepsForward = 12;

void ChangeKeys(EngineRig& rig, int step) {
  if (rig.engine.AtEnd()) return;
  TraceScope trace(rig.calls, "DBRLOCK");
  if (!rig.engine.LockCurrentRecord()) return;
  // The DXCC tag's key always changes; every other time the controlling key too, so that the
  // record moves in the order.
  rig.engine.AssignField("DXCC", Value::Text(std::to_string(900 + step)));
  if (step % 2 == 0) rig.engine.AssignField("CALL", Value::Text(step % 4 == 0 ? "AA0A" : "ZZ9Z"));
  rig.engine.ReleaseRecordLocks();
}

}  // namespace

void FuzzTableIndex(std::span<const std::uint8_t> data) {
  EngineRig rig;
  rig.settings.autoOrder = 1;
  rig.files.Put("T.dbf", LogTableWithIndex().table);
  rig.files.Put("T.cdx", data);
  rig.RunUntilEnd([&] {
    if (!rig.Open("T.dbf")) return;
    for (int step = 0; step < kStepsForward && !rig.engine.AtEnd(); ++step) {
      (void)rig.engine.ReadField("CALL");
      if (step % 3 == 0) ChangeKeys(rig, step);
      TraceScope trace(rig.calls, "DBSKIP");
      rig.engine.SkipForward();
    }
    for (const char* value : {"EA4", "K1XYZ       ", "", "ZZ"}) {
      TraceScope trace(rig.calls, "DBSEEK");
      rig.engine.SeekKey(Value::Text(value));
      (void)rig.engine.ReadField("DXCC");
      if (rig.engine.AtEnd()) continue;
      TraceScope skip(rig.calls, "DBSKIP");
      rig.engine.SkipForward();
    }
  });
}

}  // namespace quorvel::fuzz
