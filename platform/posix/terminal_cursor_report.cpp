#include "platform/posix/terminal_cursor_report.h"

#include <algorithm>

namespace quorvel::platform {
namespace {

constexpr int kLargestCoordinate = 0x7FFF;

// Reads decimal digits at `at`; the number (capped), or nothing when there is no digit.
std::optional<int> Number(std::span<const std::uint8_t> bytes, std::size_t& at) {
  const std::size_t first = at;
  long value = 0;
  while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') {
    value = std::min<long>(value * 10 + (bytes[at] - '0'), kLargestCoordinate + 1L);
    ++at;
  }
  if (at == first) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace

std::optional<CursorReport> FindCursorReport(std::span<const std::uint8_t> bytes) {
  for (std::size_t start = 0; start + 1 < bytes.size(); ++start) {
    if (bytes[start] != 0x1B || bytes[start + 1] != '[') continue;
    std::size_t at = start + 2;
    const std::optional<int> row = Number(bytes, at);
    if (!row || at >= bytes.size() || bytes[at] != ';') continue;
    ++at;
    const std::optional<int> column = Number(bytes, at);
    if (!column || at >= bytes.size() || bytes[at] != 'R') continue;
    if (*row < 1 || *column < 1 || *row > kLargestCoordinate || *column > kLargestCoordinate) continue;
    return CursorReport{Coord{static_cast<std::int16_t>(*column - 1), static_cast<std::int16_t>(*row - 1)}, start,
                        at + 1};
  }
  return std::nullopt;
}

}  // namespace quorvel::platform
