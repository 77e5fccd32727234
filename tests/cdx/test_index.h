#pragma once
// Opening a CDX file for the engine tests: an IndexFile on a native open with its tags
// loaded from the directory, and the key listings of the independent fixtures.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/cdx/index_file.h"
#include "platform/file_system.h"
#include "platform/system.h"

namespace quorvel::testing {

class TestIndex {
 public:
  // Opens the file shared (the table counts as shared too unless told otherwise) and loads
  // every tag the directory lists, all as character tags.
  TestIndex(const std::filesystem::path& path, ErrorRaiser& raiser, bool tableShared = true,
            platform::FileSystem* files = nullptr);
  ~TestIndex();
  engine::cdx::IndexFile& index() { return *index_; }
  engine::cdx::Tag& tag(const std::string& name);
  engine::cdx::IndexFile* operator->() { return index_.get(); }

 private:
  std::unique_ptr<platform::FileSystem> ownFiles_;
  std::unique_ptr<platform::System> system_;
  std::unique_ptr<engine::cdx::IndexFile> index_;
};

struct ListedEntry {
  std::uint32_t recordNumber = 0;
  std::string key;
  bool operator==(const ListedEntry&) const = default;
};

struct ListedTag {
  std::string name;
  std::vector<ListedEntry> entries;  // in the tag's own order
};

// Reads keys/<name>.keys.txt of the independent fixtures.
std::vector<ListedTag> ReadKeyListing(const std::string& fileName);

// Every entry of the tag in its own order, walked with TagFirstKey and TagNextKey under the
// shared lock.
std::vector<ListedEntry> WalkTag(engine::cdx::Tag& tag);

}  // namespace quorvel::testing
