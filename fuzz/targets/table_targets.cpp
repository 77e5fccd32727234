// Targets (1) and (2): table files and memo files opened through the table engine.

#include <algorithm>
#include <vector>

#include "engine/work_area.h"
#include "fuzz/targets/engine_rig.h"
#include "fuzz/targets/fuzz_targets.h"
#include "fuzz/targets/seed_tables.h"

namespace quorvel::fuzz {

namespace {

constexpr int kStepsForward = 8;

// Reads every field of the current record.
void ReadEveryField(EngineRig& rig) {
  const engine::WorkArea* area = rig.engine.CurrentWorkArea();
  if (area == nullptr) return;
  std::vector<std::string> names;
  for (const engine::Field& f : area->fields) names.push_back(f.name);
  for (const std::string& name : names) {
    TraceScope trace(rig.calls, "FIELDGET");
    const Value v = rig.engine.ReadField(name);
    const engine::Field* field = rig.engine.CurrentWorkArea()->FindField(name);
    if (field != nullptr && field->type == 'C' && v.isText() && v.text().size() != field->length) {
      Finding("field " + name + " reads with " + std::to_string(v.text().size()) + " bytes, not its length " +
              std::to_string(field->length));
    }
  }
}

// The byte ranges a write-back of the current record may change: the record itself, and the
// row-version counter in the descriptor of each row-version field.
bool MayChange(const engine::WorkArea& area, std::uint64_t at) {
  const std::uint64_t start = area.RecordOffset(area.recordNumber);
  if (at >= start && at < start + area.recordLength) return true;
  for (const engine::Field& f : area.fields) {
    if (f.type != '^') continue;
    const std::uint64_t d = 32 + std::uint64_t{32} * f.descriptor;
    if (at >= d + 24 && at < d + 32) return true;
  }
  return false;
}

// Locks the current record, writes a text into its first character field and releases the
// lock, which writes the record back; nothing outside the record may change.
void ChangeFirstTextField(EngineRig& rig, const std::string& fileName) {
  const engine::WorkArea* area = rig.engine.CurrentWorkArea();
  if (area == nullptr || area->atEnd) return;
  const auto field = std::find_if(area->fields.begin(), area->fields.end(),
                                  [](const engine::Field& f) { return f.type == 'C'; });
  if (field == area->fields.end()) return;
  const std::string name = field->name;
  const std::vector<std::uint8_t> before = rig.files.Bytes(fileName);
  if (!rig.engine.LockCurrentRecord()) return;
  rig.engine.AssignField(name, Value::Text("Q7"));
  rig.engine.ReleaseRecordLocks();
  const std::vector<std::uint8_t> after = rig.files.Bytes(fileName);
  area = rig.engine.CurrentWorkArea();
  if (after.size() != before.size()) Finding("the write-back changed the table file's size");
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (after[i] != before[i] && !MayChange(*area, i)) {
      Finding("the write-back changed byte " + std::to_string(i) + " outside the record");
    }
  }
}

void OpenAndWalk(EngineRig& rig, const std::string& tableName, bool change) {
  rig.RunUntilEnd(
      [&] {
        if (!rig.Open(tableName)) return;
        {
          TraceScope trace(rig.calls, "DBGOTOP");
          rig.engine.GoFirst();
        }
        for (int step = 0; step <= kStepsForward && !rig.engine.AtEnd(); ++step) {
          ReadEveryField(rig);
          if (change && step == 0) ChangeFirstTextField(rig, tableName);
          TraceScope trace(rig.calls, "DBSKIP");
          rig.engine.SkipForward();
        }
        ReadEveryField(rig);  // at the end position: the blank record
      },
      EngineRig::Unrecoverable::Never);
}

}  // namespace

void FuzzTableHeader(std::span<const std::uint8_t> data) {
  EngineRig rig;
  rig.files.Put("T.dbf", data);
  // Memo files for whichever memo kind the version byte names.
  rig.files.Put("T.fpt", ValidMemoHeader());
  rig.files.Put("T.smt", ValidMemoHeader());
  rig.files.Put("T.dbt", ValidMemoHeader());
  OpenAndWalk(rig, "T.dbf", true);
}

void FuzzMemoHeader(std::span<const std::uint8_t> data) {
  const auto kind = static_cast<MemoTableKind>((data.empty() ? 0 : data[0]) % kMemoTableKinds);
  EngineRig rig;
  rig.files.Put("T.dbf", MemoTable(kind));
  const std::span<const std::uint8_t> memo = data.empty() ? data : data.subspan(1);
  rig.files.Put(kind == MemoTableKind::StandardSmt ? "T.smt" : "T.fpt", memo);
  OpenAndWalk(rig, "T.dbf", false);
}

}  // namespace quorvel::fuzz
