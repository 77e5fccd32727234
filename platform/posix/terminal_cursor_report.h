#pragma once
// A cursor-position request to the terminal (CSI 6n) and what its answer (CSI row;column R)
// says. The answer comes as input whenever the terminal, or a slow link, gets it there; the
// input decoder finds it among the keys while it is awaited. It tells where the cursor stood
// when the terminal read the request. Where the cursor stands now follows from it while the
// terminal was not resized in between: that row, moved down by the line feeds sent after the
// request and held on the bottom row. Pure.

#include <cstdint>
#include <optional>

namespace quorvel::platform {

class CursorReportRequest {
 public:
  // The request goes out after `lineFeeds` line feeds, in the terminal's resize generation
  // `generation` (counted up at each resize).
  void Sent(std::uint64_t lineFeeds, std::uint64_t generation);
  bool awaited() const { return awaited_; }
  // Its answer came, saying row `reportedRow` (from 0): the cursor's row now on a terminal of
  // `terminalRows` rows, or nothing when the terminal was resized after the request.
  std::optional<int> Answered(int reportedRow, std::uint64_t lineFeeds, std::uint64_t generation, int terminalRows);

 private:
  bool awaited_ = false;
  std::uint64_t lineFeeds_ = 0;
  std::uint64_t generation_ = 0;
};

}  // namespace quorvel::platform
