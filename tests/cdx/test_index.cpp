/*
 * Opens a CDX file through the platform file system, wraps it in an IndexFile and registers every
 * tag the tag directory lists, each as a character tag. It also reads the fixtures' text key
 * listings and walks a tag's entries. The constructor and WalkTag each take the shared lock and
 * release it before returning, so callers start and end with no lock held.
 */
#include "tests/cdx/test_index.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "engine/cdx/tag_search.h"
#include "platform/native_platform.h"
#include "tests/support/scratch_dir.h"

namespace quorvel::testing {

using namespace engine::cdx;

TestIndex::TestIndex(const std::filesystem::path& path, ErrorRaiser& raiser, bool tableShared,
                     platform::FileSystem* files)
    : system_(platform::MakeNativeSystem()) {
  // With no file system passed in, a native one is made and owned here; ownFiles_ is declared
  // before index_, so it is destroyed after the open file.
  if (files == nullptr) {
    ownFiles_ = platform::MakeNativeFileSystem();
    files = ownFiles_.get();
  }
  const std::string name = path.string();
  platform::OpenResult opened = files->OpenExisting(name, platform::ShareMode::Shared, platform::Access::ReadWrite);
  // A file that cannot be opened throws instead of going through the raiser, so a missing fixture
  // fails the test at once.
  if (!opened.file) throw std::runtime_error("cannot open " + name);
  index_ = std::make_unique<IndexFile>(
      std::make_unique<engine::OpenFile>(std::move(opened.file), name, true, *system_), tableShared, raiser);
  index_->LockIndexShared();
  for (const TagDirectoryEntry& entry : index_->ReadTagDirectory()) {
    auto header = index_->ReadTagHeader(entry.headerOffset);
    // A tag header that does not decode throws, naming the tag.
    if (!header) throw std::runtime_error("bad tag header " + entry.name);
    index_->AddTag(entry.name, entry.headerOffset, *header, KeyType::Character);
  }
  index_->UnlockIndexShared();
}

TestIndex::~TestIndex() = default;

// Linear search by name; an unknown name throws rather than answering a null tag.
Tag& TestIndex::tag(const std::string& name) {
  for (const auto& t : index_->tags()) {
    if (t->name() == name) return *t;
  }
  throw std::runtime_error("no tag " + name);
}

// A line beginning "TAG " starts a new tag. Any other non-empty line is a record number, a space
// and the key, in which \xHH stands for one byte: "12 AB\x20" gives record 12 with key "AB ".
// Lines before the first TAG line are skipped.
std::vector<ListedTag> ReadKeyListing(const std::string& fileName) {
  std::istringstream in(ReadFileBytes(IndependentFixtures() / "keys" / fileName));
  std::vector<ListedTag> tags;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("TAG ", 0) == 0) {
      // With no further space, end is npos and substr takes the rest of the line as the name.
      const std::size_t end = line.find(' ', 4);
      tags.push_back({line.substr(4, end - 4), {}});
      continue;
    }
    if (line.empty() || tags.empty()) continue;
    const std::size_t space = line.find(' ');
    ListedEntry entry;
    entry.recordNumber = static_cast<std::uint32_t>(std::stoul(line.substr(0, space)));
    const std::string text = line.substr(space + 1);
    for (std::size_t i = 0; i < text.size(); ++i) {
      // The escape needs both hex digits present; i += 3, plus the loop's ++i, steps past all four
      // characters.
      if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
        entry.key.push_back(static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16)));
        i += 3;
      } else {
        entry.key.push_back(text[i]);
      }
    }
    tags.back().entries.push_back(entry);
  }
  return tags;
}

// The entries are collected first and returned, so callers may change the tag while going through
// the result.
std::vector<ListedEntry> WalkTag(Tag& tag) {
  std::vector<ListedEntry> entries;
  tag.index().LockIndexShared();
  for (TagFirstKey(tag); !tag.atEnd(); TagNextKey(tag)) entries.push_back({tag.recordNumber(), tag.currentKey()});
  tag.index().UnlockIndexShared();
  return entries;
}

}  // namespace quorvel::testing
