#pragma once
// The benchmark tables: Libros with the three books, ent with 400 entities and its CODENT tag,
// and one log table per book with a production index on UPPER(CALL), DXCC and
// DTOS(FECHA)+CALL (in scenario D also on DXCC+NOTA and DXCC+COMENT, keys of 240 and 160
// bytes). The contacts' DXCC and CODENT values follow the scenario. Made from a
// fixed seed: the same bytes every time for the same size and scenario.

#include <cstddef>
#include <filesystem>

#include "bench/scenario.h"

namespace quorvel::bench {

inline constexpr std::size_t kEntityCount = 400;

struct BenchTables {
  std::size_t contacts = 10000;  // over all log tables
  Scenario scenario = Scenario::AllRight;
};

// Writes the tables into `datos` (which must exist). Throws fixture::FixtureError.
void WriteBenchTables(const BenchTables& tables, const std::filesystem::path& datos);

}  // namespace quorvel::bench
