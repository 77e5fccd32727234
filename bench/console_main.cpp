// quorvel-bench-console LINES [REPEATS]: prints LINES console lines of a callsign's width, as
// the run prints the callsigns of unknown entities, into a fresh console of 9001 rows by 80
// columns on the in-memory device, REPEATS times (default 1). Reports the fastest repetition:
// its seconds and nanoseconds per line.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bench/process_figures.h"
#include "console/console.h"
#include "console/console_events.h"
#include "platform/doubles/memory_console.h"
#include "runtime/process_state.h"
#include "runtime/settings.h"
#include "values/value.h"

namespace {

using namespace quorvel;

constexpr int kRows = 9001;
constexpr int kColumns = 80;

class QuietEvents : public console::ConsoleEvents {
 public:
  void Cancel() override {}
  [[noreturn]] void Unrecoverable(int code, std::string_view text) override {
    std::fprintf(stderr, "unrecoverable %d: %.*s\n", code, static_cast<int>(text.size()), text.data());
    std::exit(1);
  }
};

long Count(const char* text) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  return end == text || *end != '\0' ? 0 : value;
}

struct Printed {
  double seconds;
  int cursorRow;
  std::uint64_t cellsWritten;  // by the writes to the device
};

Printed PrintLines(long lines) {
  platform::MemoryConsole device(kRows, kColumns, 25);
  const Settings settings;
  const ProcessState state;
  QuietEvents events;
  console::Console console(device, settings, state, events);
  console.PrepareConsole();
  device.ClearCalls();  // the preparing's whole-screen write is not counted

  // Callsigns of the log's width (12), trailing blanks included.
  const Value texts[] = {Value::Text("EA4ABC      "), Value::Text("DL1XY/P     "), Value::Text("k9zzz       ")};
  const bench::Stopwatch clock;
  for (long i = 0; i < lines; ++i) console.PrintConsoleLine(texts[i % 3]);
  const double seconds = clock.Seconds();
  std::uint64_t cells = 0;
  for (const platform::Rect& r : device.writes) {
    cells += static_cast<std::uint64_t>(r.right - r.left + 1) * static_cast<std::uint64_t>(r.bottom - r.top + 1);
  }
  return {seconds, device.cursor().row, cells};
}

}  // namespace

int main(int argc, char** argv) {
  const long lines = argc >= 2 ? Count(argv[1]) : 0;
  const long repeats = argc == 3 ? Count(argv[2]) : 1;
  if (argc < 2 || argc > 3 || lines <= 0 || repeats <= 0) {
    std::fputs("usage: quorvel-bench-console LINES [REPEATS]\n", stderr);
    return 2;
  }
  double fastest = 0;
  int cursorRow = 0;
  std::uint64_t cellsWritten = 0;
  for (long r = 0; r < repeats; ++r) {
    const Printed printed = PrintLines(lines);
    if (r == 0 || printed.seconds < fastest) fastest = printed.seconds;
    cursorRow = printed.cursorRow;
    cellsWritten = printed.cellsWritten;
  }
  bench::PrintFigures({{"lines", std::to_string(lines)},
                       {"rows", std::to_string(kRows)},
                       {"repeats", std::to_string(repeats)},
                       {"seconds", std::to_string(fastest)},
                       {"ns_per_line", std::to_string(fastest * 1e9 / static_cast<double>(lines))},
                       {"cursor_row", std::to_string(cursorRow)},
                       {"cells_written", std::to_string(cellsWritten)},
                       {"peak_rss_kib", std::to_string(bench::PeakResidentKiB())}});
  return 0;
}
