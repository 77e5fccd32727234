// Reading the independent indexes: every tag walked in its own order, the seeks of the
// fixtures' README, and the key building and comparison rules of the search.

#include <gtest/gtest.h>

#include "engine/cdx/search_key.h"
#include "engine/cdx/tag_search.h"
#include "tests/cdx/test_index.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/scripted_raiser.h"

namespace quorvel::engine::cdx {
namespace {

using testing::ListedEntry;
using testing::TestIndex;

class IndependentIndexTest : public ::testing::Test {
 protected:
  // Each test opens a scratch copy, so its locks and writes never reach the shared fixture.
  TestIndex Open(const std::string& file) {
    return TestIndex(scratch_.Copy(testing::IndependentFixtures() / "datos" / file), raiser_);
  }
  testing::ScratchDir scratch_;
  testing::ScriptedRaiser raiser_;
};

TEST_F(IndependentIndexTest, EveryTagWalksAsTheListingGivesIt) {
  for (const char* base : {"ent", "Libros", "LogTest"}) {
    SCOPED_TRACE(base);
    TestIndex index = Open(std::string(base) + ".cdx");
    const auto listing = testing::ReadKeyListing(std::string(base) + ".keys.txt");
    // Tags must come in the listing's order as well as in its number, since they are matched by
    // position below.
    ASSERT_EQ(index->tags().size(), listing.size());
    for (std::size_t i = 0; i < listing.size(); ++i) {
      SCOPED_TRACE(listing[i].name);
      Tag& tag = *index->tags()[i];
      EXPECT_EQ(tag.name(), listing[i].name);
      // The walk must give every key and record number in the tag's own order, exactly as listed.
      EXPECT_EQ(testing::WalkTag(tag), listing[i].entries);
    }
  }
}

TEST_F(IndependentIndexTest, DirectoryGivesNamesAndHeaderOffsets) {
  TestIndex index = Open("LogTest.cdx");
  const auto entries = index->ReadTagDirectory();
  // The third entry is counted but its name and offset are not checked here.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "CALL");
  EXPECT_EQ(entries[0].headerOffset, 0x400u);
  EXPECT_EQ(entries[1].name, "CODENT");
  EXPECT_EQ(entries[1].headerOffset, 0x800u);
  EXPECT_EQ(entries[3].name, "FECHACALL");
  EXPECT_EQ(entries[3].headerOffset, 0x1000u);
}

struct Seek {
  const char* file;
  const char* tag;
  std::string value;
  std::uint32_t landing;  // record the search lands on, 0 for the end
  // When false, FindKey must return 0, even where the tag still stands on a key.
  bool found;
};

TEST_F(IndependentIndexTest, SeeksLandWhereTheReadmeSays) {
  // "099" lands on the first key it is a prefix of. "0001xx" is cut to the key length and lands as
  // "0001" does. The lowercase values match no key.
  const std::vector<Seek> seeks = {
      {"ent.cdx", "CODENT", "0001", 1, true},      {"ent.cdx", "CODENT", "0990", 341, true},
      {"ent.cdx", "CODENT", "099", 341, true},     {"ent.cdx", "CODENT", "0992", 344, true},
      {"ent.cdx", "CODENT", "0995", 343, true},    {"ent.cdx", "CODENT", "0001xx", 1, true},
      {"ent.cdx", "CODENT", "ea  ", 0, false},     {"LogTest.cdx", "CALL", "EA4AW", 1721, true},
      {"LogTest.cdx", "CALL", "9AB", 1295, true},  {"LogTest.cdx", "CALL", "ea4aw", 0, false},
  };
  for (const Seek& s : seeks) {
    SCOPED_TRACE(std::string(s.file) + " " + s.tag + " '" + s.value + "'");
    TestIndex index = Open(s.file);
    Tag& tag = index.tag(s.tag);
    index->LockIndexShared();
    // BuildSearchKey turns the text into the tag's key bytes before the search, cutting, padding
    // or upper-casing as the tag's type and case mark require.
    const std::uint32_t found = FindKey(tag, BuildSearchKey(Value::Text(s.value), tag, CompareMode::Prefix, kAnyRecord));
    EXPECT_EQ(found, s.found ? s.landing : 0u);
    // A landing of 0 means the tag ran off its end, so there is no position to check.
    if (s.landing != 0) {
      EXPECT_FALSE(tag.atEnd());
      EXPECT_EQ(tag.recordNumber(), s.landing);
    }
    index->UnlockIndexShared();
  }
}

// Record number 0xFFFFFFFF passes every equal key and steps back onto the last one.
TEST_F(IndependentIndexTest, AfterEveryRecordStandsOnTheLastEqualKey) {
  TestIndex index = Open("ent.cdx");
  Tag& tag = index.tag("CODENT");
  index->LockIndexShared();
  // kAfterEveryRecord orders the search after every record of an equal key, so the search passes
  // all of them.
  auto seek = [&](const char* value) {
    return FindKey(tag, BuildSearchKey(Value::Text(value), tag, CompareMode::Prefix, kAfterEveryRecord));
  };
  EXPECT_EQ(seek("0990"), 342u);  // 341 and 342 share the key
  EXPECT_EQ(seek("0001"), 1u);
  // Between keys: stands on the last key not greater, which does not match.
  EXPECT_EQ(seek("0002"), 0u);
  // Although FindKey returned 0, the tag is left standing on record 1, the last key below "0002".
  EXPECT_EQ(tag.recordNumber(), 1u);
  // Before every key: no key is not greater, so the tag is at its end.
  EXPECT_EQ(seek("0000"), 0u);
  EXPECT_TRUE(tag.atEnd());
  // After every key: the last key.
  EXPECT_EQ(seek("9999"), 0u);
  EXPECT_FALSE(tag.atEnd());
  // The first listing is CODENT's, and its last entry holds the greatest key.
  EXPECT_EQ(tag.currentKey(), testing::ReadKeyListing("ent.keys.txt")[0].entries.back().key);
  index->UnlockIndexShared();
}

TEST_F(IndependentIndexTest, RealRecordNumbersOrderEqualKeys) {
  TestIndex index = Open("ent.cdx");
  Tag& tag = index.tag("CODENT");
  index->LockIndexShared();
  // With a real record number, Exact mode picks one record among equal keys.
  EXPECT_EQ(FindKey(tag, SearchKey{"0990", CompareMode::Exact, 342}), 342u);
  EXPECT_EQ(FindKey(tag, SearchKey{"0990", CompareMode::Exact, 341}), 341u);
  // Past the last equal record: lands on the next key, which does not match.
  EXPECT_EQ(FindKey(tag, SearchKey{"0990", CompareMode::Exact, 343}), 0u);
  EXPECT_NE(tag.currentKey(), "0990");
  index->UnlockIndexShared();
}

TEST_F(IndependentIndexTest, DescendingTagStepsBackwardsThroughTheTree) {
  TestIndex index = Open("LogTest.cdx");
  Tag& tag = index.tag("FECHACALL");
  // Entry 3 is FECHACALL, as the directory test shows; its listing is already in the tag's
  // descending order.
  const auto listing = testing::ReadKeyListing("LogTest.keys.txt")[3].entries;
  index->LockIndexShared();
  // The first key of a descending tag is the listing's first entry, not the smallest key.
  TagFirstKey(tag);
  EXPECT_EQ(tag.currentKey(), listing.front().key);
  // Seek a key in the middle and step on from it in the tag's order.
  const ListedEntry middle = listing[listing.size() / 2];
  EXPECT_EQ(FindKey(tag, SearchKey{middle.key, CompareMode::Exact, middle.recordNumber}), middle.recordNumber);
  TagNextKey(tag);
  // One step on from the middle entry must give the listing's next entry, which proves that
  // stepping follows the tag's order.
  EXPECT_EQ(tag.recordNumber(), listing[listing.size() / 2 + 1].recordNumber);
  index->UnlockIndexShared();
}

// Search keys and comparisons read no file: tags made from a bare header stand for tags of
// any type.
class KeyRulesTest : public IndependentIndexTest {
 protected:
  // Libros.cdx is opened only so that the made-up tags have an index to belong to.
  KeyRulesTest() : index_(Open("Libros.cdx")) {}
  // The header carries only a key length, a signature and the case mark; the offset 0x400 and the
  // name "T" are placeholders for the Tag constructor.
  std::unique_ptr<Tag> MakeTag(std::uint16_t keyLength, KeyType type, bool caseMark = false) {
    format::CdxTagHeader header;
    header.keyLength = keyLength;
    header.signature = 1;
    header.caseMark = caseMark ? 1 : 0;
    return std::make_unique<Tag>(index_.index(), "T", 0x400, header, type);
  }
  TestIndex index_;
};

TEST_F(KeyRulesTest, CharacterKeysAreCutPaddedAndUpperCased) {
  auto tag = MakeTag(5, KeyType::Character);
  // A Prefix key is cut to the key length but not padded. An Exact key is padded with blanks to
  // all five bytes, and the record number has no effect on the bytes.
  EXPECT_EQ(BuildSearchKey(Value::Text("ABCDEFG"), *tag, CompareMode::Prefix, 0).bytes, "ABCDE");
  EXPECT_EQ(BuildSearchKey(Value::Text("ab"), *tag, CompareMode::Prefix, 0).bytes, "ab");
  EXPECT_EQ(BuildSearchKey(Value::Text("ab"), *tag, CompareMode::Exact, 7).bytes, "ab   ");
  auto upper = MakeTag(5, KeyType::Character, true);
  // With the case mark set, ASCII letters are upper-cased and the byte 0xE1 is left as it is.
  EXPECT_EQ(BuildSearchKey(Value::Text("ea4\xE1z"), *upper, CompareMode::Prefix, 0).bytes, "EA4\xE1Z");
  // A numeric tag pads text with NULs instead of blanks.
  EXPECT_EQ(BuildSearchKey(Value::Text("ab"), *MakeTag(5, KeyType::Numeric), CompareMode::Exact, 0).bytes,
            std::string("ab\0\0\0", 5));
}

TEST_F(KeyRulesTest, NumbersDatesAndLogicalsUseTheIndexEncoding) {
  auto num = MakeTag(8, KeyType::Numeric);
  // For an 8-byte key, the double's sign bit is set on positives and every bit is inverted on
  // negatives. So 0 and -0.0 both give 0x80 followed by zeros, 1.0 (0x3FF0...) gives 0xBFF0...,
  // and -1.0 (0xBFF0...) gives 0x400FFF....
  EXPECT_EQ(BuildSearchKey(Value::Integer(0), *num, CompareMode::Exact, 0).bytes, std::string("\x80\0\0\0\0\0\0\0", 8));
  EXPECT_EQ(BuildSearchKey(Value::Double(-0.0), *num, CompareMode::Exact, 0).bytes, std::string("\x80\0\0\0\0\0\0\0", 8));
  EXPECT_EQ(BuildSearchKey(Value::Integer(1), *num, CompareMode::Exact, 0).bytes, std::string("\xBF\xF0\0\0\0\0\0\0", 8));
  EXPECT_EQ(BuildSearchKey(Value::Integer(-1), *num, CompareMode::Exact, 0).bytes,
            std::string("\x40\x0F\xFF\xFF\xFF\xFF\xFF\xFF", 8));
  // Byte order is numeric order.
  const double values[] = {-1e9, -2.5, -1, 0, 0.5, 1, 3, 1e12};
  for (std::size_t i = 1; i < std::size(values); ++i) {
    EXPECT_LT(EncodeNumericKey(values[i - 1]), EncodeNumericKey(values[i])) << values[i];
  }
  auto small = MakeTag(4, KeyType::Numeric);
  // A 4-byte key holds an integer with its top bit flipped: 1 gives 80 00 00 01, and -1 (FFFFFFFF)
  // gives 7F FF FF FF.
  EXPECT_EQ(BuildSearchKey(Value::Integer(1), *small, CompareMode::Exact, 0).bytes, std::string("\x80\0\0\x01", 4));
  EXPECT_EQ(BuildSearchKey(Value::Integer(-1), *small, CompareMode::Exact, 0).bytes, std::string("\x7F\xFF\xFF\xFF", 4));
  auto date = MakeTag(8, KeyType::Date);
  // A date is encoded as the numeric key of its day number.
  EXPECT_EQ(BuildSearchKey(Value::Date(2460485), *date, CompareMode::Exact, 0).bytes, EncodeNumericKey(2460485.0));
  auto logical = MakeTag(1, KeyType::Logical);
  EXPECT_EQ(BuildSearchKey(Value::Logical(true), *logical, CompareMode::Exact, 0).bytes, "T");
  EXPECT_EQ(BuildSearchKey(Value::Logical(false), *logical, CompareMode::Exact, 0).bytes, "F");
}

TEST(KeyComparison, PrefixMatchingOnlyForCharacterKeys) {
  struct Case {
    KeyType type;
    const char* a;
    const char* b;
    CompareMode mode;
    int sign;
  };
  // Prefix mode matches only when a is the shorter key, so "12" equals "120" while "120" is
  // greater than "12". Blanks sort below letters, bytes compare unsigned with no case folding, and
  // numeric keys never match by prefix.
  const Case cases[] = {
      {KeyType::Character, "12", "12 ", CompareMode::Prefix, 0},
      {KeyType::Character, "12", "120", CompareMode::Prefix, 0},
      {KeyType::Character, "12", "12 ", CompareMode::Exact, -1},
      {KeyType::Character, "120", "12", CompareMode::Prefix, 1},
      {KeyType::Character, "AB   ", "ABCDE", CompareMode::Prefix, -1},
      {KeyType::Character, "a", "Z", CompareMode::Prefix, 1},
      {KeyType::Character, "\xE1", "z", CompareMode::Exact, 1},
      {KeyType::Numeric, "12", "120", CompareMode::Prefix, -1},
      {KeyType::Numeric, "120", "120", CompareMode::Exact, 0},
  };
  for (const Case& c : cases) {
    const int r = CompareKeys(c.type, c.a, c.b, c.mode);
    // CompareKeys may return any magnitude, so only its sign is compared.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
}

}  // namespace
}  // namespace quorvel::engine::cdx
