// Leaf and interior page codecs: round trips over pages written by an independent engine,
// the compression rules, layout widths and damage detection.

#include "engine/format/cdx_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>

#include "engine/format/byte_codec.h"
#include "tests/cdx/fixture_pages.h"
#include "tests/support/scratch_dir.h"

namespace quorvel::engine::format {
namespace {

using testing::FixtureIndexBytes;
using testing::kBlank;

// Reads a whole index file from the independent fixtures' "datos" directory into memory for
// page-level inspection.
FixtureIndexBytes Fixture(const char* name) {
  return FixtureIndexBytes(testing::ReadFileBytes(testing::IndependentFixtures() / "datos" / name));
}

// Re-encoding every leaf of the independent files gives the same page, byte for byte: the
// same counts, the same widths and the same free-byte count.
TEST(CdxLeafCodec, ReencodingIndependentLeavesGivesIdenticalPages) {
  for (const char* file : {"ent.cdx", "Libros.cdx", "LogTest.cdx"}) {
    const FixtureIndexBytes index = Fixture(file);
    // Offset 0 is the directory's own header, so the leaves of the tag directory are re-encoded
    // along with those of every tag.
    std::vector<std::uint32_t> headers{0};
    for (const auto& tag : index.Tags()) headers.push_back(tag.headerOffset);
    std::size_t leaves = 0;
    for (std::uint32_t header : headers) {
      for (const auto& leaf : index.Leaves(header, kBlank)) {
        SCOPED_TRACE(std::string(file) + " leaf at " + std::to_string(leaf.offset));
        // The result converts to false on failure, and its damage description then says why.
        auto decoded = DecodeLeafPage(leaf.bytes, leaf.keyLength, kBlank);
        ASSERT_TRUE(decoded) << decoded.damage.description;
        for (const KeyEntry& e : decoded.value->keys.Entries()) ASSERT_EQ(e.key.size(), leaf.keyLength);
        CdxPageBytes again{};
        ASSERT_TRUE(EncodeLeafPage(*decoded.value, leaf.keyLength, kBlank, again));
        // The whole 512-byte page is compared, so the free-byte count and the unused space must
        // match too, not just the keys.
        EXPECT_TRUE(std::equal(again.begin(), again.end(), leaf.bytes.begin()));
        ++leaves;
      }
    }
    // Guards against a fixture that yields no leaves and would otherwise pass without checking
    // anything.
    EXPECT_GT(leaves, 0u);
  }
}

struct CompressionCase {
  const char* name;
  std::vector<std::string> keys;        // full-length keys, in order
  std::vector<std::size_t> duplicates;  // expected per key
  std::vector<std::size_t> trailings;
};

// Reads the counts straight out of the key-information entries.
void CountsOf(const CdxPageBytes& page, std::vector<std::size_t>& dup, std::vector<std::size_t>& trail) {
  // Header layout this relies on: the key count is a little-endian 16-bit value at offset 2. The
  // duplicate and trailing masks are at offsets 18 and 19. The record-number and duplicate bit
  // widths are at 20 and 21, and the bytes per entry at 23. Entries start at 24.
  const std::span<const std::uint8_t> b(page);
  const std::size_t n = GetLe16(b, 2);
  const std::uint8_t rb = page[20], db = page[21], bpe = page[23];
  for (std::size_t i = 0; i < n; ++i) {
    std::uint64_t info = 0;
    // Each entry is a little-endian integer of bpe bytes: the record number in the low rb bits,
    // then the duplicate count, then the trailing count.
    for (std::size_t k = 0; k < bpe; ++k) info |= std::uint64_t{page[24 + i * bpe + k]} << (8 * k);
    dup.push_back((info >> rb) & page[18]);
    trail.push_back((info >> (rb + db)) & page[19]);
  }
}

TEST(CdxLeafCodec, CompressionFollowsTheRulesReadersRelyOn) {
  // Worked case: "AB  C" after "AB   " shares four bytes, but the first key's significant part is
  // only "AB", so its duplicate count stops at 2.
  const std::vector<CompressionCase> cases = {
      {"shared prefix", {"ABCD ", "ABXY "}, {0, 2}, {1, 1}},
      {"equal keys without pad", {"ABCDE", "ABCDE"}, {0, 5}, {0, 0}},
      {"equal keys with pad repeat only significant bytes", {"AB   ", "AB   "}, {0, 2}, {3, 3}},
      {"all-blank key then any key", {"     ", "     ", "A    "}, {0, 0, 0}, {5, 5, 4}},
      {"prefix never reaches into left-out bytes", {"AB   ", "AB  C"}, {0, 2}, {3, 0}},
      {"counts never exceed the key length", {"A B  ", "A    "}, {0, 1}, {2, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LeafPage leaf;
    leaf.header.attributes = kPageRoot | kPageLeaf;
    std::vector<KeyEntry> entries;
    for (std::size_t i = 0; i < c.keys.size(); ++i) entries.push_back({c.keys[i], static_cast<std::uint32_t>(i + 1)});
    // Keys are 5 bytes and blank-padded, and record numbers run 1, 2, 3 in key order.
    leaf.keys = LeafKeys::Of(entries, 5, kBlank);
    CdxPageBytes page{};
    ASSERT_TRUE(EncodeLeafPage(leaf, 5, kBlank, page));
    std::vector<std::size_t> dup, trail;
    CountsOf(page, dup, trail);
    EXPECT_EQ(dup, c.duplicates);
    EXPECT_EQ(trail, c.trailings);
    auto back = DecodeLeafPage(page, 5, kBlank);
    ASSERT_TRUE(back) << back.damage.description;
    // Decoding restores the left-out trailing blanks and shared prefixes, giving back the exact
    // full-length keys.
    EXPECT_EQ(back.value->keys.Entries(), entries);
  }
}

TEST(CdxLeafCodec, ZeroPadForNonCharacterKeys) {
  LeafPage leaf;
  // With a 0x00 pad byte, trailing zero bytes are what gets left out: each key here ends in two,
  // hence counts of 2.
  const std::vector<KeyEntry> entries = {{std::string("\x80\x01\0\0", 4), 7}, {std::string("\x80\x02\0\0", 4), 9}};
  leaf.keys = LeafKeys::Of(entries, 4, 0x00);
  CdxPageBytes page{};
  ASSERT_TRUE(EncodeLeafPage(leaf, 4, 0x00, page));
  std::vector<std::size_t> dup, trail;
  CountsOf(page, dup, trail);
  EXPECT_EQ(trail, (std::vector<std::size_t>{2, 2}));
  auto back = DecodeLeafPage(page, 4, 0x00);
  ASSERT_TRUE(back);
  EXPECT_EQ(back.value->keys.Entries(), entries);
}

TEST(CdxLeafCodec, LayoutHoldsTheLargestRecordNumberAndWidensByteByByte) {
  // LeafLayout is record bits, duplicate bits, trailing bits and bytes per entry. For key length
  // 20 the counts need 5 bits each (0 to 20), so a 3-byte entry leaves 14 bits for the record
  // number.
  EXPECT_EQ(ChooseLeafLayout(20, 3), (LeafLayout{14, 5, 5, 3}));
  EXPECT_EQ(ChooseLeafLayout(4, 344), (LeafLayout{18, 3, 3, 3}));
  EXPECT_EQ(ChooseLeafLayout(3, 2000), (LeafLayout{12, 2, 2, 2}));
  EXPECT_EQ(ChooseLeafLayout(10, 65535), (LeafLayout{16, 4, 4, 3}));
  // Record 65535 just fills the 16 bits left by 4-bit counts in 3 bytes; 65536 needs 17 bits, so
  // the entry grows to 4 bytes.
  EXPECT_EQ(ChooseLeafLayout(10, 65536), (LeafLayout{24, 4, 4, 4}));
  EXPECT_EQ(ChooseLeafLayout(240, 0xFFFFFFFFu), (LeafLayout{32, 8, 8, 6}));
  // A wider current layout is kept; a narrower one grows until the numbers fit.
  EXPECT_EQ(ChooseLeafLayout(10, 5, LeafLayout{24, 4, 4, 4}), (LeafLayout{24, 4, 4, 4}));
  // 70000 needs 17 bits and the current 3-byte layout has 16, so it widens to 4 bytes.
  EXPECT_EQ(ChooseLeafLayout(10, 70000, LeafLayout{16, 4, 4, 3}), (LeafLayout{24, 4, 4, 4}));
  // Another writer's narrow layout is kept while its record numbers fit, however narrow.
  EXPECT_EQ(ChooseLeafLayout(10, 255, LeafLayout{8, 4, 4, 2}), (LeafLayout{8, 4, 4, 2}));
  // Record 256 needs 9 bits, one more than the narrow layout's 8, so it moves to the 3-byte
  // layout.
  EXPECT_EQ(ChooseLeafLayout(10, 256, LeafLayout{8, 4, 4, 2}), (LeafLayout{16, 4, 4, 3}));
  EXPECT_EQ(NarrowestLeafLayout(10, 255), (LeafLayout{8, 4, 4, 2}));
  EXPECT_EQ(NarrowestLeafLayout(240, 3), (LeafLayout{8, 8, 8, 3}));

  // Encoding a record number that outgrows the leaf's width widens the entries.
  LeafPage leaf;
  leaf.layout = LeafLayout{16, 4, 4, 3};
  const std::vector<KeyEntry> entries = {{"AAAAAAAAAA", 1}, {"BBBBBBBBBB", 100000}};
  leaf.keys = LeafKeys::Of(entries, 10, kBlank);
  CdxPageBytes page{};
  ASSERT_TRUE(EncodeLeafPage(leaf, 10, kBlank, page));
  // Record 100000 needs 17 bits, more than the 16 left in a 3-byte entry, so byte 23 (bytes per
  // entry) becomes 4.
  EXPECT_EQ(page[23], 4);
  auto back = DecodeLeafPage(page, 10, kBlank);
  ASSERT_TRUE(back);
  EXPECT_EQ(back.value->keys.Entries(), entries);
}

TEST(CdxLeafCodec, FitsAnswersWhetherEncodingSucceeds) {
  // Distinct 10-byte keys with nothing in common take 3 + 10 bytes each when their record
  // numbers need 12 bits: 37 fit in 488. Up to record 255 the narrowest layout (2-byte entries)
  // holds them all: 40 take 480 bytes.
  struct Case {
    std::uint32_t firstRecord;
    std::size_t mostThatFit;
  };
  // Records from 3000 need 12 bits: 37 × 13 = 481 fits in 488 but 38 × 13 = 494 does not. From
  // record 1, 40 × 12 = 480 fits and 41 × 12 = 492 does not.
  for (const Case c : {Case{3000, 37}, Case{1, 40}}) {
    std::vector<KeyEntry> entries;
    for (int i = 0; i < 41; ++i) {
      std::string key(10, static_cast<char>('A' + i % 26));
      // A distinct first byte leaves no shared prefix, and the repeated letter leaves no trailing
      // blanks, so every key costs all 10 bytes.
      key[0] = static_cast<char>('!' + i);
      entries.push_back({key, c.firstRecord + static_cast<std::uint32_t>(i)});
    }
    // The entries are sorted because a leaf's keys must be in key order.
    std::sort(entries.begin(), entries.end(), [](const KeyEntry& a, const KeyEntry& b) { return a.key < b.key; });
    for (std::size_t n = 30; n <= 41; ++n) {
      std::span<const KeyEntry> some(entries.data(), n);
      LeafPage leaf;
      leaf.keys = LeafKeys::Of(some, 10, kBlank);
      CdxPageBytes page{};
      // LeafFits must agree with the encoder at every count, including the one just past the
      // limit.
      EXPECT_EQ(LeafFits(leaf.keys), n <= c.mostThatFit) << n;
      EXPECT_EQ(EncodeLeafPage(leaf, 10, kBlank, page), n <= c.mostThatFit) << n;
      // A new leaf takes the narrow layout only when the usual one does not hold its keys.
      if (n <= c.mostThatFit) {
        EXPECT_EQ(leaf.layout.bytesPerEntry, n <= 37 ? 3 : 2) << n;
      }
    }
  }
}

// A leaf page of key length 5 with three keys, and the damage done to it.
CdxPageBytes ThreeKeyLeaf() {
  LeafPage leaf;
  leaf.header.attributes = kPageRoot | kPageLeaf;
  // The entries use the 3-byte layout for key length 5: 3-bit counts and 18 record bits. This
  // places the first entry's counts in byte 26, which the damage cases rely on.
  leaf.keys = LeafKeys::Of(std::vector<KeyEntry>{{"ABC  ", 1}, {"ABD  ", 2}, {"XYZZY", 3}}, 5, kBlank);
  CdxPageBytes page{};
  EXPECT_TRUE(EncodeLeafPage(leaf, 5, kBlank, page));
  return page;
}

TEST(CdxLeafCodec, DamageIsDescribedNeverTrusted) {
  struct Damage {
    const char* name;
    void (*apply)(CdxPageBytes&);
  };
  const std::vector<Damage> cases = {
      {"interior attributes", [](CdxPageBytes& p) { p[0] = 1; }},
      {"key count beyond the page", [](CdxPageBytes& p) { p[2] = 0xFF; p[3] = 0x00; }},
      {"trailing count above the key length", [](CdxPageBytes& p) { p[26] = 0xFF; }},
      {"duplicate count on the first key", [](CdxPageBytes& p) { p[26] |= 0x04; }},
      {"entry width zero", [](CdxPageBytes& p) { p[23] = 0; }},
      {"widths beyond the entry", [](CdxPageBytes& p) { p[20] = 30; }},
      {"record width beyond 32", [](CdxPageBytes& p) { p[20] = 40; p[23] = 8; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CdxPageBytes page = ThreeKeyLeaf();
    c.apply(page);
    auto decoded = DecodeLeafPage(page, 5, kBlank);
    EXPECT_FALSE(decoded);
    EXPECT_FALSE(decoded.damage.description.empty());
  }
}

TEST(CdxLeafCodec, RandomBytesNeverCrashTheDecoder) {
  std::uint32_t seed = 12345;
  auto next = [&seed] { seed = seed * 1103515245u + 12345u; return static_cast<std::uint8_t>(seed >> 16); };
  for (int round = 0; round < 3000; ++round) {
    CdxPageBytes page = ThreeKeyLeaf();
    const int flips = 1 + round % 8;
    // Odd rounds disturb the first 64 bytes (header and leading entries), even rounds the last 64.
    for (int f = 0; f < flips; ++f) page[next() % 64 + (round % 2 ? 0 : 448)] = next();
    // The leaf bit is kept so that decoding gets past the attribute check into the entries.
    page[0] |= kPageLeaf;
    auto decoded = DecodeLeafPage(page, 5, kBlank);
    if (decoded) {
      // The only demands are no crash and that any accepted page yields full-length keys.
      for (const auto& e : decoded.value->keys.Entries()) ASSERT_EQ(e.key.size(), 5u);
    }
  }
}

TEST(CdxInteriorCodec, RoundTripAndCapacity) {
  // An interior entry is the key plus two 4-byte numbers in the 500 bytes after a 12-byte header.
  // For key length 10, 500 / 18 = 27; for key length 4, 500 / 12 = 41.
  EXPECT_EQ(InteriorCapacity(10), 27u);
  EXPECT_EQ(InteriorCapacity(4), 41u);
  EXPECT_EQ(InteriorCapacity(240), 2u);
  InteriorPage page;
  page.header = {kPageRoot, 0, kCdxNoPage, kCdxNoPage};
  // Children at 512 × (i + 2) are nonzero and page-aligned, and the 41 entries exactly fill the
  // capacity for 4-byte keys.
  for (std::uint32_t i = 0; i < 41; ++i) page.entries.push_back({std::string(4, static_cast<char>('0' + i)), i + 1, 512 * (i + 2)});
  CdxPageBytes bytes{};
  ASSERT_TRUE(EncodeInteriorPage(page, 4, bytes));
  auto back = DecodeInteriorPage(bytes, 4);
  ASSERT_TRUE(back);
  EXPECT_EQ(back.value->entries, page.entries);
  // The header was given a key count of 0, so the decoded 41 shows that the encoder counts the
  // entries itself.
  EXPECT_EQ(back.value->header.keyCount, 41);
  page.entries.push_back(page.entries.back());
  // A 42nd entry exceeds the capacity, and encoding refuses it.
  EXPECT_FALSE(EncodeInteriorPage(page, 4, bytes));
}

TEST(CdxInteriorCodec, DamageIsDescribed) {
  InteriorPage page;
  page.header = {0, 0, kCdxNoPage, kCdxNoPage};
  page.entries = {{"AAAA", 1, 1024}, {"BBBB", 2, 1536}};
  CdxPageBytes good{};
  ASSERT_TRUE(EncodeInteriorPage(page, 4, good));
  struct Damage {
    const char* name;
    void (*apply)(CdxPageBytes&);
  };
  const std::vector<Damage> cases = {
      {"leaf attributes", [](CdxPageBytes& p) { p[0] = 2; }},
      {"no keys", [](CdxPageBytes& p) { p[2] = 0; }},
      {"more keys than fit", [](CdxPageBytes& p) { p[2] = 42; }},
      {"child not on a page boundary", [](CdxPageBytes& p) { p[12 + 4 + 7] = 1; }},
      {"child offset zero", [](CdxPageBytes& p) { p[12 + 4 + 6] = 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CdxPageBytes bytes = good;
    c.apply(bytes);
    EXPECT_FALSE(DecodeInteriorPage(bytes, 4));
  }
}

TEST(CdxFreePage, NextPointerInFirstBytes) {
  CdxPageBytes page;
  page.fill(0xAB);
  EncodeFreePage(0x1200, page);
  // Whatever the page held before, the first four bytes carry the next free page and the rest is
  // zeroed.
  EXPECT_EQ(DecodeFreePageNext(page), 0x1200u);
  EXPECT_TRUE(std::all_of(page.begin() + 4, page.end(), [](std::uint8_t b) { return b == 0; }));
}

}  // namespace
}  // namespace quorvel::engine::format
