#pragma once
// Whether the table engine opens a table's production index, so that its write-backs keep the
// tags (without the index side it works in record order and the tags are left as they are).

#include <filesystem>

namespace quorvel::testing {

bool EngineOpensProductionIndex(const std::filesystem::path& dbf);

}  // namespace quorvel::testing
