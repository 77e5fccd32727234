// The key buffer: 50 slots, one always free.

#include <gtest/gtest.h>

#include "console/key_buffer.h"

namespace quorvel::console {
namespace {

TEST(KeyBuffer, HoldsFortyNineKeysAndLosesEveryLaterOne) {
  KeyBuffer buffer(50);
  for (int i = 0; i < 60; ++i) buffer.Put(Key::Char(static_cast<char16_t>(u'0' + i)));
  EXPECT_EQ(buffer.size(), 49);
  for (int i = 0; i < 49; ++i) {
    ASSERT_EQ(buffer.Take(), Key::Char(static_cast<char16_t>(u'0' + i))) << i;
  }
  EXPECT_EQ(buffer.Take(), std::nullopt);
  // The ring goes on after wrapping round.
  buffer.Put(Key::Char(u'x'));
  EXPECT_EQ(buffer.Take(), Key::Char(u'x'));
}

TEST(KeyBuffer, AMouseMoveIsNotStoredAfterAMouseMove) {
  const Key move = Key::Mouse(MouseKind::Move);
  KeyBuffer buffer(50);
  buffer.Put(move);
  buffer.Put(move);
  buffer.Put(Key::Mouse(MouseKind::LeftPress));
  buffer.Put(move);
  buffer.Put(move);
  EXPECT_EQ(buffer.size(), 3);
  EXPECT_EQ(buffer.Take(), move);
  EXPECT_EQ(buffer.Take(), Key::Mouse(MouseKind::LeftPress));
  EXPECT_EQ(buffer.Take(), move);
  // An empty buffer takes a move even when the key taken out last was one.
  buffer.Put(move);
  EXPECT_EQ(buffer.size(), 1);
}

}  // namespace
}  // namespace quorvel::console
