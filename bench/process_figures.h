#pragma once
// What a benchmark program reports of itself: elapsed wall time and its peak resident memory,
// written as one line of name=value pairs that scripts/bench reads.

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::bench {

class Stopwatch {
 public:
  Stopwatch() : start_(std::chrono::steady_clock::now()) {}
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

// The process's peak resident set so far, in KiB (0 when the system does not tell).
std::uint64_t PeakResidentKiB();

// "name=value name=value ...", one line on standard output.
void PrintFigures(const std::vector<std::pair<std::string, std::string>>& figures);

}  // namespace quorvel::bench
