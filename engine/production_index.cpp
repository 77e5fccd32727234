// Opening a table's production index: the ".cdx" file of the table's name, its size check, the
// tag list under the shared index lock, each tag's header and expressions, the controlling
// order and the first visible record in it.

#include "engine/production_index.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/driver_errors.h"
#include "engine/file_names.h"
#include "engine/index_hooks.h"
#include "engine/index_lock_guards.h"
#include "engine/index_side.h"
#include "engine/tag_order_moves.h"
#include "engine/table_engine.h"
#include "platform/os_error.h"

namespace quorvel::engine {

namespace {

constexpr const char* kIndexExtension = ".cdx";
constexpr std::uint64_t kSmallestIndexFile = 1024;  // a file this size or smaller is damaged
constexpr std::size_t kTagNameLength = 10;

// One tag as read from its header, before it joins its index file.
struct LoadedTag {
  std::string name;
  std::uint32_t headerOffset = 0;
  format::CdxTagHeader header;
  cdx::KeyType keyType = cdx::KeyType::Character;
  TagExpressions expressions;
};

std::string PoolText(std::span<const std::uint8_t> pool, std::size_t offset, std::size_t length) {
  std::string text;
  for (std::size_t i = offset; i < offset + length && i < pool.size(); ++i) {
    if (pool[i] == 0) break;
    text.push_back(static_cast<char>(pool[i]));
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string TagName(const std::string& key) {
  std::string name = key.substr(0, kTagNameLength);
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
  return name;
}

std::optional<cdx::KeyType> KeyTypeOf(const Value& value) {
  switch (value.kind()) {
    case ValueKind::Text: return cdx::KeyType::Character;
    case ValueKind::Number: return cdx::KeyType::Numeric;
    case ValueKind::Date: return cdx::KeyType::Date;
    case ValueKind::DateTime: return cdx::KeyType::DateTime;
    case ValueKind::Logical: return cdx::KeyType::Logical;
    case ValueKind::Nil: break;
  }
  return std::nullopt;
}

bool KeyLengthFits(cdx::KeyType type, std::size_t length) {
  switch (type) {
    case cdx::KeyType::Character: return true;
    case cdx::KeyType::Numeric: return length == 8 || length == 4;
    case cdx::KeyType::Date:
    case cdx::KeyType::DateTime: return length == 8;
    case cdx::KeyType::Logical: return length == 1;
  }
  return false;
}

// A Quit-only driver error without file name (the tag's expressions at the open).
void RaiseTagError(TableEngine& engine, WorkArea& area, int genCode, int subCode) {
  ErrorRecord error;
  FillError(error, genCode, subCode, kQuitOnly);
  engine.RaiseDriverError(area, error);
}

void RaiseCorruption(TableEngine& engine, WorkArea& area, const std::string& name, int osError = 0) {
  ErrorRecord error;
  FillError(error, gencode::kCorruption, 1012, kQuitDefault, name, osError);
  engine.RaiseDriverError(area, error);
}

// One tag's header: the rules, the name and attributes, the expressions compiled and tried on
// the blank record for the key type. nullopt when the tag is damaged.
std::optional<LoadedTag> LoadTagHeader(TableEngine& engine, WorkArea& area, cdx::IndexFile& index,
                                       const std::string& name, std::uint32_t headerOffset, std::uint64_t fileSize) {
  std::optional<format::CdxTagHeader> header = index.ReadTagHeader(headerOffset);
  if (!header) return std::nullopt;
  std::optional<TagHeaderTexts> texts = CheckTagHeader(*header, fileSize);
  if (!texts) return std::nullopt;
  // A tag listed in the directory is an ordinary tag: a second directory there is damage.
  if (header->directory()) return std::nullopt;

  LoadedTag tag;
  tag.name = TagName(name);
  tag.headerOffset = headerOffset;
  std::optional<TagExpressions> compiled = CompileTagExpressions(area, texts->key, texts->condition);
  if (!compiled) return std::nullopt;
  tag.expressions = std::move(*compiled);

  // The expressions on the blank record (the end position), without moving the work area.
  const Value key = EvaluateOnBlankRecord(engine, area, *tag.expressions.key);
  if (tag.expressions.condition) {
    if (!EvaluateOnBlankRecord(engine, area, *tag.expressions.condition).isLogical()) {
      RaiseTagError(engine, area, gencode::kDataType, 1053);
      return std::nullopt;
    }
  }
  const std::optional<cdx::KeyType> type = KeyTypeOf(key);
  if (!type) {
    RaiseTagError(engine, area, gencode::kDataType, 1026);
    return std::nullopt;
  }
  if (!KeyLengthFits(*type, header->keyLength)) {
    RaiseTagError(engine, area, gencode::kDataWidth, 1026);
    return std::nullopt;
  }
  tag.keyType = *type;
  tag.header = std::move(*header);
  return tag;
}

// The tags the directory lists, in header-offset order; nullopt when the directory or a tag is
// damaged. Read under the shared index lock.
std::optional<std::vector<LoadedTag>> LoadTagList(TableEngine& engine, WorkArea& area, cdx::IndexFile& index,
                                                  std::uint64_t fileSize) {
  IndexReadLock lock(index);
  const std::optional<format::CdxTagHeader> directory = index.ReadTagHeader(0);
  if (!directory || !CheckTagHeader(*directory, fileSize)) return std::nullopt;
  std::vector<LoadedTag> tags;
  for (const cdx::TagDirectoryEntry& entry : index.ReadTagDirectory()) {
    std::optional<LoadedTag> tag = LoadTagHeader(engine, area, index, entry.name, entry.headerOffset, fileSize);
    if (!tag) return std::nullopt;
    tags.push_back(std::move(*tag));
  }
  std::stable_sort(tags.begin(), tags.end(),
                   [](const LoadedTag& a, const LoadedTag& b) { return a.headerOffset < b.headerOffset; });
  lock.Release();
  return tags;
}

// The index file opened in the table's mode, with "Open error" and its retry; null when the
// open fails (32 marks the shared-open failure).
std::unique_ptr<OpenFile> OpenIndexFile(TableEngine& engine, WorkArea& area, const std::string& name) {
  const auto share = area.shared ? platform::ShareMode::Shared : platform::ShareMode::Exclusive;
  const auto access = area.readOnly ? platform::Access::ReadOnly : platform::Access::ReadWrite;
  ErrorRecord error;
  for (;;) {
    platform::OpenResult opened = engine.files().OpenExisting(name, share, access);
    if (opened.file) return std::make_unique<OpenFile>(std::move(opened.file), name, area.shared, engine.system());
    const int os = OpenOsError(opened.osError);
    FillError(error, gencode::kOpen, 1003, kQuitRetryDefault, name, os);
    if (engine.RaiseDriverError(area, error) != ErrorAnswer::Retry) {
      if (os == platform::kErrorSharingViolation) engine.MarkSharedOpenFailed();
      return nullptr;
    }
  }
}

}  // namespace

std::optional<TagHeaderTexts> CheckTagHeader(const format::CdxTagHeader& header, std::uint64_t fileSize) {
  constexpr std::size_t kPool = format::kCdxExpressionPoolSize;
  if (header.root == 0 || header.root % format::kCdxPageSize != 0 || header.root >= fileSize) return std::nullopt;
  if (header.keyLength == 0 || header.keyLength > format::kCdxMaxKeyLength) return std::nullopt;
  const std::size_t forOffset = header.forOffset;
  const std::size_t keyOffset = header.keyExprOffset;
  if (forOffset > kPool || keyOffset > kPool) return std::nullopt;
  // A length of 0 reaches up to the other text when that lies after it, else to the pool's end.
  auto reach = [](std::size_t offset, std::size_t length, std::size_t other) {
    if (length != 0) return length;
    return other > offset ? other - offset : kPool - offset;
  };
  const std::size_t forLength = reach(forOffset, header.forLength, keyOffset);
  const std::size_t keyLength = reach(keyOffset, header.keyExprLength, forOffset);
  if (forOffset + forLength > kPool || keyOffset + keyLength > kPool) return std::nullopt;

  const std::span<const std::uint8_t> pool = header.pool();
  TagHeaderTexts texts;
  // The key expression stands at the pool's start, whatever its stored offset says.
  texts.key = PoolText(pool, 0, keyLength);
  if (forOffset < kPool && pool[forOffset] != 0) texts.condition = PoolText(pool, forOffset, forLength);
  if (!texts.condition.empty()) {
    const bool overlap = keyOffset < forOffset + forLength && forOffset < keyOffset + keyLength;
    if (overlap) return std::nullopt;
  }
  return texts;
}

void ChooseControllingOrder(WorkArea& area, long tagNumber) {
  if (!area.index) return;
  IndexSide& side = *area.index;
  side.controlling = 0;
  if (tagNumber < 1 || side.indexes.empty()) return;
  const cdx::IndexFile* production = side.indexes.front().get();
  const auto inProduction = static_cast<std::size_t>(std::count_if(
      side.tags.begin(), side.tags.end(), [production](const TagState& t) { return &t.tag->index() == production; }));
  if (static_cast<std::size_t>(tagNumber) <= inProduction) side.controlling = static_cast<std::size_t>(tagNumber);
}

bool OpenProductionIndex(TableEngine& engine, WorkArea& area) {
  // 1. The mark follows the index actually opened, not the table header.
  area.hasTags = false;
  if (!engine.settings().autoOpenIndex) return true;
  // 2, 3.
  const std::string name = WithExtension(area.fileName, kIndexExtension);
  if (!engine.files().IsRegularFile(name)) return true;
  // 4.
  std::unique_ptr<OpenFile> file = OpenIndexFile(engine, area, name);
  if (!file) return false;
  // 5.
  const platform::SizeResult size = file->file().Size();
  if (size.osError != 0 || size.size <= kSmallestIndexFile) {
    file.reset();
    RaiseCorruption(engine, area, name, size.osError);
    return false;
  }
  // 6.
  IndexSide& side = IndexSideOf(area);
  side.indexes.push_back(std::make_unique<cdx::IndexFile>(std::move(file), area.shared, engine.raiser()));
  cdx::IndexFile& index = *side.indexes.back();
  // 7.
  std::optional<std::vector<LoadedTag>> tags = LoadTagList(engine, area, index, size.size);
  if (!tags) {
    side.indexes.pop_back();
    RaiseCorruption(engine, area, name);
    return false;
  }
  const std::size_t firstNumber = side.tags.size() + 1;
  for (LoadedTag& loaded : *tags) {
    cdx::Tag& tag = index.AddTag(std::move(loaded.name), loaded.headerOffset, std::move(loaded.header), loaded.keyType);
    side.tags.push_back(TagState{&tag, std::move(loaded.expressions), {}, false});
  }
  // 8.
  area.hasTags = true;
  // 9.
  if (side.controlling == 0 && !tags->empty()) {
    side.controlling = firstNumber;
    if (!GoFirstInOrder(engine, area)) return false;
  }
  // 10, 11.
  ChooseControllingOrder(area, engine.settings().autoOrder);
  return GoFirstInOrder(engine, area);
}

}  // namespace quorvel::engine
