#pragma once
// The table engine with the run's settings (deleted records hidden, automatic order 1) over
// tables with production indexes written by the fixture maker or copied from the independent
// fixtures, and the few steps the index tests repeat.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/engine/engine_harness.h"
#include "tools/fixture/cdx_writer.h"
#include "tools/fixture/table_description.h"

namespace quorvel::testing {

// Writes `dbf` and, when an index is given, the production index beside it (".cdx").
void WriteIndexedTable(const std::filesystem::path& dbf, const fixture::TableSpec& table,
                       const fixture::IndexSpec* index);
std::filesystem::path IndexPathOf(const std::filesystem::path& dbf);

// A character-field record from texts.
fixture::RecordSpec TextRecord(const std::vector<std::string>& texts, bool deleted = false);

struct IndexRig {
  IndexRig();

  bool Open(const std::filesystem::path& table, const std::string& alias) { return h.Open(table, alias); }
  void Select(const std::string& alias);
  // Record numbers from GoFirst to the end position in the controlling order.
  std::vector<std::uint32_t> Walk();
  // The found flag and the record number the seek leaves (the count + 1 at the end position).
  std::pair<bool, std::uint32_t> Seek(const Value& value);
  std::uint32_t Recno();
  // Lock, assign one field, release: one change written back.
  void Change(const std::string& field, const Value& value);
  void Skip();
  void GoFirst();

  EngineHarness h;
};

}  // namespace quorvel::testing
