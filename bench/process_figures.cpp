/*
 * Reads the process's peak resident memory through the platform's own query and writes benchmark
 * figures as a single flushed line of name=value pairs on standard output.
 */
#include "bench/process_figures.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

namespace quorvel::bench {

std::uint64_t PeakResidentKiB() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  // A failed query gives 0. The Windows peak working set is in bytes, so it is divided down to
  // KiB.
  if (K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) == 0) return 0;
  return static_cast<std::uint64_t>(counters.PeakWorkingSetSize) / 1024;
#else
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return static_cast<std::uint64_t>(usage.ru_maxrss);  // KiB on Linux
#endif
}

void PrintFigures(const std::vector<std::pair<std::string, std::string>>& figures) {
  std::string line;
  for (const auto& [name, value] : figures) {
    if (!line.empty()) line += ' ';
    line += name + '=' + value;
  }
  std::printf("%s\n", line.c_str());
  // The flush pushes the line out before the program goes on or exits.
  std::fflush(stdout);
}

}  // namespace quorvel::bench
