// The log's index kept sound through the whole process when its free-page list is damaged
// and when the disk fills while a split is written (a fault planted at each write in turn,
// and a real disk, a small tmpfs, left with less room each time): the unrecoverable error and
// the exit status, and afterwards trees that name only written pages and agree with the
// records, no page lost, a change counter that tells other programs to read again, and a
// later run that writes over no page a tree uses and completes the repair.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifdef __linux__
#include <sys/mount.h>
#endif

#include "engine/format/byte_codec.h"
#include "tests/e2e/run_case.h"
#include "tests/e2e/tables.h"
#include "tests/support/scratch_dir.h"
#include "tools/fixture/cdx_writer.h"
#include "tools/fixture/file_bytes.h"
#include "tools/fixture/index_checker.h"

namespace quorvel::e2e {
namespace {

constexpr const char* kLog = "LogUno.dbf";
constexpr const char* kLogIndex = "LogUno.cdx";
constexpr int kErrorDiskFull = 112;

// Forty contacts of entities the entity table lacks: each DXCC is written with leading zeros
// ("7" becomes "007"), so each key of the DXCC tag moves to the front of the tag.
std::vector<Contact> Contacts() {
  std::vector<Contact> contacts;
  for (int i = 1; i <= 40; ++i) {
    contacts.push_back({"A" + std::to_string(100 + i), "0099", std::to_string(i)});
  }
  return contacts;
}

// The DXCC of every contact as stored before the run, and once repaired.
std::vector<std::string> DxccBefore() {
  std::vector<std::string> dxcc;
  for (const Contact& c : Contacts()) dxcc.push_back(c.dxcc + std::string(3 - c.dxcc.size(), ' '));
  return dxcc;
}
std::vector<std::string> DxccRepaired() {
  std::vector<std::string> dxcc;
  for (const Contact& c : Contacts()) dxcc.push_back(std::string(3 - c.dxcc.size(), '0') + c.dxcc);
  return dxcc;
}

// What a failed run leaves in the log: each record as before or repaired, and an index that
// agrees with them and loses no page.
void ExpectTableAndIndexAgree(const RepairProcess& p) {
  const std::vector<std::string> dxcc = FieldOfEveryRecord(p.Datos(kLog), "DXCC");
  ASSERT_EQ(dxcc.size(), DxccBefore().size());
  for (std::size_t i = 0; i < dxcc.size(); ++i) {
    EXPECT_TRUE(dxcc[i] == DxccBefore()[i] || dxcc[i] == DxccRepaired()[i]) << "record " << i + 1 << ": " << dxcc[i];
  }
  const fixture::IndexReport report = fixture::CheckProductionIndex(p.Datos(kLog));
  EXPECT_TRUE(report.sound()) << fixture::Describe(report);
}

// The DXCC tag's key: the DXCC and then the call many times over, about 200 bytes, so that a
// leaf holds two keys and the moves split leaves.
std::string LongKey() {
  std::string key = "DXCC";
  for (int i = 0; i < 20; ++i) key += "+CALL";
  return key;
}

// Libros with the book Uno, the entity table, and LogUno with its production index (tags CALL
// and DXCC) whose free-page list is `freeList`.
void Scene(RepairProcess& p, const fixture::FreeListSpec& freeList) {
  WriteBooks(p.Datos(""), {"Uno"});
  WriteEntities(p.Datos(""));
  fixture::TableSpec log = LogSpec(Contacts());
  log.productionIndexFlag = true;
  fixture::IndexSpec index;
  index.tags = {{fixture::TagDefinition{"CALL", "CALL"}}, {fixture::TagDefinition{"DXCC", LongKey()}}};
  index.freeList = freeList;
  index.changeCounter = 40;
  fixture::WriteIndexedTable(log, index, p.Datos(kLog));
}

std::vector<std::uint8_t> IndexBytes(const RepairProcess& p) { return fixture::ReadWholeFile(p.Datos(kLogIndex)); }
std::uint32_t Counter(const std::vector<std::uint8_t>& cdx) { return engine::format::GetBe32(cdx, 8); }

// What keeps a reader from walking the trees: a page named that is not a page inside the
// file, one named twice, one that does not decode as the page its level needs.
std::string TreeDamage(const std::filesystem::path& cdx) {
  std::string found;
  for (const std::string& v : fixture::CheckIndex(cdx, nullptr).violations) {
    if (v.rfind("free-page list", 0) == 0) continue;  // judged by the case itself
    if (v.find("inside the file") != std::string::npos || v.find("used twice") != std::string::npos ||
        v.find("invalid") != std::string::npos || v.find("on a level of") != std::string::npos ||
        v.find("tag header") != std::string::npos) {
      found += v + "\n";
    }
  }
  return found;
}

constexpr const char* kDamaged = "\r\nUnrecoverable error 9201: Index corrupted (index update): free-page list ";

TEST(IndexSoundness, ASoundFreeListGivesItsPagesToTheSplits) {
  // The same run without a list, for how far the splits grow the file.
  std::size_t grownWithoutList = 0;
  {
    RepairProcess clean;
    Scene(clean, {});
    const std::size_t before = IndexBytes(clean).size();
    EXPECT_EQ(clean.Run(), 0) << clean.errorOutput();
    grownWithoutList = IndexBytes(clean).size() - before;
  }
  ASSERT_GT(grownWithoutList, 8u * 512u) << "the splits need more pages than the list holds";
  RepairProcess p;
  fixture::FreeListSpec eight;
  eight.pages = 8;
  Scene(p, eight);
  const std::size_t before = IndexBytes(p).size();
  EXPECT_EQ(p.Run(), 0) << p.errorOutput();
  EXPECT_EQ(p.errorOutput(), "");
  const fixture::IndexReport report = fixture::CheckProductionIndex(p.Datos(kLog));
  EXPECT_TRUE(report.sound()) << fixture::Describe(report);
  EXPECT_EQ(IndexBytes(p).size() - before, grownWithoutList - 8u * 512u) << "the list's eight pages came first";
}

struct ListCase {
  std::string name;
  fixture::FreeListSpec freeList;
  std::string what;  // the fault's text after "free-page list "
};
std::ostream& operator<<(std::ostream& out, const ListCase& c) { return out << c.name; }

class DamagedFreeList : public ::testing::TestWithParam<ListCase> {};

TEST_P(DamagedFreeList, EndsTheRunBeforeItsPagesAreWritten) {
  const ListCase& c = GetParam();
  RepairProcess p;
  Scene(p, c.freeList);
  const std::vector<std::uint8_t> before = IndexBytes(p);
  EXPECT_EQ(p.Run(), 1);
  EXPECT_TRUE(p.endedAtOnce());
  EXPECT_TRUE(p.boxes().empty());
  EXPECT_EQ(p.errorOutput().rfind(kDamaged + c.what, 0), 0u) << p.errorOutput();
  EXPECT_NE(p.errorOutput().find("\nCalled from MAIN("), std::string::npos) << p.errorOutput();
  // Whatever the write-backs before the split wrote, the list was neither used nor changed:
  // its head, its pages and the page it leads into are as they were, and the trees sound.
  const std::vector<std::uint8_t> after = IndexBytes(p);
  ASSERT_GE(after.size(), before.size());
  EXPECT_EQ(engine::format::GetLe32(after, 4), engine::format::GetLe32(before, 4));
  const std::uint32_t head = engine::format::GetLe32(before, 4);
  if (head != 0 && head + 512 <= before.size()) {
    EXPECT_TRUE(std::equal(before.begin() + head, before.begin() + head + 512, after.begin() + head))
        << "the list's first page was written";
  }
  EXPECT_EQ(TreeDamage(p.Datos(kLogIndex)), "");
}

std::vector<ListCase> ListCases() {
  using enum fixture::FreeListEnd;
  const auto add = [](std::vector<ListCase>& cases, const char* name, std::size_t pages, fixture::FreeListEnd end,
                      const char* tag, const char* what) {
    ListCase c;
    c.name = name;
    c.freeList.pages = pages;
    c.freeList.end = end;
    c.freeList.tag = tag;
    c.what = what;
    cases.push_back(std::move(c));
  };
  std::vector<ListCase> cases;
  add(cases, "RunsInACircle", 3, Loops, "", "runs in a circle");
  add(cases, "LeadsIntoALeafOfTheCallTag", 2, IntoTagPage, "CALL", "leads into a page in use");
  add(cases, "LeadsIntoTheTagDirectory", 1, IntoTagPage, "", "leads into a page in use");
  add(cases, "HeadNamesALeafOfTheDxccTag", 0, IntoTagPage, "DXCC", "leads into a page in use");
  add(cases, "LeadsIntoATagHeader", 2, IntoTagHeader, "DXCC", "leads into a page in use");
  add(cases, "LeadsBeyondTheFile", 2, BeyondTheFile, "", "leads out of the file");
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Lists, DamagedFreeList, ::testing::ValuesIn(ListCases()),
                         [](const ::testing::TestParamInfo<ListCase>& row) { return row.param.name; });

// Copies the tables of one run's directory into another's.
void CopyDatos(const RepairProcess& from, const RepairProcess& to) {
  for (const auto& entry : std::filesystem::directory_iterator(from.Datos(""))) {
    std::filesystem::copy_file(entry.path(), to.Datos(entry.path().filename().string()),
                               std::filesystem::copy_options::overwrite_existing);
  }
}

TEST(IndexSoundness, ADiskThatFillsWhileASplitIsWrittenLeavesTheOldTreeReadable) {
  const std::vector<std::uint8_t> original = [] {
    RepairProcess clean;
    Scene(clean, {});
    const std::vector<std::uint8_t> bytes = IndexBytes(clean);
    EXPECT_EQ(clean.Run(), 0) << clean.errorOutput();
    EXPECT_GT(IndexBytes(clean).size(), bytes.size()) << "no split took a page from the end";
    EXPECT_EQ(TreeDamage(clean.Datos(kLogIndex)), "");
    return bytes;
  }();
  // The disk fills at each write of the log index in turn: through the write-backs before the
  // first split, the split's new page at the end, the pages it changes in place and a few
  // writes after.
  int afterTheSplit = -1;
  for (int nth = 1; nth <= 80 && afterTheSplit < 4; ++nth) {
    SCOPED_TRACE("index write " + std::to_string(nth));
    RepairProcess later;
    {
      RepairProcess p;
      Scene(p, {});
      p.faults().Fail(platform::FileOperation::Write, kLogIndex, kErrorDiskFull, nth);
      EXPECT_EQ(p.Run(), 1);
      EXPECT_TRUE(p.endedAtOnce());
      const std::string& out = p.errorOutput();
      const bool pageWrite = out.rfind("\r\nUnrecoverable error 1011: Write in index page failed.\r\n", 0) == 0;
      const bool marksWrite = out.rfind("\r\nUnrecoverable error 1011: Write in index page failed (ver)\r\n", 0) == 0;
      EXPECT_TRUE(pageWrite || marksWrite) << out;
      EXPECT_NE(out.find("\nCalled from MAIN("), std::string::npos) << out;

      const std::vector<std::uint8_t> after = IndexBytes(p);
      EXPECT_EQ(TreeDamage(p.Datos(kLogIndex)), "");
      ExpectTableAndIndexAgree(p);
      // Another program that cached pages sees a new counter unless nothing was written.
      EXPECT_TRUE(Counter(after) != Counter(original) || after == original);
      if (afterTheSplit >= 0 || after.size() > original.size()) ++afterTheSplit;
      CopyDatos(p, later);
    }
    // A later run over what the failed run left finds no damage and takes no page the trees
    // use (the checker would find a page used twice or a tree cut short).
    EXPECT_EQ(later.Run(), 0) << later.errorOutput();
    EXPECT_EQ(TreeDamage(later.Datos(kLogIndex)), "");
    EXPECT_EQ(FieldOfEveryRecord(later.Datos(kLog), "DXCC"), DxccRepaired());
    const fixture::IndexReport repaired = fixture::CheckProductionIndex(later.Datos(kLog));
    EXPECT_TRUE(repaired.sound()) << fixture::Describe(repaired);
  }
  EXPECT_EQ(afterTheSplit, 4) << "the faults never reached the split";
}

#ifdef __linux__
// A tmpfs mounted over the run's datos directory for the span of a test; `mounted` is false
// when the system refuses the mount (no privilege to mount).
class SmallDisk {
 public:
  SmallDisk(const std::filesystem::path& at, std::size_t bytes) : at_(at) {
    const std::string options = "size=" + std::to_string(bytes);
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }

  // Fills the disk with a file of its own, then gives back `pages` pages of 4 KiB.
  void LeaveRoom(std::size_t pages) const {
    const std::filesystem::path filler = at_ / "filler";
    {
      std::ofstream out(filler, std::ios::binary);
      const std::string block(4096, 'x');
      while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) {
      }
    }
    const std::uintmax_t size = std::filesystem::file_size(filler);
    std::filesystem::resize_file(filler, size > pages * 4096 ? size - pages * 4096 : 0);
  }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
};
#endif

TEST(IndexSoundness, ARealDiskThatFillsLeavesTableAndIndexAgreeing) {
#ifdef __linux__
  // The run, with the disk left with no room, then one page of room more each time, until it
  // has room enough: each failed run ends at the page write the disk refused.
  int failed = 0;
  for (std::size_t room = 0; room <= 16; ++room) {
    SCOPED_TRACE("pages of room " + std::to_string(room));
    RepairProcess later;
    {
      RepairProcess p;
      SmallDisk disk(p.Datos(""), 256 * 1024);
      if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
      Scene(p, {});
      disk.LeaveRoom(room);
      const int status = p.Run();
      if (status == 0) {
        EXPECT_EQ(FieldOfEveryRecord(p.Datos(kLog), "DXCC"), DxccRepaired());
        const fixture::IndexReport report = fixture::CheckProductionIndex(p.Datos(kLog));
        EXPECT_TRUE(report.sound()) << fixture::Describe(report);
        break;
      }
      ++failed;
      EXPECT_EQ(status, 1);
      EXPECT_TRUE(p.endedAtOnce());
      EXPECT_EQ(p.errorOutput().rfind("\r\nUnrecoverable error 1011: Write in index page failed.\r\n", 0), 0u)
          << p.errorOutput();
      ExpectTableAndIndexAgree(p);
      std::filesystem::remove(p.Datos("filler"));
      CopyDatos(p, later);
    }
    EXPECT_EQ(later.Run(), 0) << later.errorOutput();
    EXPECT_EQ(FieldOfEveryRecord(later.Datos(kLog), "DXCC"), DxccRepaired());
    const fixture::IndexReport repaired = fixture::CheckProductionIndex(later.Datos(kLog));
    EXPECT_TRUE(repaired.sound()) << fixture::Describe(repaired);
  }
  EXPECT_GT(failed, 1) << "the disk never filled";
#else
  GTEST_SKIP() << "a small disk is mounted on Linux only";
#endif
}

}  // namespace
}  // namespace quorvel::e2e
