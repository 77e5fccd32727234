// Inserting and deleting tag entries: thousands of random changes under the write lock, the
// file read back from disk and checked page by page, and the edge cases of the tree's shape.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "engine/cdx/index_file.h"
#include "engine/cdx/tag_search.h"
#include "engine/cdx/tag_update.h"
#include "tests/cdx/test_index.h"
#include "tests/cdx/tree_checker.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/scripted_raiser.h"

namespace quorvel::engine::cdx {
namespace {

using testing::ListedEntry;
using Model = std::set<std::pair<std::string, std::uint32_t>>;

// The set orders pairs by key and then by record number, and the result is compared in that order
// against a walk of the tag.
std::vector<ListedEntry> Listed(const Model& model) {
  std::vector<ListedEntry> out;
  for (const auto& [key, record] : model) out.push_back({record, key});
  return out;
}

class TagUpdateTest : public ::testing::Test {
 protected:
  // Tests change only a copy in the scratch directory, never the fixture itself.
  std::filesystem::path Copy(const char* file) {
    return scratch_.Copy(testing::IndependentFixtures() / "datos" / file);
  }
  static testing::FixtureIndexBytes Bytes(const std::filesystem::path& path) {
    return testing::FixtureIndexBytes(testing::ReadFileBytes(path));
  }
  // Reads the tag as it stands before any change, so the model starts out equal to the file.
  static Model ModelOf(testing::TestIndex& index, const std::string& tag) {
    Model model;
    for (const ListedEntry& e : testing::WalkTag(index.tag(tag))) model.insert({e.key, e.recordNumber});
    return model;
  }
  // Draws 1 to keyLength characters from the seven letters (sizeof minus one leaves out the
  // terminating NUL), then pads with spaces. Because space is one of the letters, "AE" and "AE "
  // pad to the same key, so equal keys with different records come up often.
  static std::string RandomCall(std::mt19937& rng, std::size_t keyLength) {
    static const char kLetters[] = "AEIO9/ ";
    std::string key;
    const std::size_t length = 1 + rng() % keyLength;
    for (std::size_t i = 0; i < length; ++i) key.push_back(kLetters[rng() % (sizeof(kLetters) - 1)]);
    key.resize(keyLength, ' ');
    return key;
  }

  // scratch_ holds the copied files; raiser_ gathers whatever the engine raises, which the first
  // test expects to stay empty.
  testing::ScratchDir scratch_;
  testing::ScriptedRaiser raiser_;
};

TEST_F(TagUpdateTest, RandomChangesInBatchesLeaveASoundFileWithExactlyTheExpectedEntries) {
  const auto path = Copy("LogTest.cdx");
  const auto untouched = testing::ReadKeyListing("LogTest.keys.txt");
  constexpr int kBatches = 30;
  constexpr int kChangesPerBatch = 150;
  Model model;
  std::uint32_t counterBefore = 0;
  {
    testing::TestIndex index(path, raiser_);
    Tag& tag = index.tag("CALL");
    model = ModelOf(index, "CALL");
    // Read from disk before the first write lock, so that it is the starting counter; each of the
    // 30 releases must raise it by one.
    counterBefore = Bytes(path).Header(0).changeCounter;
    // A fixed seed makes every run draw the same changes.
    std::mt19937 rng(20240623u);
    for (int batch = 0; batch < kBatches; ++batch) {
      index->LockIndexWrite();
      for (int change = 0; change < kChangesPerBatch; ++change) {
        // Deletes win over time in the second half, so that pages also run low and merge.
        const bool insert = model.empty() || rng() % 100 < (batch < kBatches / 2 ? 65u : 35u);
        if (insert) {
          const std::string key = RandomCall(rng, tag.keyLength());
          // Record numbers past 65535 make leaves widen their record-number fields.
          const auto record = static_cast<std::uint32_t>(1 + rng() % (batch % 3 == 0 ? 70000 : 3000));
          // set::insert answers false when the pair is already there, and InsertKey must answer
          // false in that same case.
          const bool expected = model.insert({key, record}).second;
          ASSERT_EQ(InsertKey(tag, key, record), expected);
          // After an insert, the tag stands on the new entry and needs no fresh find.
          EXPECT_EQ(tag.currentKey(), key);
          EXPECT_EQ(tag.recordNumber(), record);
          EXPECT_FALSE(tag.needsRefind());
        } else if (rng() % 10 == 0) {
          // Records are drawn from 1 to at most 70000, so record 99999 is never held and this
          // delete must fail.
          EXPECT_FALSE(DeleteKey(tag, RandomCall(rng, tag.keyLength()), 99999));
        } else {
          auto it = model.begin();
          // Picks one held pair at random; advancing a set iterator is linear in the distance.
          std::advance(it, static_cast<long>(rng() % model.size()));
          ASSERT_TRUE(DeleteKey(tag, it->first, it->second));
          // A successful delete leaves the tag on no record, so the record number reads 0.
          EXPECT_EQ(tag.recordNumber(), 0u);
          model.erase(it);
        }
      }
      // After batches 9, 19 and 29, the whole tag is compared while the write lock is still held,
      // which exercises reading unwritten changes.
      if (batch % 10 == 9) {
        ASSERT_EQ(testing::WalkTag(tag), Listed(model));  // in memory, under the lock
      }
      index->ReleaseIndexWrite();
      // Release must drop the lock count to zero and hold no pages.
      EXPECT_EQ(index->writeLockCount(), 0);
      EXPECT_EQ(index->file().held().size(), 0u);
    }
  }
  // Read back from disk by a new open, and page by page with the codecs alone.
  testing::TestIndex again(path, raiser_);
  // The reopen reads only what was written, so the model must match without the earlier in-memory
  // state.
  EXPECT_EQ(testing::WalkTag(again.tag("CALL")), Listed(model));
  // Every other tag must still match the fixture's listing, so changes to CALL touched no page of
  // theirs.
  for (const auto& listed : untouched) {
    if (listed.name != "CALL") {
      EXPECT_EQ(testing::WalkTag(again.tag(listed.name)), listed.entries) << listed.name;
    }
  }
  const auto file = Bytes(path);
  EXPECT_EQ(testing::CheckIndexFile(file), std::vector<std::string>{});
  // 30 batches, one release each: the counter ends 30 above its start.
  EXPECT_EQ(file.Header(0).changeCounter, counterBefore + kBatches);
  EXPECT_EQ(file.Header(0x400).root, 0x2400u);  // the root keeps its offset
  EXPECT_TRUE(raiser_.raised().empty());
}

// Fills the tree until its root splits, deletes all it added, then adds the same entries again to
// show that freed pages are reused.
TEST_F(TagUpdateTest, EmptiedTreeBecomesAnEmptyRootLeafAndItsPagesAreReused) {
  const auto path = Copy("Libros.cdx");
  std::vector<std::pair<std::string, std::uint32_t>> added;
  std::size_t sizeWhenFull = 0;
  {
    testing::TestIndex index(path, raiser_);
    Tag& tag = index.tag("NOMBRE");
    index->LockIndexWrite();
    for (std::uint32_t r = 4; r < 2000; ++r) {
      std::string key = "BOOK ";
      // 7919 shares no factor with 2000, so (r * 7919) % 2000 differs for each r in 4..1999: 1996
      // distinct keys, inserted out of order so they land all over the tree.
      key += std::to_string((r * 7919) % 2000);
      ASSERT_TRUE(InsertKey(tag, key, r));
      added.push_back({key, r});
    }
    index->ReleaseIndexWrite();
    // Measured after the release, when the new pages have been written.
    sizeWhenFull = testing::ReadFileBytes(path).size();
    EXPECT_GT(sizeWhenFull, 20u * 512);
    EXPECT_FALSE(Bytes(path).Page(0xA00)[0] & format::kPageLeaf);  // the root now is interior

    index->LockIndexWrite();
    // Deletes exactly the pairs added, leaving the fixture's own entries.
    for (const auto& [key, r] : added) ASSERT_TRUE(DeleteKey(tag, key, r));
    index->ReleaseIndexWrite();
  }
  {
    const auto file = Bytes(path);
    EXPECT_EQ(testing::CheckIndexFile(file), std::vector<std::string>{});
    std::vector<std::string> problems;
    // More than 15 freed pages must have gone onto the free list.
    EXPECT_GT(testing::FreeList(file, problems).size(), 15u);
  }
  testing::TestIndex index(path, raiser_);
  Tag& tag = index.tag("NOMBRE");
  index->LockIndexWrite();
  for (const auto& [key, r] : added) ASSERT_TRUE(InsertKey(tag, key, r));
  index->ReleaseIndexWrite();
  // Equal size means none of the second fill's pages came from growing the file.
  EXPECT_EQ(testing::ReadFileBytes(path).size(), sizeWhenFull);  // every new page came off the free list
  EXPECT_EQ(testing::CheckIndexFile(Bytes(path)), std::vector<std::string>{});
}

TEST_F(TagUpdateTest, DeletingEveryEntryLeavesAnEmptyRootLeaf) {
  const auto path = Copy("Libros.cdx");
  {
    testing::TestIndex index(path, raiser_);
    Tag& tag = index.tag("NOMBRE");
    index->LockIndexWrite();
    // Adds 390 keys, "100" to "3990", then deletes every entry the walk finds, including the
    // fixture's own.
    for (std::uint32_t r = 10; r < 400; ++r) ASSERT_TRUE(InsertKey(tag, std::to_string(r * 10), r));
    // The walk is complete before the first delete, so the deletes never move a walk under way.
    for (const ListedEntry& e : testing::WalkTag(tag)) ASSERT_TRUE(DeleteKey(tag, e.key, e.recordNumber));
    index->ReleaseIndexWrite();
    index->LockIndexShared();
    // On an empty tag, the first-key step leaves the tag at its end.
    TagFirstKey(tag);
    EXPECT_TRUE(tag.atEnd());
    // A prefix find over no entries answers record 0.
    EXPECT_EQ(FindKey(tag, SearchKey{"10", CompareMode::Prefix, kAnyRecord}), 0u);
    index->UnlockIndexShared();
  }
  const auto file = Bytes(path);
  EXPECT_EQ(testing::CheckIndexFile(file), std::vector<std::string>{});
  const auto root = file.Page(0xA00);
  // With every entry gone, the root page stays at its offset as a root that is also a leaf.
  EXPECT_EQ(root[0], format::kPageRoot | format::kPageLeaf);
  EXPECT_EQ(root[2], 0);
}

// Duplicate handling depends on the record number; the unique option refuses any second entry of a
// key.
TEST_F(TagUpdateTest, DuplicatesAndUniqueTags) {
  testing::TestIndex index(Copy("ent.cdx"), raiser_);
  Tag& tag = index.tag("CODENT");
  index->LockIndexWrite();
  EXPECT_FALSE(InsertKey(tag, "0990", 341));  // held already
  EXPECT_TRUE(InsertKey(tag, "0990", 400));   // equal keys in record-number order
  EXPECT_TRUE(InsertKey(tag, "0990", 1));
  EXPECT_FALSE(DeleteKey(tag, "0990", 2));
  // The unique bit is set only in the in-memory header; later inserts must obey it.
  tag.header().options |= format::kTagUnique;
  EXPECT_FALSE(InsertKey(tag, "0990", 500));  // a unique tag holds one entry per key
  EXPECT_FALSE(InsertKey(tag, "0991", 500));
  EXPECT_TRUE(InsertKey(tag, "0993", 500));
  index->ReleaseIndexWrite();
  std::vector<std::uint32_t> records;
  for (const ListedEntry& e : testing::WalkTag(tag)) {
    if (e.key == "0990") records.push_back(e.recordNumber);
  }
  // 1 and 400 came from the inserts before the unique bit; 341 and 342 were already in the
  // fixture.
  EXPECT_EQ(records, (std::vector<std::uint32_t>{1, 341, 342, 400}));
}

}  // namespace
}  // namespace quorvel::engine::cdx
