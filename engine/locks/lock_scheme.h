#pragma once
// Where the locks that programs sharing a table agree on lie in its table and index files.

#include <cstdint>

#include "engine/locks/open_file.h"

namespace quorvel::engine {

// Descending when the table's production index is open in the work area, Offset otherwise.
enum class PositionRule { Descending, Offset };

ByteRange RecordLockRange(PositionRule rule, std::uint32_t headerLength, std::uint32_t recordLength,
                          std::uint32_t recordNumber);
ByteRange WholeTableLockRange(PositionRule rule);
ByteRange TableHeaderLockRange(PositionRule rule);
ByteRange IndexLockRange();

}  // namespace quorvel::engine
