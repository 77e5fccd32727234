// Memory running out at several places of the run ends the process at once as an unrecoverable
// error: its lines on the error output and in the fault report, the console released, exit
// status 1, and the tables and indexes as the last completed write left them. The failure is
// injected: the allocation after a chosen file operation (or while a box waits) is refused,
// that one alone, or every one from it on (the reserve given back does not help: the console
// is then given back at once, with the error's lines, and no report can be written).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/allocation_faults.h"
#include "tests/e2e/run_case.h"
#include "tests/e2e/tables.h"
#include "tests/support/scratch_dir.h"
#include "tools/fixture/cdx_writer.h"
#include "tools/fixture/dbf_writer.h"
#include "tools/fixture/index_checker.h"
#include "tools/fixture/table_reader.h"

namespace quorvel::e2e {
namespace {

using platform::FileOperation;

// LogUno with its production index: CALL (the controlling order) and DXCC, which the
// write-back keeps up.
void IndexedLogUno(RepairProcess& p) {
  fixture::TableSpec log = LogSpec(ThreeContacts());
  log.productionIndexFlag = true;
  fixture::WriteTable(log, p.Datos("LogUno.dbf"));
  const auto table = fixture::LoadedTable::FromFile(p.Datos("LogUno.dbf"));
  fixture::IndexSpec index;
  index.tags = {{fixture::TagDefinition{"CALL", "CALL"}}, {fixture::TagDefinition{"DXCC", "DXCC"}}};
  fixture::WriteIndex(index, &table, p.Datos("LogUno.cdx"));
}

// Arms the refusal of the next allocation.
using Refusal = void (*)();
void RefuseOne() { FailAllocation(1); }
void RefuseEveryOne() { FailAllocationsFrom(1); }

struct MemoryCase {
  std::string name;
  std::function<void(RepairProcess&, Refusal)> arrange;
  // The call levels after the error's line, each ended by a line feed alone.
  std::string levels;
  std::vector<std::string> printed;
  std::vector<std::string> logUno;
  // The log's index is as before the run: its changes were still in memory, with the record
  // they belong to not yet written.
  bool logIndexBehind = false;
};
std::ostream& operator<<(std::ostream& out, const MemoryCase& c) { return out << c.name; }

constexpr const char* kErrorLine = "Unrecoverable error 9006: Out of memory: no memory to be had for an allocation";

// The tables as the last finished write-back left them, and every index equal to its records.
void ExpectTablesAsLastWritten(RepairProcess& p, const MemoryCase& c, const std::string& logIndexBefore) {
  EXPECT_EQ(FieldOfEveryRecord(p.Datos("LogUno.dbf"), "DXCC"), c.logUno);
  EXPECT_EQ(FieldOfEveryRecord(p.Datos("LogDos.dbf"), "DXCC"), ThreeContactsBefore());
  const fixture::IndexReport entity = fixture::CheckProductionIndex(p.Datos("ent.dbf"));
  EXPECT_TRUE(entity.sound()) << fixture::Describe(entity);
  if (c.logIndexBehind) {
    EXPECT_EQ(quorvel::testing::ReadFileBytes(p.Datos("LogUno.cdx")), logIndexBefore);
    const fixture::IndexReport structure = fixture::CheckIndex(p.Datos("LogUno.cdx"), nullptr);
    EXPECT_TRUE(structure.sound()) << fixture::Describe(structure);
  } else {
    const fixture::IndexReport log = fixture::CheckProductionIndex(p.Datos("LogUno.dbf"));
    EXPECT_TRUE(log.sound()) << fixture::Describe(log);
  }
}

// Memory refused at each allocation in turn from the first contact's record lock to the
// second's: the seek, the assignment, the write-back with the index upkeep, the record and the
// release, the move. Wherever the process ends, the log's records are each as before the run
// or repaired, its index agrees with them, and a later run completes the repair. The log's
// DXCC tag is also taken far deeper than a fresh build, so that the write-back repacks it.
TEST(MemoryExhaustionSweep, EveryAllocationOfAContactRefusedInTurnLeavesTableAndIndexAgreeing) {
  for (const std::size_t levels : {std::size_t{0}, std::size_t{5}}) {
    const auto scene = [levels](RepairProcess& p) {
      StandardScene(p);
      fixture::TableSpec log = LogSpec(ThreeContacts());
      log.productionIndexFlag = true;
      fixture::IndexSpec index;
      index.tags = {{fixture::TagDefinition{"CALL", "CALL"}}, {fixture::TagDefinition{"DXCC", "DXCC"}}};
      index.tags[1].levelsAboveRoot = levels;
      fixture::WriteIndexedTable(log, index, p.Datos("LogUno.dbf"));
    };
    long window = 0;
    {
      RepairProcess clean;
      scene(clean);
      long start = 0;
      clean.faults().Before(FileOperation::Lock, "LogUno.dbf", [&] { start = AllocationsSoFar(); }, 1);
      clean.faults().Before(FileOperation::Lock, "LogUno.dbf", [&] { window = AllocationsSoFar() - start; }, 2);
      ASSERT_EQ(clean.Run(), 0);
    }
    ASSERT_GT(window, 10);
    for (long nth = 1; nth <= window; ++nth) {
      SCOPED_TRACE("levels above the DXCC root " + std::to_string(levels) + ", allocation " + std::to_string(nth));
      RepairProcess later;
      {
        RepairProcess p;
        scene(p);
        p.faults().Before(FileOperation::Lock, "LogUno.dbf", [nth] { FailAllocation(nth); }, 1);
        const int status = p.Run();
        DisarmAllocationFailure();
        ASSERT_TRUE(AllocationFailureFired());
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(p.endedAtOnce());
        EXPECT_EQ(p.errorOutput().rfind("\r\n" + std::string(kErrorLine) + "\r\n", 0), 0u) << p.errorOutput();
        const std::vector<std::string> dxcc = FieldOfEveryRecord(p.Datos("LogUno.dbf"), "DXCC");
        ASSERT_EQ(dxcc.size(), 3u);
        for (std::size_t i = 0; i < dxcc.size(); ++i) {
          EXPECT_TRUE(dxcc[i] == ThreeContactsBefore()[i] || dxcc[i] == ThreeContactsRepaired()[i]) << i;
        }
        const fixture::IndexReport report = fixture::CheckProductionIndex(p.Datos("LogUno.dbf"));
        EXPECT_TRUE(report.sound()) << fixture::Describe(report);
        for (const auto& entry : std::filesystem::directory_iterator(p.Datos(""))) {
          std::filesystem::copy_file(entry.path(), later.Datos(entry.path().filename().string()));
        }
      }
      EXPECT_EQ(later.Run(), 0) << later.errorOutput();
      EXPECT_EQ(FieldOfEveryRecord(later.Datos("LogUno.dbf"), "DXCC"), ThreeContactsRepaired());
      const fixture::IndexReport repaired = fixture::CheckProductionIndex(later.Datos("LogUno.dbf"));
      EXPECT_TRUE(repaired.sound()) << fixture::Describe(repaired);
    }
  }
}

class MemoryExhaustion : public ::testing::TestWithParam<std::tuple<MemoryCase, bool>> {
 protected:
  void TearDown() override { DisarmAllocationFailure(); }
};

TEST_P(MemoryExhaustion, EndsTheProcessAtOnceWithItsReport) {
  const auto& [c, keepsRefusing] = GetParam();
  RepairProcess p;
  StandardScene(p);
  IndexedLogUno(p);
  const std::string logIndexBefore = quorvel::testing::ReadFileBytes(p.Datos("LogUno.cdx"));
  c.arrange(p, keepsRefusing ? RefuseEveryOne : RefuseOne);
  const int status = p.Run();
  DisarmAllocationFailure();
  ASSERT_TRUE(AllocationFailureFired());
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(p.endedAtOnce());
  EXPECT_EQ(p.errorOutput(), "\r\n" + std::string(kErrorLine) + "\r\n" + c.levels);
  // The console was given back (its output closed, or all at once) and its handler removed.
  const auto& calls = p.device().calls;
  const bool closed = std::find(calls.begin(), calls.end(), platform::MemoryConsole::Call::CloseOutput) != calls.end();
  EXPECT_TRUE(closed || p.consoleEndedAtOnce());
  EXPECT_EQ(p.consoleEndedAtOnce(), keepsRefusing);
  EXPECT_FALSE(p.device().handlerInstalled());
  ExpectTablesAsLastWritten(p, c, logIndexBefore);
  if (keepsRefusing) {
    // Allocating nothing, the end at once draws nothing more (a box closed since the last
    // update still shows) and writes no report.
    EXPECT_EQ(quorvel::testing::ReadFileBytes(p.directory() / "quorvel-fault.log"), "") << "a report made without memory";
    return;
  }
  EXPECT_EQ(p.ScreenLines(), ConsoleOf(c.printed, false));

  std::string reportLevels;
  for (std::size_t at = 0; at < c.levels.size();) {
    const std::size_t end = c.levels.find('\n', at);
    reportLevels += c.levels.substr(at, end - at) + "\r\n";
    at = end + 1;
  }
  const std::string report = quorvel::testing::ReadFileBytes(p.directory() / "quorvel-fault.log");
  EXPECT_EQ(report.rfind("Application Internal Error - quorvel\r\nTerminated at: 2024.05.06 07:08:09\r\n", 0), 0u) << report;
  EXPECT_NE(report.find(std::string(kErrorLine) + "\r\n" + reportLevels + std::string(72, '-') + "\r\n"),
            std::string::npos)
      << report;
}

// The allocation right after the n-th operation on a file fails.
std::function<void(RepairProcess&, Refusal)> After(FileOperation operation, std::string file, int nth = 1) {
  return [=](RepairProcess& p, Refusal refuse) { p.faults().Before(operation, file, refuse, nth); };
}

INSTANTIATE_TEST_SUITE_P(
    Places, MemoryExhaustion,
    ::testing::Combine(::testing::Values(
        // Opening the entity table's production index.
        MemoryCase{"OpeningTheEntityIndex", After(FileOperation::Open, "ent.cdx"),
                   "Called from DBUSEAREA(0)\nCalled from MAIN(16) in Source\\Quorvel\n", {}, ThreeContactsBefore()},
        // The run: the first contact's record lock.
        MemoryCase{"LockingTheFirstContact", After(FileOperation::Lock, "LogUno.dbf"),
                   "Called from RLOCK(0)\nCalled from MAIN(27) in Source\\Quorvel\n", {}, ThreeContactsBefore()},
        // The upkeep of the log's index for the first contact in CALL order, under its write
        // lock (the log index's fifth lock): neither the record nor the index is written.
        MemoryCase{"KeepingUpTheLogIndex", After(FileOperation::Lock, "LogUno.cdx", 5),
                   "Called from DBUNLOCK(0)\nCalled from MAIN(34) in Source\\Quorvel\n", {}, ThreeContactsBefore(),
                   true},
        // The first allocation once the first contact in CALL order (DL1AB, record 2) was
        // written: the upkeep of the log's index was worked out before the record, so no
        // allocation comes before its release has written every page.
        MemoryCase{"AfterTheFirstRecordIsWritten", After(FileOperation::Write, "LogUno.dbf"),
                   "Called from DBUNLOCK(0)\nCalled from MAIN(34) in Source\\Quorvel\n", {},
                   {"  1", "230", "7.6"}},
        // While a box waits: the missing book table's open error.
        MemoryCase{"WhileTheBoxWaits",
                   [](RepairProcess& p, Refusal refuse) {
                     std::filesystem::remove(p.Datos("Libros.dbf"));
                     p.whileBoxShown = [refuse](int) { refuse(); };
                     p.Answer({'r'});
                   },
                   "Called from ERRORSYS(0)\nCalled from DBUSEAREA(0)\nCalled from MAIN(15) in Source\\Quorvel\n", {},
                   ThreeContactsBefore()}),
                       ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<MemoryCase, bool>>& row) {
      return std::get<0>(row.param).name + (std::get<1>(row.param) ? "EveryAllocationRefused" : "");
    });

}  // namespace
}  // namespace quorvel::e2e
