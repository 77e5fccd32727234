// Cases where another program shares the tables: a real second process holds a log table
// open without sharing, or holds the lock of a contact record.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/os_error.h"
#include "tests/e2e/run_case.h"
#include "tests/e2e/tables.h"
#include "tests/support/child_process.h"
#include "tools/fixture/table_reader.h"

namespace quorvel::e2e {
namespace {

using quorvel::testing::ChildProcess;
using quorvel::testing::ProgramBesideTest;

const std::vector<std::string> kQuitRetry = {"Quit", "Retry"};

std::optional<std::string> LineOf(ChildProcess& child) {
  std::optional<std::string> line = child.ReadLine();
  if (line && !line->empty() && line->back() == '\r') line->pop_back();
  return line;
}

// The byte that locks record n of a table open without production index.
std::uint64_t RecordLockByte(const std::filesystem::path& table, std::uint32_t n) {
  const auto loaded = fixture::LoadedTable::FromFile(table);
  return 0x40000000ull + loaded.header().headerLength + std::uint64_t{n - 1} * loaded.header().recordLength;
}

// Whether another program is granted the one-byte lock now (it lets it go at once).
bool OtherProgramGetsLock(const std::filesystem::path& file, std::uint64_t byte) {
  ChildProcess probe(ProgramBesideTest("e2e_lock_probe"), {file.string(), std::to_string(byte), "1"});
  const bool holding = LineOf(probe) == std::optional<std::string>("holding");
  probe.CloseInput();
  probe.Wait();
  return holding;
}

// A second program that holds a file open, exclusive or shared, with byte-range locks.
class Holder {
 public:
  Holder(const std::filesystem::path& file, const std::string& mode, std::vector<std::string> locks = {})
      : child_(ProgramBesideTest("e2e_other_program"), Arguments(file, mode, std::move(locks))) {
    ready_ = LineOf(child_) == std::optional<std::string>("ready");
  }
  bool ready() const { return ready_; }
  void Release() {
    child_.CloseInput();
    child_.Wait();
  }

 private:
  static std::vector<std::string> Arguments(const std::filesystem::path& file, const std::string& mode,
                                            std::vector<std::string> locks) {
    std::vector<std::string> arguments = {"hold", file.string(), mode};
    arguments.insert(arguments.end(), locks.begin(), locks.end());
    return arguments;
  }
  ChildProcess child_;
  bool ready_ = false;
};

TEST(OtherProgram, LogHeldWithoutSharingShowsNoBoxAtTheOpenOnlyTheAliasErrorOfTheSecondPass) {
  RepairProcess p;
  StandardScene(p);
  Holder holder(p.Datos("LogUno.dbf"), "exclusive");
  ASSERT_TRUE(holder.ready());
  p.Answer({'q'});
  EXPECT_EQ(p.Run(), 1);
  holder.Release();
  const std::string noLog1 = "Error BASE/1002  Alias does not exist: log1";
  EXPECT_EQ(p.boxes(), std::vector<ShownBox>{ErrorBox(noLog1, 0, kQuitRetry)});
  EXPECT_EQ(p.errorOutput(), QuitOutput(noLog1, {"DBSELECTAREA(0)", "MAIN(23)"}));
  EXPECT_EQ(p.ScreenLines(), ConsoleOf({}, false));
  EXPECT_EQ(FieldOfEveryRecord(p.Datos("LogUno.dbf"), "DXCC"), ThreeContactsBefore());
  EXPECT_EQ(FieldOfEveryRecord(p.Datos("LogDos.dbf"), "DXCC"), ThreeContactsBefore());
}

TEST(OtherProgram, TheFirstContactStaysLockedWhileTheBoxForAMissingEntityTableWaits) {
  RepairProcess p;
  StandardScene(p);
  p.faults().Fail(platform::FileOperation::Open, "ent.dbf", platform::kErrorSharingViolation);
  const std::uint64_t first = RecordLockByte(p.Datos("LogUno.dbf"), 1);
  const std::uint64_t second = RecordLockByte(p.Datos("LogUno.dbf"), 2);
  std::vector<bool> firstFree, secondFree;
  p.whileBoxShown = [&](int) {
    firstFree.push_back(OtherProgramGetsLock(p.Datos("LogUno.dbf"), first));
    secondFree.push_back(OtherProgramGetsLock(p.Datos("LogUno.dbf"), second));
  };
  p.Answer({'r', 'q'});
  EXPECT_EQ(p.Run(), 1);
  EXPECT_EQ(firstFree, (std::vector<bool>{false, false}));
  EXPECT_EQ(secondFree, (std::vector<bool>{true, true}));
  EXPECT_TRUE(OtherProgramGetsLock(p.Datos("LogUno.dbf"), first)) << "released when the process ended";
  EXPECT_EQ(p.errorOutput(), QuitOutput("Error BASE/1002  Alias does not exist: ENT", {"MAIN(28)"}));
}

TEST(OtherProgram, AContactWhoseLockAnotherProgramHoldsEndsTheRunAtItsWrite) {
  RepairProcess p;
  StandardScene(p);
  // Without an entity index the seek's box answered with Default sends the contact to line 31.
  std::filesystem::remove(p.Datos("ent.cdx"));
  WriteEntities(p.Datos(""), false);
  const std::uint64_t second = RecordLockByte(p.Datos("LogUno.dbf"), 2);
  Holder holder(p.Datos("LogUno.dbf"), "shared", {std::to_string(second), "1", "exclusive"});
  ASSERT_TRUE(holder.ready());
  p.Answer({'d', 'd', 'd', 'q'});
  EXPECT_EQ(p.Run(), 1);
  holder.Release();
  const std::string lockRequired = "Error DBFCDX/1022  Lock required";
  const ShownBox notIndexed = ErrorBox("Error DBFCDX/1201  Workarea not indexed", 0, {"Quit", "Default"});
  // "d" at the Quit-only box chooses nothing: the box stays until "q".
  EXPECT_EQ(p.boxes(), (std::vector<ShownBox>{notIndexed, notIndexed, ErrorBox(lockRequired, 0, {"Quit"}),
                                              ErrorBox(lockRequired, 0, {"Quit"})}));
  EXPECT_EQ(p.errorOutput(), QuitOutput(lockRequired, {"MAIN(31)"}));
  // The first contact was written; the second keeps its DXCC and its CALL is not printed.
  EXPECT_EQ(p.ScreenLines(), ConsoleOf({"EA4AW"}, false));
  EXPECT_EQ(FieldOfEveryRecord(p.Datos("LogUno.dbf"), "DXCC"), (std::vector<std::string>{"001", "   ", "7.6"}));
  EXPECT_EQ(FieldOfEveryRecord(p.Datos("LogDos.dbf"), "DXCC"), ThreeContactsBefore());
}

}  // namespace
}  // namespace quorvel::e2e
