// The other program of the index tests: opens a table shared with its production index,
// prints "ready", waits for a line on its standard input, makes random changes through its own
// table engine and prints "done <writes> <seen> <refused> <errors>"; then, given another line,
// makes 30 more and prints the totals again as "more ..." before it closes the table.
//   index_writer TABLE CHANGES SEED

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "engine/table_engine.h"
#include "platform/native_platform.h"
#include "tests/index/shared_writer.h"
#include "tests/support/scripted_raiser.h"

int main(int argc, char** argv) {
  using namespace quorvel;
  if (argc != 4) return 2;
  Settings settings;
  settings.deletedHidden = true;
  settings.autoOrder = 1;
  ProcessState process;
  CallStack calls;
  testing::ScriptedRaiser raiser;
  auto files = platform::MakeNativeFileSystem();
  auto system = platform::MakeNativeSystem();
  engine::TableEngine engine(settings, process, calls, raiser, *files, *system);
  if (!engine.OpenTable(true, "DBFCDX", argv[1], "log1", true, false)) {
    std::printf("refused\n");
    return 1;
  }
  const engine::WorkArea& area = *engine.CurrentWorkArea();
  const std::uint32_t records = area.recordCount;
  std::printf("ready\n");
  std::fflush(stdout);
  std::string line;
  std::getline(std::cin, line);

  testing::SharedWriter writer(engine, static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)));
  testing::WriterTally tally;
  const long changes = std::strtol(argv[2], nullptr, 10);
  for (long i = 0; i < changes; ++i) writer.ChangeRandom(tally, records);
  std::printf("done %d %d %d %zu\n", tally.writes, tally.seen, tally.refused, raiser.raised().size());
  std::fflush(stdout);
  if (std::getline(std::cin, line)) {
    for (int i = 0; i < 30; ++i) writer.ChangeRandom(tally, records);
    std::printf("more %d %d %d %zu\n", tally.writes, tally.seen, tally.refused, raiser.raised().size());
    std::fflush(stdout);
  }
  engine.CloseAllWorkAreas();
  return 0;
}
