#pragma once
// The terminal's answer to a cursor-position request (CSI row;column R), found among the
// bytes the terminal sends: keys typed meanwhile may come before or after it. Pure.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/console_device.h"

namespace quorvel::platform {

struct CursorReport {
  Coord position;           // zero-based column and row
  std::size_t begin = 0;    // where the answer starts in the bytes
  std::size_t end = 0;      // one past its last byte
};

// The first complete answer in `bytes`, or nothing.
std::optional<CursorReport> FindCursorReport(std::span<const std::uint8_t> bytes);

}  // namespace quorvel::platform
