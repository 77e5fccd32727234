// The expanded keys of a leaf keep their compressed size and largest record number up to date
// as keys come and go; both must always equal what a fresh count over the keys gives, or a
// leaf would be split too late (and fail to encode) or too early.

#include "engine/format/leaf_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/format/cdx_page.h"

namespace quorvel::engine::format {
namespace {

// Keys drawn from a small alphabet with blanks, so that repeated leading bytes, left-out
// trailing blanks, equal keys and all-blank keys all occur.
std::string RandomKey(std::uint32_t& seed, std::size_t length) {
  auto next = [&seed] { seed = seed * 1103515245u + 12345u; return seed >> 16; };
  const std::size_t used = next() % (length + 1);
  std::string key;
  for (std::size_t i = 0; i < used; ++i) key.push_back("AB C"[next() % 4]);
  return key;
}

void ExpectCountsAgree(const LeafKeys& keys, const std::string& step) {
  const LeafKeys fresh = LeafKeys::Of(keys.Entries(), keys.keyLength(), keys.padByte());
  ASSERT_EQ(keys.storedKeyBytes(), fresh.storedKeyBytes()) << step;
  ASSERT_EQ(keys.largestRecordNumber(), fresh.largestRecordNumber()) << step;
  if (!LeafFits(keys)) return;
  // The encoder's free-byte count says the same.
  LeafPage page{CdxPageHeader{}, LeafLayout{}, keys};
  CdxPageBytes bytes{};
  ASSERT_TRUE(EncodeLeafPage(page, keys.keyLength(), keys.padByte(), bytes)) << step;
  const std::size_t freeBytes = bytes[12] | (bytes[13] << 8);
  ASSERT_EQ(kCdxPageSize - freeBytes, LeafBytesNeeded(keys, page.layout)) << step;
}

TEST(LeafKeys, CountsFollowInsertsAndErasesAnywhere) {
  for (const std::size_t length : {1u, 3u, 6u}) {
    std::uint32_t seed = static_cast<std::uint32_t>(length) * 7919u;
    auto next = [&seed] { seed = seed * 1103515245u + 12345u; return seed >> 16; };
    LeafKeys keys(length, 0x20);
    for (int step = 0; step < 3000; ++step) {
      const bool grow = keys.size() < 5 || (keys.size() < 60 && next() % 3 != 0);
      std::string what;
      if (grow) {
        // Kept in key order, as a tag's leaf is.
        std::string key = RandomKey(seed, length);
        key.resize(length, ' ');
        std::size_t at = 0;
        while (at < keys.size() && keys.key(at) < key) ++at;
        const auto record = static_cast<std::uint32_t>(next() % 5000 + 1);
        keys.Insert(at, key, record);
        what = "insert at " + std::to_string(at);
      } else {
        const std::size_t at = next() % keys.size();
        keys.Erase(at);
        what = "erase at " + std::to_string(at);
      }
      ExpectCountsAgree(keys, "length " + std::to_string(length) + ", step " + std::to_string(step) + ": " + what);
    }
  }
}

TEST(LeafKeys, SlicesAndJoinsKeepTheirCounts) {
  std::uint32_t seed = 99;
  std::vector<KeyEntry> entries;
  for (std::uint32_t r = 1; r <= 40; ++r) entries.push_back({RandomKey(seed, 5), r * 37});
  std::sort(entries.begin(), entries.end(), [](const KeyEntry& a, const KeyEntry& b) { return a.key < b.key; });
  const LeafKeys all = LeafKeys::Of(entries, 5, 0x20);
  for (const std::size_t cut : {0u, 1u, 17u, 39u, 40u}) {
    LeafKeys left = all.Slice(0, cut);
    LeafKeys right = all;
    right.EraseFront(cut);
    ExpectCountsAgree(left, "left of " + std::to_string(cut));
    ExpectCountsAgree(right, "right of " + std::to_string(cut));
    LeafKeys appended = left;
    appended.Append(right);
    EXPECT_EQ(appended, all) << cut;
    ExpectCountsAgree(appended, "appended at " + std::to_string(cut));
    right.Prepend(left);
    EXPECT_EQ(right, all) << cut;
    ExpectCountsAgree(right, "joined at " + std::to_string(cut));
  }
}

TEST(LeafKeys, KeysAreCutOrPaddedToTheKeyLength) {
  LeafKeys keys(4, 0x00);
  keys.Insert(0, "ABCDEF", 1);
  keys.Insert(1, std::string("B"), 2);
  EXPECT_EQ(keys.key(0), "ABCD");
  EXPECT_EQ(keys.key(1), std::string("B\0\0\0", 4));
  EXPECT_EQ(keys.trailing(1), 3u);
  EXPECT_EQ(keys.storedKeyBytes(), 4u + 1u);
}

}  // namespace
}  // namespace quorvel::engine::format
