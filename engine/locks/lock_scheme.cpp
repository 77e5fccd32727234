#include "engine/locks/lock_scheme.h"

namespace quorvel::engine {

namespace {

constexpr std::uint64_t kDescendingTop = 0x7FFFFFFE;  // header byte; records lie below it
constexpr std::uint64_t kOffsetBase = 0x40000000;     // header byte; records above it by offset

}  // namespace

ByteRange RecordLockRange(PositionRule rule, std::uint32_t headerLength, std::uint32_t recordLength,
                          std::uint32_t recordNumber) {
  if (rule == PositionRule::Descending) return {kDescendingTop - recordNumber, 1};
  // The record's offset in the table file, a 32-bit value: the positions cover tables below 4 GB.
  const std::uint32_t offset = headerLength + (recordNumber - 1u) * recordLength;
  return {kOffsetBase + offset, 1};
}

ByteRange WholeTableLockRange(PositionRule rule) {
  // Both end at byte 0x7FFFFFFD, covering the records' lock bytes.
  if (rule == PositionRule::Descending) return {0x77FFFFFF, 0x07FFFFFF};
  return {kOffsetBase + 1, 0x3FFFFFFD};
}

ByteRange TableHeaderLockRange(PositionRule rule) {
  return {rule == PositionRule::Descending ? kDescendingTop : kOffsetBase, 1};
}

ByteRange IndexLockRange() { return {kDescendingTop, 1}; }

}  // namespace quorvel::engine
