#pragma once
// The locking protocol's floor: per contact, exactly the operating-system calls that the
// protocol asks of the repair run, on the same files, and nothing else. The controlling order
// of each log table and the entity lookups are worked out in memory beforehand; no table
// engine, no index pages, no console.
//
// Per contact, in the run's order:
//   record lock (one byte, exclusive, tried once)
//   read of the log record under the lock (its CODENT)
//   the seek: entity index read lock (shared, waited for), 8-byte read of its change marks,
//     release; when the entity is found, the read of the entity record it lands on
//   write of the log record; when DXCC changed (a DXCC tag key changes), inside the log
//     index write lock (exclusive, waited for): 8-byte read of the change marks, 12-byte write
//     at offset 0 with the directory's root pointer cleared and the change counter raised, the
//     record, the 12 bytes again with the root pointer back, release
//   release of the record lock
//   the move: log index read lock, 8-byte read of the change marks, release; then the read of
//     the record reached (its deletion test)
// Around the walk of a table: the first move's lock and read, the last move's lock, and the
// commit of the written files at the close.

#include <cstdint>
#include <filesystem>

#include "platform/file_system.h"

namespace quorvel::bench {

// Operating-system requests the floor made, by kind.
struct FloorCalls {
  std::uint64_t locks = 0;
  std::uint64_t unlocks = 0;
  std::uint64_t reads = 0;
  std::uint64_t writes = 0;
  std::uint64_t flushes = 0;
  std::uint64_t opens = 0;
  std::uint64_t total() const { return locks + unlocks + reads + writes + flushes + opens; }
};

struct FloorResult {
  std::uint64_t contacts = 0;
  std::uint64_t notFound = 0;
  double seconds = 0;   // the timed part: opens, walks and closes
  FloorCalls calls;      // in the timed part
};

// Walks every log table that `datos`/Libros.dbf names, over the entities of `datos`/ent.dbf.
// Throws std::runtime_error when a file is not as the benchmark tables are made.
FloorResult RunFloor(platform::FileSystem& files, const std::filesystem::path& datos);

}  // namespace quorvel::bench
