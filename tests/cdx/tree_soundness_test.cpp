// Trees as the format allows them and as damage leaves them: a deep tree of one-entry interior
// pages is read, walked and updated like any other, while loops and pages that are no tree
// pages of the file end with the structure fault; free-page lists that run in a circle or into
// a page in use are refused before anything is written; the pages written at the release of
// the write lock come in an order that keeps the old tree readable when a write fails.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>

#include "engine/cdx/index_faults.h"
#include "engine/cdx/index_file.h"
#include "engine/cdx/tag_search.h"
#include "engine/cdx/tag_update.h"
#include "engine/format/byte_codec.h"
#include "engine/format/cdx_page.h"
#include "platform/doubles/fault_file_system.h"
#include "platform/native_platform.h"
#include "tests/cdx/test_index.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/scripted_raiser.h"
#include "tools/fixture/cdx_writer.h"
#include "tools/fixture/file_bytes.h"
#include "tools/fixture/index_checker.h"

namespace quorvel::engine::cdx {
namespace {

namespace fmt = format;
using fixture::FreeListEnd;
using fixture::IndexSpec;
using fixture::TagEntry;
using testing::ListedEntry;
using testing::TestIndex;
using testing::UnrecoverableEnd;

constexpr std::size_t kKeyLength = 10;

std::string KeyOf(int n) {
  std::string key = "K" + std::to_string(1000 + n);
  key.resize(kKeyLength, ' ');
  return key;
}

std::vector<TagEntry> Entries(int count, int step = 2) {
  std::vector<TagEntry> entries;
  for (int i = 0; i < count; ++i) entries.push_back({KeyOf(i * step), static_cast<std::uint32_t>(i + 1)});
  return entries;
}

// One tag T over `count` entries, in pages of two entries, under `above` one-entry interior
// pages.
IndexSpec DeepSpec(int count, std::size_t above) {
  IndexSpec blueprint;
  blueprint.tags = {{fixture::TagDefinition{"T", "KEY"}, Entries(count)}};
  blueprint.tags[0].levelsAboveRoot = above;
  blueprint.treeShape = {2, 2};
  return blueprint;
}

// One tag T over 64 entries of 240-byte keys, one to a leaf, under interior pages of two: seven
// levels. A fresh build puts the entries in some five leaves under three levels, and no top
// built afresh over the 64 leaves comes within two levels of that: a removal repacks the tag.
constexpr std::size_t kLongKeyLength = 240;
std::string LongKeyOf(int n) {
  std::string key = "L" + std::to_string(1000 + n) + " QSL VIA BURO";
  key.resize(kLongKeyLength, ' ');
  return key;
}
IndexSpec SparseLongKeySpec() {
  IndexSpec blueprint;
  std::vector<TagEntry> entries;
  for (int i = 0; i < 64; ++i) entries.push_back({LongKeyOf(i), static_cast<std::uint32_t>(i + 1)});
  blueprint.tags = {{fixture::TagDefinition{"T", "KEY"}, entries}};
  blueprint.treeShape = {1, 2};
  return blueprint;
}

std::vector<ListedEntry> Listed(const std::vector<TagEntry>& entries) {
  std::vector<ListedEntry> out;
  for (const auto& e : entries) out.push_back({e.recordNumber, e.key});
  return out;
}

std::uint32_t RootOf(const std::vector<std::uint8_t>& cdx, std::uint32_t header) {
  return fmt::GetLe32(cdx, header);
}

// The child of the first entry of an interior page.
std::uint32_t FirstChild(const std::vector<std::uint8_t>& cdx, std::uint32_t page) {
  return fmt::GetBe32(cdx, page + 12 + kKeyLength + 4);
}

void PutFirstChild(std::vector<std::uint8_t>& cdx, std::uint32_t page, std::uint32_t child) {
  fmt::PutBe32(cdx, page + 12 + kKeyLength + 4, child);
}

// The pages from the root down along the first entries, the leaf last.
std::vector<std::uint32_t> LeftPath(const std::vector<std::uint8_t>& cdx, std::uint32_t header) {
  std::vector<std::uint32_t> path{RootOf(cdx, header)};
  while ((fmt::GetLe16(cdx, path.back()) & fmt::kPageLeaf) == 0) path.push_back(FirstChild(cdx, path.back()));
  return path;
}

class TreeSoundnessTest : public ::testing::Test {
 protected:
  std::filesystem::path Write(const std::vector<std::uint8_t>& cdx, const std::string& name = "t.cdx") {
    const auto path = scratch_.path() / name;
    fixture::WriteWholeFile(path, cdx);
    return path;
  }
  static fixture::IndexReport Check(const std::filesystem::path& path) { return fixture::CheckIndex(path, nullptr); }

  // Runs `body` and answers the unrecoverable end it gives (code 0 when there is none).
  template <class Body>
  static UnrecoverableEnd EndOf(Body body) {
    try {
      body();
    } catch (const UnrecoverableEnd& end) {
      return end;
    }
    return UnrecoverableEnd(0, "");
  }

  testing::ScratchDir scratch_;
  testing::ScriptedRaiser raiser_;
};

TEST_F(TreeSoundnessTest, ADeepTreeOfOneEntryPagesIsReadWalkedAndUpdated) {
  // 16 leaves under four levels of pages of two entries, and 29 one-entry pages above them:
  // 34 levels.
  const std::vector<std::uint8_t> cdx = fixture::BuildIndexFile(DeepSpec(32, 29), nullptr);
  const auto path = Write(cdx);
  {
    const fixture::IndexReport report = Check(path);
    ASSERT_TRUE(report.sound()) << fixture::Describe(report);
    ASSERT_EQ(report.tags.at(0).depth, 34u);
  }
  std::vector<TagEntry> expected = Entries(32);
  {
    TestIndex index(path, raiser_);
    Tag& tag = index.tag("T");
    EXPECT_EQ(testing::WalkTag(tag), Listed(expected));
    index->LockIndexShared();
    EXPECT_EQ(FindKey(tag, SearchKey{KeyOf(40), CompareMode::Exact, kAnyRecord}), 21u);
    EXPECT_EQ(tag.position().path.size(), 34u);
    index->UnlockIndexShared();

    // Keys between and around the others, and every third key gone: leaves split and merge
    // along the deep path.
    index->LockIndexWrite();
    for (int i = 0; i < 40; ++i) {
      ASSERT_TRUE(InsertKey(tag, KeyOf(2 * i + 1), static_cast<std::uint32_t>(100 + i)));
      expected.push_back({KeyOf(2 * i + 1), static_cast<std::uint32_t>(100 + i)});
    }
    for (int i = 0; i < 32; i += 3) ASSERT_TRUE(DeleteKey(tag, KeyOf(2 * i), static_cast<std::uint32_t>(i + 1)));
    index->ReleaseIndexWrite();
    std::erase_if(expected, [](const TagEntry& e) { return e.recordNumber <= 32 && (e.recordNumber - 1) % 3 == 0; });
    std::sort(expected.begin(), expected.end(),
              [](const TagEntry& a, const TagEntry& b) { return a.key < b.key; });
    EXPECT_EQ(testing::WalkTag(tag), Listed(expected));
  }
  const fixture::IndexReport report = Check(path);
  EXPECT_TRUE(report.sound()) << fixture::Describe(report);
  EXPECT_EQ(report.tags.at(0).entries, expected);
  TestIndex again(path, raiser_);
  EXPECT_EQ(testing::WalkTag(again.tag("T")), Listed(expected));
}

TEST_F(TreeSoundnessTest, LoopsAndPagesOutsideTheTreesEndWithTheStructureFault) {
  const std::vector<std::uint8_t> sound = fixture::BuildIndexFile(DeepSpec(32, 29), nullptr);
  const std::uint32_t header = 0x400;  // the only tag's header
  const std::vector<std::uint32_t> path = LeftPath(sound, header);
  ASSERT_EQ(path.size(), 34u);
  struct Damage {
    const char* name;
    std::uint32_t page;   // the interior page whose first child is changed
    std::uint32_t child;  // what it names instead
    const char* what;     // in the fault's text
    const char* checker;  // in the index checker's report
  };
  const auto fileEnd = static_cast<std::uint32_t>(sound.size());
  const std::vector<Damage> cases = {
      {"a deep page names an ancestor", path[30], path[10], "comes twice on one path", "used twice"},
      {"a page names itself", path[20], path[20], "comes twice on one path", "used twice"},
      {"a page beyond the end of the file", path[25], fileEnd + 0x2000, "beyond the end of the file", "inside the file"},
      {"the tag header's second half", path[5], header + 0x200, "tag header page", "used twice"},
      {"no page at all", path[5], 0, "child page offset invalid", "child page offset invalid"},
      {"off a page boundary", path[33 - 1], path[33] + 8, "child page offset invalid", "child page offset invalid"},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.name);
    std::vector<std::uint8_t> cdx = sound;
    PutFirstChild(cdx, d.page, d.child);
    const auto file = Write(cdx, std::string(d.name) + ".cdx");
    const std::string report = fixture::Describe(Check(file));
    EXPECT_NE(report.find(d.checker), std::string::npos) << report;
    TestIndex index(file, raiser_);
    const UnrecoverableEnd end = EndOf([&] { testing::WalkTag(index.tag("T")); });
    EXPECT_EQ(end.code, kFaultIndexDamaged) << end.text;
    EXPECT_NE(end.text.find(d.what), std::string::npos) << end.text;
  }
}

// Tags T (full leaves of 10-byte keys) and U, with a free-page list of `pages` pages that
// leads to `end`.
IndexSpec ListSpec(std::size_t pages, FreeListEnd end, std::string into = "") {
  IndexSpec blueprint;
  blueprint.tags = {{fixture::TagDefinition{"T", "KEY"}, Entries(120)}, {fixture::TagDefinition{"U", "KEY"}, Entries(60, 3)}};
  blueprint.freeList.pages = pages;
  blueprint.freeList.end = end;
  blueprint.freeList.tag = std::move(into);
  blueprint.changeCounter = 7;
  return blueprint;
}

// Inserts keys between T's first keys: its full leaves split.
void InsertUntilSplit(Tag& tag, int keys) {
  for (int i = 0; i < keys; ++i) {
    ASSERT_TRUE(InsertKey(tag, KeyOf(2 * i + 1), static_cast<std::uint32_t>(500 + i)));
  }
}

TEST_F(TreeSoundnessTest, PagesComeFromASoundFreeListFirst) {
  const std::vector<std::uint8_t> cdx = fixture::BuildIndexFile(ListSpec(3, FreeListEnd::Ends), nullptr);
  const auto path = Write(cdx);
  ASSERT_TRUE(Check(path).sound()) << fixture::Describe(Check(path));
  TestIndex index(path, raiser_);
  // Splits take the list's pages; the pages freed by the deletes go back onto the list and
  // come back at the next round's splits.
  for (int round = 0; round < 2; ++round) {
    index->LockIndexWrite();
    for (int i = 0; i < 40; ++i) {
      ASSERT_TRUE(InsertKey(index.tag("T"), KeyOf(2 * i + 1), static_cast<std::uint32_t>(500 + 100 * round + i)));
      ASSERT_TRUE(DeleteKey(index.tag("T"), KeyOf(2 * i + 1), static_cast<std::uint32_t>(500 + 100 * round + i)));
      ASSERT_TRUE(InsertKey(index.tag("T"), KeyOf(2 * i + 1), static_cast<std::uint32_t>(500 + 100 * round + i)));
    }
    index->ReleaseIndexWrite();
    if (round == 0) {
      for (int i = 0; i < 40; ++i) {
        index->LockIndexWrite();
        ASSERT_TRUE(DeleteKey(index.tag("T"), KeyOf(2 * i + 1), static_cast<std::uint32_t>(500 + i)));
        index->ReleaseIndexWrite();
      }
    }
  }
  const fixture::IndexReport report = Check(path);
  EXPECT_TRUE(report.sound()) << fixture::Describe(report);
  EXPECT_EQ(fixture::ReadWholeFile(path).size(), cdx.size()) << "the new pages came off the list";
}

TEST_F(TreeSoundnessTest, AFreeListThatIsNoListOfFreePagesIsDamageBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    std::size_t pages;
    FreeListEnd end;
    std::string into;
    const char* what;
  };
  const std::vector<Case> cases = {
      {"runs in a circle", 3, FreeListEnd::Loops, "", "runs in a circle"},
      {"leads into a leaf of the changed tag", 2, FreeListEnd::IntoTagPage, "T", "into a page in use"},
      {"leads into a leaf of another tag", 1, FreeListEnd::IntoTagPage, "U", "into a page in use"},
      {"head names the tag directory's leaf", 0, FreeListEnd::IntoTagPage, "", "into a page in use"},
      {"leads into a tag header", 2, FreeListEnd::IntoTagHeader, "U", "into a page in use"},
      {"head names a tag header", 0, FreeListEnd::IntoTagHeader, "T", "into a page in use"},
      {"leads beyond the end of the file", 2, FreeListEnd::BeyondTheFile, "", "out of the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> cdx = fixture::BuildIndexFile(ListSpec(c.pages, c.end, c.into), nullptr);
    const auto path = Write(cdx, std::string(c.name) + ".cdx");
    EXPECT_FALSE(Check(path).sound()) << "the checker reports it";
    TestIndex index(path, raiser_);
    index->LockIndexWrite();
    // One new page is needed, however long the list is.
    const UnrecoverableEnd end = EndOf([&] { InsertUntilSplit(index.tag("T"), 150); });
    EXPECT_EQ(end.code, kFaultIndexDamaged) << end.text;
    EXPECT_NE(end.text.find(c.what), std::string::npos) << end.text;
    EXPECT_TRUE(fixture::ReadWholeFile(path) == cdx) << "the index was written";
  }
}

// A change made under one write lock, for the release sweep below.
struct ReleaseChange {
  const char* name;
  IndexSpec spec;
  std::function<void(Tag&)> change;
};

// A faulty write at the release: the disk full, or a write cut short; and whether the file
// refuses to be cut back as well.
struct ReleaseFault {
  const char* name;
  bool shortWrite;
  bool truncationRefused;
};

// The entries of every tag as the checker reads them from the file.
std::vector<std::vector<TagEntry>> TagsOf(const fixture::IndexReport& report) {
  std::vector<std::vector<TagEntry>> tags;
  for (const auto& tag : report.tags) tags.push_back(tag.entries);
  return tags;
}

TEST_F(TreeSoundnessTest, AWriteThatFailsAtTheReleaseLeavesTheChangeWholeOrNotAtAll) {
  // Each write of the release fails in turn. The file is sound after every one, no page lost,
  // and holds either the whole change or none of it (then, unless the file cannot be cut back,
  // at its old size); the counter tells others to read again.
  const std::vector<ReleaseChange> changes = {
      // Splits of T that take pages from the end of the file.
      {"splits", ListSpec(0, FreeListEnd::Ends), [](Tag& tag) { InsertUntilSplit(tag, 150); }},
      // Splits that take the pages of a free-page list first, then pages from the end.
      {"splits from the list", ListSpec(3, FreeListEnd::Ends), [](Tag& tag) { InsertUntilSplit(tag, 150); }},
      // A removal from a tree far deeper than a fresh build: the levels near the tag's top
      // built afresh over its leaves in its own pages, the rest freed.
      {"top rebuilt", DeepSpec(32, 29), [](Tag& tag) { ASSERT_TRUE(DeleteKey(tag, KeyOf(20), 11)); }},
      // Long keys one to a leaf: the whole tag repacked in its own pages, most of them freed.
      {"repack", SparseLongKeySpec(), [](Tag& tag) { ASSERT_TRUE(DeleteKey(tag, LongKeyOf(20), 21)); }},
  };
  const std::vector<ReleaseFault> faults = {
      {"disk full", false, false}, {"short write", true, false}, {"disk full, no cut", false, true}};
  for (const ReleaseChange& c : changes) {
    const std::vector<std::uint8_t> cdx = fixture::BuildIndexFile(c.spec, nullptr);
    const auto before = TagsOf(fixture::CheckIndexBytes(cdx, nullptr));
    const std::vector<std::vector<TagEntry>> whole = [&] {
      const auto path = Write(cdx, "whole.cdx");
      TestIndex index(path, raiser_);
      index->LockIndexWrite();
      c.change(index.tag("T"));
      index->ReleaseIndexWrite();
      const fixture::IndexReport report = Check(path);
      EXPECT_TRUE(report.sound()) << c.name << "\n" << fixture::Describe(report);
      return TagsOf(report);
    }();
    ASSERT_NE(whole, before) << c.name;
    for (const ReleaseFault& f : faults) {
      std::size_t kept = 0, undone = 0;
      for (int nth = 1;; ++nth) {
        SCOPED_TRACE(std::string(c.name) + ", " + f.name + ", write " + std::to_string(nth));
        platform::FaultFileSystem files(platform::MakeNativeFileSystem());
        const std::string name = "fail" + std::to_string(nth) + ".cdx";
        const auto path = Write(cdx, name);
        TestIndex index(path, raiser_, true, &files);
        index->LockIndexWrite();
        c.change(index.tag("T"));
        if (f.shortWrite) {
          files.Shorten(platform::FileOperation::Write, name, 5, nth);
        } else {
          files.Fail(platform::FileOperation::Write, name, 112, nth);
        }
        if (f.truncationRefused) files.Fail(platform::FileOperation::Truncate, name, 5);
        const UnrecoverableEnd end = EndOf([&] { index->ReleaseIndexWrite(); });
        const fixture::IndexReport report = Check(path);
        EXPECT_TRUE(report.sound()) << fixture::Describe(report);
        if (end.code == 0) {
          EXPECT_EQ(TagsOf(report), whole);
          break;
        }
        EXPECT_EQ(end.code, kFaultPageWrite);
        const std::vector<std::uint8_t> after = fixture::ReadWholeFile(path);
        EXPECT_EQ(fmt::GetBe32(after, 8), c.spec.changeCounter + 1) << "the counter was raised";
        if (TagsOf(report) == whole) {
          ++kept;
        } else {
          EXPECT_EQ(TagsOf(report), before);
          if (!f.truncationRefused) {
            EXPECT_EQ(after.size(), cdx.size()) << "the pages added were cut off";
          }
          ++undone;
        }
      }
      EXPECT_GT(kept, 2u) << c.name << ", " << f.name;
      EXPECT_GT(undone, 0u) << c.name << ", " << f.name;
    }
  }
}

}  // namespace
}  // namespace quorvel::engine::cdx
