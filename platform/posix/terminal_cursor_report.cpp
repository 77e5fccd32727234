/*
 * Notes when a cursor-position request went out, then turns its answer into the cursor's row now.
 */
#include "platform/posix/terminal_cursor_report.h"

#include <algorithm>

namespace quorvel::platform {

void CursorReportRequest::Sent(std::uint64_t lineFeeds, std::uint64_t generation) {
  awaited_ = true;
  lineFeeds_ = lineFeeds;
  generation_ = generation;
}

std::optional<int> CursorReportRequest::Answered(int reportedRow, std::uint64_t lineFeeds, std::uint64_t generation,
                                                 int terminalRows) {
  const bool wasAwaited = awaited_;
  // Any answer ends the wait, so a second answer to one request yields nothing.
  awaited_ = false;
  if (!wasAwaited || generation != generation_ || lineFeeds < lineFeeds_ || terminalRows <= 0) return std::nullopt;
  // For example, row 20 reported, 7 line feeds since, 24 rows: min(20+7, 23) gives 23.
  const std::uint64_t moved = std::min<std::uint64_t>(lineFeeds - lineFeeds_, static_cast<std::uint64_t>(terminalRows));
  return std::min(reportedRow + static_cast<int>(moved), terminalRows - 1);
}

}  // namespace quorvel::platform
