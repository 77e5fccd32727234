/*
 * Helpers shared by the index tests: they write a table through the fixture maker, with or without
 * a production index beside it, build character records from texts, and drive an engine harness
 * set to hide deleted records and to open with automatic order 1. Each move wraps its engine call
 * in a trace scope named after the matching command, so the harness's call stack shows every step
 * while it runs.
 */
#include "tests/index/index_rig.h"

#include <gtest/gtest.h>

#include "engine/file_names.h"
#include "tools/fixture/dbf_writer.h"
#include "tools/fixture/table_reader.h"

namespace quorvel::testing {

std::filesystem::path IndexPathOf(const std::filesystem::path& dbf) {
  // replace_extension swaps whatever extension the table has, so a table with any suffix gets its
  // index beside it under ".cdx".
  std::filesystem::path cdx = dbf;
  return cdx.replace_extension(".cdx");
}

void WriteIndexedTable(const std::filesystem::path& dbf, const fixture::TableSpec& table,
                       const fixture::IndexSpec* index) {
  if (index == nullptr) {
    fixture::WriteTable(table, dbf);
  } else {
    fixture::WriteIndexedTable(table, *index, dbf);
  }
}

fixture::RecordSpec TextRecord(const std::vector<std::string>& texts, bool deleted) {
  std::vector<Value> values;
  for (const std::string& t : texts) values.push_back(Value::Text(t));
  return fixture::ValuesRecord(std::move(values), deleted);
}

IndexRig::IndexRig() {
  h.settings.deletedHidden = true;
  h.settings.autoOrder = 1;
}

void IndexRig::Select(const std::string& alias) { h.engine.SelectAreaByAliasText(alias); }

std::uint32_t IndexRig::Recno() {
  const engine::WorkArea* area = h.engine.CurrentWorkArea();
  return area == nullptr ? 0 : area->recordNumber;
}

void IndexRig::GoFirst() {
  TraceScope trace(h.calls, "DBGOTOP");
  h.engine.GoFirst();
}

void IndexRig::Skip() {
  TraceScope trace(h.calls, "DBSKIP");
  h.engine.SkipForward();
}

std::vector<std::uint32_t> IndexRig::Walk() {
  std::vector<std::uint32_t> order;
  GoFirst();
  // The cap of 100000 records ends a walk that never reaches the end position instead of looping
  // forever.
  while (!h.engine.AtEnd() && order.size() < 100000) {
    order.push_back(Recno());
    Skip();
  }
  return order;
}

std::pair<bool, std::uint32_t> IndexRig::Seek(const Value& value) {
  TraceScope trace(h.calls, "DBSEEK");
  const bool found = h.engine.SeekKey(value);
  return {found, Recno()};
}

void IndexRig::Change(const std::string& field, const Value& value) {
  {
    TraceScope trace(h.calls, "RLOCK");
    h.engine.LockCurrentRecord();
  }
  h.engine.AssignField(field, value);
  TraceScope trace(h.calls, "DBUNLOCK");
  h.engine.ReleaseRecordLocks();
}

}  // namespace quorvel::testing
