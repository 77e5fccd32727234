#pragma once
// The fixed files the targets put around their input, made with the fixture maker: the table
// with a memo field of target (2) and the small valid index of target (4).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/cdx/search_key.h"

namespace quorvel::fuzz {

enum class MemoTableKind { FoxProFpt, StandardFpt, StandardSmt };
inline constexpr int kMemoTableKinds = 3;

// A table with a character field and a memo field, two records; its memo file is the input.
std::span<const std::uint8_t> MemoTable(MemoTableKind kind);
// The memo file the fixture maker writes beside that table (FPT kinds; SMT: a bare header),
// for the seed corpus.
std::vector<std::uint8_t> MemoFileSeed(MemoTableKind kind);

struct BaseTag {
  std::string name;
  std::uint32_t headerOffset = 0;
  engine::cdx::KeyType keyType = engine::cdx::KeyType::Character;
};

// Three tags over a few dozen entries, on trees several levels deep: character keys
// ascending, the same keys descending, and numeric keys. Headers come first in the file.
struct BaseIndex {
  std::vector<std::uint8_t> bytes;
  std::size_t headersEnd = 0;  // where the tree pages begin
  std::vector<BaseTag> tags;
};
const BaseIndex& SmallIndex();

// A log table (CALL, CODENT, DXCC, FECHA; some records deleted) and its production index
// with three tags (UPPER(CALL); DXCC; DTOS(FECHA)+CALL descending with FOR !DELETED()), on
// trees several levels deep.
struct IndexedTable {
  std::vector<std::uint8_t> table;
  std::vector<std::uint8_t> index;
};
const IndexedTable& LogTableWithIndex();

}  // namespace quorvel::fuzz
