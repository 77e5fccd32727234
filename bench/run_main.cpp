// quorvel-bench-run DIR: the whole program, in-process, over the tables in DIR/datos, on the
// in-memory console with the final key typed ahead. Reports the exit status, the wall time of
// the process from start-up to the end of the closing sequence, the console lines below the
// banner and the peak resident memory.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bench/process_figures.h"
#include "platform/doubles/memory_console.h"
#include "platform/native_platform.h"
#include "process/startup/run_process.h"

namespace {

using namespace quorvel;

// The console the run writes on: a buffer of this many rows, of which the window shows 25.
constexpr int kConsoleRows = 300;
constexpr int kConsoleColumns = 80;

// The in-memory console keeps a record of every call for tests to look at; here that record
// is dropped now and then, so that the memory measured is the program's and not the record's
// of a hundred thousand console lines.
class BenchConsole : public platform::MemoryConsole {
 public:
  using MemoryConsole::MemoryConsole;
  bool WriteCells(const platform::Rect& region, std::span<const platform::Cell> cells) override {
    const bool written = MemoryConsole::WriteCells(region, cells);
    if (calls.size() >= kKeptCalls) ClearCalls();
    return written;
  }

 private:
  static constexpr std::size_t kKeptCalls = 4096;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: quorvel-bench-run DIR   (DIR holds datos)\n", stderr);
    return 2;
  }
  std::error_code failed;
  std::filesystem::current_path(argv[1], failed);
  if (failed) {
    std::fprintf(stderr, "cannot enter %s\n", argv[1]);
    return 2;
  }
  const std::unique_ptr<platform::FileSystem> files = platform::MakeNativeFileSystem();
  const std::unique_ptr<platform::System> system = platform::MakeNativeSystem();
  BenchConsole device(kConsoleRows, kConsoleColumns, 25);
  device.PushCharacter(u'x');  // the final key
  // With the final key typed ahead nothing waits; a wait means a message box: show it and end.
  device.onSleep = [&device](int) {
    std::fputs("quorvel-bench-run: the run waits for a key; the screen shows:\n", stderr);
    for (int row = 0; row < device.rows(); ++row) {
      std::string line;
      for (char16_t c : device.RowText(row)) line += c < 0x80 ? static_cast<char>(c) : '?';
      line.erase(line.find_last_not_of(' ') + 1);
      if (!line.empty()) std::fprintf(stderr, "%s\n", line.c_str());
    }
    std::exit(3);
  };

  startup::ProcessEnvironment environment{*files, *system, device, {}};
  const bench::Stopwatch clock;
  const int status = startup::RunProcess(environment);
  const double seconds = clock.Seconds();

  bench::PrintFigures({{"status", std::to_string(status)},
                       {"seconds", std::to_string(seconds)},
                       {"peak_rss_kib", std::to_string(bench::PeakResidentKiB())},
                       {"sleeps", std::to_string(device.sleeps)},
                       {"stderr_bytes", std::to_string(device.standardErrorBytes.size())}});
  if (!device.standardErrorBytes.empty()) std::fwrite(device.standardErrorBytes.data(), 1, device.standardErrorBytes.size(), stderr);
  return status;
}
