#pragma once
// The header of an FPT or SMT memo file, as far as the table open needs it: the block size.

#include <cstdint>
#include <span>

#include "engine/work_area.h"

namespace quorvel::engine {

// The first bytes of a memo file are read up to this many.
inline constexpr std::size_t kMemoHeaderRead = 1024;

// The block size from the first bytes of an FPT or SMT memo file (up to 1024 of them); 0 when
// fewer than 512 bytes came or the header gives no block size.
std::uint32_t MemoBlockSize(std::span<const std::uint8_t> header, MemoKind kind);

}  // namespace quorvel::engine
