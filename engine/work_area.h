#pragma once
// A work area: one open table with its files, its position and record buffer, its record locks
// and its pending change. The index side (production index, tags, controlling order) keeps its
// own state behind IndexSide, which this header only names.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/locks/lock_scheme.h"
#include "engine/locks/open_file.h"

namespace quorvel::engine {

// Standard dBASE tables, or the FoxPro kind (version bytes 0x30-0x32) with field flags.
enum class TableKind { Standard, FoxPro };
enum class MemoKind { None, Fpt, Dbt, Smt };

// Field flags of the FoxPro kind (descriptor byte 18).
inline constexpr std::uint8_t kFieldSystem = 0x01;
inline constexpr std::uint8_t kFieldNullable = 0x02;
inline constexpr std::uint8_t kFieldBinary = 0x04;

struct Field {
  std::string name;            // upper case, at most 10 characters
  std::uint8_t type = 'C';     // the type byte as stored
  std::uint16_t length = 0;    // bytes in the record
  std::uint8_t decimals = 0;
  std::uint8_t flags = 0;      // FoxPro kind only; 0 in standard tables
  std::uint32_t offset = 0;    // in the record; the deletion byte is at 0
  std::uint16_t descriptor = 0;  // position among the table's descriptors, from 0
  std::optional<std::uint32_t> nullBit;  // bit in the null-flags field, for nullable fields
};

struct MemoFile {
  std::string name;
  MemoKind kind = MemoKind::None;
  std::uint32_t blockSize = 0;
  std::unique_ptr<OpenFile> file;
  bool writtenSinceCommit = false;
};

// What the index side keeps for a work area: its open index files, their tags, the hot keys
// of a pending change and the controlling order. Defined by the index code.
struct IndexSide;
struct IndexSideDeleter {
  void operator()(IndexSide* side) const;
};

struct WorkArea {
  int number = 0;
  std::string driver;       // "DBFCDX"
  std::string alias;        // upper case
  std::string fileName;     // as opened: default extension added, directory part kept
  bool shared = true;
  bool readOnly = false;
  TableKind tableKind = TableKind::Standard;
  MemoKind memoKind = MemoKind::None;
  std::uint8_t version = 0;
  std::uint32_t headerLength = 0;  // H
  std::uint32_t recordLength = 0;  // L: the deletion byte plus every field's bytes
  std::uint32_t recordCount = 0;
  std::vector<Field> fields;       // descriptor order, system fields left out
  // The null-flags field of a FoxPro table ("_NullFlags"), kept apart from the fields.
  std::optional<Field> nullFlags;

  std::unique_ptr<OpenFile> table;
  std::optional<MemoFile> memo;

  // Lock positions: the rule follows the has-tags mark, which the production index step sets
  // exactly when the production index is open in this work area.
  bool hasTags = false;
  PositionRule positionRule() const { return hasTags ? PositionRule::Descending : PositionRule::Offset; }

  // Position (record number order or the controlling tag's).
  std::uint32_t recordNumber = 0;  // 1..recordCount, or recordCount + 1 at the end position
  bool positioned = false;
  bool atEnd = true;
  bool found = false;
  bool deleted = false;
  std::vector<std::uint8_t> record;  // L bytes
  bool bufferValid = false;

  // Record locks and the pending change.
  std::vector<std::uint32_t> lockList;  // in the order they were granted
  bool wholeTableLocked = false;
  bool headerLocked = false;
  bool changePending = false;
  // The record buffer and deletion flag as they were when the pending change began: the
  // record as the file holds it, for the index upkeep and for putting back a record written
  // only in part (the buffer's room is reused).
  std::vector<std::uint8_t> hotRecord;
  bool hotDeleted = false;
  bool dataWritten = false;  // a record was written since the open or the last commit

  // The index side; empty while the table has no open index file.
  std::unique_ptr<IndexSide, IndexSideDeleter> index;

  // The record as it reads at the end position: the deletion byte and every character,
  // numeric, logical, 8-byte date and 10-byte memo field blank, every other byte zero.
  std::vector<std::uint8_t> BlankRecord() const;

  // A field by name, without regard to letter case; null when the table has none.
  const Field* FindField(std::string_view name) const;

  // Byte offset of record n (from 1) in the table file.
  std::uint64_t RecordOffset(std::uint32_t n) const {
    return static_cast<std::uint64_t>(headerLength) +
           static_cast<std::uint64_t>(n - 1) * static_cast<std::uint64_t>(recordLength);
  }
};

}  // namespace quorvel::engine
