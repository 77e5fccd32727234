// quorvel-bench-floor DIR: the locking protocol's floor over the tables in DIR/datos (see
// floor_walk.h). Reports the contacts, the timed seconds, the requests made by kind and the
// peak resident memory.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/floor_walk.h"
#include "bench/process_figures.h"
#include "platform/native_platform.h"

// Exit status 2 means a wrong argument count, 1 means the walk threw, and 0 means the figures were
// printed.
int main(int argc, char** argv) {
  using namespace quorvel;
  if (argc != 2) {
    std::fputs("usage: quorvel-bench-floor DIR   (DIR holds datos)\n", stderr);
    return 2;
  }
  try {
    // Every lock, read, write and flush of the walk goes through this native file system. It lives
    // until main returns, which is after RunFloor has released the files it opened.
    const std::unique_ptr<platform::FileSystem> files = platform::MakeNativeFileSystem();
    // Any std::exception from preparing or walking, such as a missing table, a short read or a
    // refused record lock, goes to the catch below, and then no figures line is printed.
    const bench::FloorResult result = bench::RunFloor(*files, std::filesystem::path(argv[1]) / "datos");
    bench::PrintFigures({{"contacts", std::to_string(result.contacts)},
                         {"not_found", std::to_string(result.notFound)},
                         {"seconds", std::to_string(result.seconds)},
                         {"locks", std::to_string(result.calls.locks)},
                         {"unlocks", std::to_string(result.calls.unlocks)},
                         {"reads", std::to_string(result.calls.reads)},
                         {"writes", std::to_string(result.calls.writes)},
                         {"flushes", std::to_string(result.calls.flushes)},
                         {"opens", std::to_string(result.calls.opens)},
                         {"peak_rss_kib", std::to_string(bench::PeakResidentKiB())}});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "floor: %s\n", e.what());
    return 1;
  }
  return 0;
}
