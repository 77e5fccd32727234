// Targets (3) and (4): a CDX file's tag directory and tag headers, and the tree pages of a
// small valid index under search and walk.

#include <memory>
#include <vector>

#include "engine/cdx/index_file.h"
#include "engine/cdx/tag_search.h"
#include "fuzz/targets/default_raiser.h"
#include "fuzz/targets/fuzz_targets.h"
#include "fuzz/targets/memory_files.h"
#include "fuzz/targets/seed_tables.h"

namespace quorvel::fuzz {

namespace {

using engine::cdx::CompareMode;
using engine::cdx::IndexFile;
using engine::cdx::SearchKey;
using engine::cdx::Tag;

// A walk of a valid tree in a file of at most 16 MB ends long before this many keys.
constexpr long kWalkBound = 2'000'000;
// Keys a directory tag's walk reads in target (3).
constexpr int kKeysPerListedTag = 16;

struct IndexRig {
  explicit IndexRig(std::span<const std::uint8_t> bytes) {
    auto file = std::make_shared<std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
    auto open = std::make_unique<engine::OpenFile>(std::make_unique<MemoryFile>(file), "T.cdx", true, system);
    index = std::make_unique<IndexFile>(std::move(open), true, raiser);
  }
  StillSystem system;
  DefaultRaiser raiser;
  std::unique_ptr<IndexFile> index;
};

// The whole tag from its first key to its end; a walk that does not end is a finding.
void WalkToEnd(Tag& tag) {
  long keys = 0;
  for (engine::cdx::TagFirstKey(tag); !tag.atEnd(); engine::cdx::TagNextKey(tag)) {
    if (tag.currentKey().size() != tag.keyLength()) Finding("a walked key is not of the tag's key length");
    if (++keys > kWalkBound) Finding("the walk of tag " + tag.name() + " does not end");
  }
}

// A few searches of each kind, each followed by a few steps.
void SearchAround(Tag& tag) {
  std::vector<SearchKey> keys;
  if (tag.keyType() == engine::cdx::KeyType::Character) {
    keys = {{"", CompareMode::Prefix, engine::cdx::kAnyRecord},
            {"AB", CompareMode::Prefix, engine::cdx::kAnyRecord},
            {"DD    ", CompareMode::Exact, engine::cdx::kAfterEveryRecord},
            {"DD    ", CompareMode::Exact, 19},
            {"EA4ABC", CompareMode::Exact, engine::cdx::kAnyRecord},
            {"ZZZZZZ", CompareMode::Exact, engine::cdx::kAfterEveryRecord},
            {"\xff", CompareMode::Prefix, engine::cdx::kAnyRecord}};
  } else {
    keys = {{engine::cdx::EncodeNumericKey(2), CompareMode::Exact, engine::cdx::kAnyRecord},
            {engine::cdx::EncodeNumericKey(2), CompareMode::Exact, engine::cdx::kAfterEveryRecord},
            {engine::cdx::EncodeNumericKey(-1e308), CompareMode::Exact, engine::cdx::kAnyRecord},
            {engine::cdx::EncodeNumericKey(5e300), CompareMode::Exact, engine::cdx::kAfterEveryRecord}};
  }
  for (const SearchKey& key : keys) {
    const std::uint32_t found = engine::cdx::FindKey(tag, key);
    if (found != 0 && found != tag.recordNumber()) Finding("FindKey answers a record the tag does not stand on");
    for (int step = 0; step < 3 && !tag.atEnd(); ++step) engine::cdx::TagNextKey(tag);
  }
}

}  // namespace

void FuzzTagDirectory(std::span<const std::uint8_t> data) {
  IndexRig rig(data);
  IndexFile& index = *rig.index;
  try {
    index.LockIndexShared();
    const std::vector<engine::cdx::TagDirectoryEntry> entries = index.ReadTagDirectory();
    // Every key of a leaf takes at least one byte of the file.
    if (entries.size() > data.size()) Finding("the tag directory lists more tags than the file has bytes");
    for (const engine::cdx::TagDirectoryEntry& entry : entries) {
      auto header = index.ReadTagHeader(entry.headerOffset);
      if (!header) continue;
      Tag& tag = index.AddTag(entry.name, entry.headerOffset, std::move(*header), engine::cdx::KeyType::Character);
      int keys = 0;
      for (engine::cdx::TagFirstKey(tag); !tag.atEnd() && keys < kKeysPerListedTag; engine::cdx::TagNextKey(tag)) {
        ++keys;
      }
    }
    index.UnlockIndexShared();
  } catch (const UnrecoverableFault& fault) {
    ExpectIndexFault(fault);
  }
}

void FuzzIndexPages(std::span<const std::uint8_t> data) {
  const BaseIndex& base = SmallIndex();
  std::vector<std::uint8_t> file(base.bytes.begin(), base.bytes.begin() + static_cast<std::ptrdiff_t>(base.headersEnd));
  file.insert(file.end(), data.begin(), data.end());
  IndexRig rig(file);
  IndexFile& index = *rig.index;
  try {
    for (const BaseTag& t : base.tags) {
      auto header = index.ReadTagHeader(t.headerOffset);
      if (!header) Finding("a header of the base index does not decode");
      index.AddTag(t.name, t.headerOffset, std::move(*header), t.keyType);
    }
    for (const auto& tag : index.tags()) {
      // Each read under a lock of its own, so the cache is trimmed between them.
      index.LockIndexShared();
      SearchAround(*tag);
      index.UnlockIndexShared();
      index.LockIndexShared();
      WalkToEnd(*tag);
      index.UnlockIndexShared();
    }
  } catch (const UnrecoverableFault& fault) {
    ExpectIndexFault(fault);
  }
}

}  // namespace quorvel::fuzz
