// Where the locks lie that every program sharing a table computes the same way.

#include <gtest/gtest.h>

#include "engine/locks/lock_scheme.h"

namespace quorvel::engine {
namespace {

struct RecordCase {
  PositionRule rule;
  std::uint32_t header, length, record;
  std::uint64_t expected;
};

TEST(LockSchemeTest, RecordLockPositions) {
  const RecordCase cases[] = {
      {PositionRule::Descending, 130, 50, 1, 0x7FFFFFFD},
      {PositionRule::Descending, 130, 50, 1000, 0x7FFFFC16},
      {PositionRule::Descending, 999, 999, 0x07FFFFFF, 0x77FFFFFF},  // last one the whole table covers
      {PositionRule::Offset, 130, 50, 3, 0x400000E6},
      {PositionRule::Offset, 130, 50, 1, 0x40000082},
      // The record offset is a 32-bit value: it wraps for a table beyond 4 GB.
      {PositionRule::Offset, 0x100, 0x10000, 0x10001, 0x40000100},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RecordLockRange(c.rule, c.header, c.length, c.record), (ByteRange{c.expected, 1}))
        << "record " << c.record;
  }
}

TEST(LockSchemeTest, WholeTableHeaderAndIndexRanges) {
  EXPECT_EQ(WholeTableLockRange(PositionRule::Descending), (ByteRange{0x77FFFFFF, 0x07FFFFFF}));
  EXPECT_EQ(WholeTableLockRange(PositionRule::Offset), (ByteRange{0x40000001, 0x3FFFFFFD}));
  EXPECT_EQ(TableHeaderLockRange(PositionRule::Descending), (ByteRange{0x7FFFFFFE, 1}));
  EXPECT_EQ(TableHeaderLockRange(PositionRule::Offset), (ByteRange{0x40000000, 1}));
  EXPECT_EQ(IndexLockRange(), (ByteRange{0x7FFFFFFE, 1}));
}

TEST(LockSchemeTest, WholeTableRangeEndsJustBelowTheHeaderByteAndCoversTheRecords) {
  for (const PositionRule rule : {PositionRule::Descending, PositionRule::Offset}) {
    const ByteRange whole = WholeTableLockRange(rule);
    EXPECT_EQ(whole.start + whole.length, TableHeaderLockRange(PositionRule::Descending).start);
    const ByteRange first = RecordLockRange(rule, 130, 50, 1);
    EXPECT_GE(first.start, whole.start);
    EXPECT_LT(first.start, whole.start + whole.length);
  }
}

}  // namespace
}  // namespace quorvel::engine
