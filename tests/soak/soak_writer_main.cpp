// Another program for the soak test: it opens a log table shared through the table engine
// (its production index with it) and, until its time is up, locks random records once each,
// changes a field or marks the record deleted, and releases the lock, which writes the record
// and its keys. For every record it wrote it logs one line, taken while it held the lock:
//
//   <record number> <steady-clock nanoseconds> <the record's bytes in hex, as written>
//
//   soak_writer <table path> <writer id> <milliseconds> <seed> <log path>
//
// It prints "ready" once the table is open and "done" at the end; exit status 0, or 2 when
// anything failed (a run-time error is written to standard error).

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "engine/table_engine.h"
#include "platform/native_platform.h"
#include "runtime/call_stack.h"
#include "runtime/process_state.h"
#include "runtime/settings.h"
#include "tests/support/scripted_raiser.h"

namespace {

using namespace quorvel;

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (const std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

int Fail(const char* what) {
  std::fprintf(stderr, "soak_writer: %s\n", what);
  return 2;
}

int RunWriter(int argc, char** argv) {
  if (argc != 6) return Fail("usage: soak_writer <table> <id> <milliseconds> <seed> <log>");
  const std::string table = argv[1];
  const std::string id = argv[2];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::stol(argv[3]));
  std::mt19937 random(static_cast<std::uint32_t>(std::stoul(argv[4])));
  std::ofstream log(argv[5]);

  Settings settings;
  settings.deletedHidden = true;
  ProcessState process;
  CallStack calls;
  testing::ScriptedRaiser raiser;
  const auto files = platform::MakeNativeFileSystem();
  const auto system = platform::MakeNativeSystem();
  engine::TableEngine tables(settings, process, calls, raiser, *files, *system);
  if (!tables.OpenTable(true, "DBFCDX", table, "SOAK", true, false)) return Fail("the table does not open");
  engine::WorkArea& area = *tables.CurrentWorkArea();
  const std::uint32_t count = tables.RecountRecords(area);
  if (count == 0) return Fail("the table has no records");
  std::printf("ready\n");
  std::fflush(stdout);

  std::uniform_int_distribution<std::uint32_t> record(1, count);
  std::uniform_int_distribution<int> operation(0, 99);
  std::uint64_t changes = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::uint32_t n = record(random);
    tables.GoToRecord(area, n);
    if (!tables.LockCurrentRecord()) {
      std::this_thread::yield();  // the run (or the other writer) has it
      continue;
    }
    const std::int64_t at = Now();
    const int op = operation(random);
    const std::string tag = id + std::to_string(++changes);
    if (op < 45) {
      tables.AssignField("CALL", Value::Text(tag));  // a key of the CALL tag
    } else if (op < 90) {
      tables.AssignField("NOTA", Value::Text(tag));  // in no tag
    } else if (op < 95) {
      tables.AssignField("CODENT", Value::Text(std::to_string(random() % 60)));  // a key of CODENT
    } else {
      // Deleted: the mark written alone, under the record's lock; keys stay as they are.
      tables.ReadField("CALL");
      const std::uint8_t mark[1] = {'*'};
      if (area.table->file().Write(area.RecordOffset(n), mark).bytes != 1) return Fail("delete mark not written");
      area.record[0] = '*';
    }
    if (!area.bufferValid) tables.ReadField("CALL");
    log << n << ' ' << at << ' ' << Hex(area.record) << '\n';
    tables.ReleaseRecordLocks();
    if (!raiser.raised().empty()) {
      const ErrorRecord& e = raiser.raised().front().record;
      std::fprintf(stderr, "soak_writer: error %s/%d %s %s\n", e.subsystem.c_str(), e.subCode,
                   e.description.c_str(), e.fileName.c_str());
      return 2;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  tables.CloseAllWorkAreas();
  log.close();
  if (!log) return Fail("the log was not written");
  std::printf("done\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return RunWriter(argc, argv);
  } catch (const std::exception& e) {
    return Fail(e.what());
  } catch (...) {
    return Fail("a run-time error ended the writer");  // a quit request unwinding
  }
}
