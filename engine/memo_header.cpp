/*
 * Reads a memo file's block size from offset 4 of its header, little-endian for SMT and big-endian
 * for FPT. An FPT header giving 0 falls back to a 16-bit size at byte 540 when the mark at 512,
 * followed by byte 3, is there.
 */
#include "engine/memo_header.h"

#include <algorithm>
#include <string_view>

#include "engine/format/byte_codec.h"

namespace quorvel::engine {

namespace {

constexpr std::size_t kMinimumHeader = 512;
constexpr std::string_view kFlexMark = "FlexFile3";
constexpr std::size_t kFlexMarkAt = 512;
constexpr std::size_t kFlexBlockSizeAt = 540;

bool HasFlexMark(std::span<const std::uint8_t> h) {
  // The mark test needs the header to reach past byte 541.
  if (h.size() < kFlexBlockSizeAt + 2) return false;
  if (!std::equal(kFlexMark.begin(), kFlexMark.end(), h.begin() + kFlexMarkAt,
                  [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; })) {
    return false;
  }
  return h[kFlexMarkAt + kFlexMark.size()] == 0x03;
}

}  // namespace

std::uint32_t MemoBlockSize(std::span<const std::uint8_t> header, MemoKind kind) {
  if (header.size() < kMinimumHeader) return 0;
  std::uint32_t size = kind == MemoKind::Smt ? format::GetLe32(header, 4) : format::GetBe32(header, 4);
  // For example, 0x00020200 becomes 0x0200 (512), while 0x00020000 is kept whole.
  if (size > 65536 && (size & 0xFFFFu) != 0) size &= 0xFFFFu;
  if (size == 0 && kind == MemoKind::Fpt && HasFlexMark(header)) {
    size = format::GetLe16(header, kFlexBlockSizeAt);
  }
  return size;
}

}  // namespace quorvel::engine
