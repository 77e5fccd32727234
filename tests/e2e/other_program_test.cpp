// Cases where another program shares the tables: a real second process holds a log table
// open without sharing, holds the lock of a contact record, or holds the entity index's lock
// while the run opens it.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "platform/os_error.h"
#include "tests/e2e/run_case.h"
#include "tests/e2e/tables.h"
#include "tests/support/child_process.h"
#include "tools/fixture/cdx_writer.h"
#include "tools/fixture/dbf_writer.h"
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

TEST(OtherProgram, EntityIndexHeldWithoutSharingFailsTheEntityOpenQuietly) {
  RepairProcess p;
  StandardScene(p);
  Holder holder(p.Datos("ent.cdx"), "exclusive");
  ASSERT_TRUE(holder.ready());
  p.Answer({'q'});
  EXPECT_EQ(p.Run(), 1);
  holder.Release();
  const std::string noEnt = "Error BASE/1002  Alias does not exist: ENT";
  EXPECT_EQ(p.boxes(), std::vector<ShownBox>{ErrorBox(noEnt, 0, kQuitRetry)});
  EXPECT_EQ(p.errorOutput(), QuitOutput(noEnt, {"MAIN(28)"}));
  EXPECT_EQ(FieldOfEveryRecord(p.Datos("LogUno.dbf"), "DXCC"), ThreeContactsBefore());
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

// A contact whose record lock another program holds: the lock at line 27 fails without a
// message, and the write that follows raises "Lock required", whose only choice is Quit.
struct LockedContactCase {
  std::string name;
  std::vector<Contact> contacts;  // LogUno's
  bool logIndexed = false;        // LogUno with a production index of its own (tag CALL)
  std::uint32_t lockedRecord = 0;
  std::string line;  // the level MAIN at the write
  std::vector<std::string> printed;
  std::vector<std::string> dxccAfter;
};
std::ostream& operator<<(std::ostream& out, const LockedContactCase& c) { return out << c.name; }

class LockedContact : public ::testing::TestWithParam<LockedContactCase> {};

TEST_P(LockedContact, EndsTheRunAtItsWriteAndKeepsTheRecord) {
  const LockedContactCase& c = GetParam();
  RepairProcess p;
  StandardScene(p);
  WriteLog(p.Datos(""), "Uno", c.contacts);
  std::uint64_t lockByte = RecordLockByte(p.Datos("LogUno.dbf"), c.lockedRecord);
  if (c.logIndexed) {
    fixture::TableSpec log = LogSpec(c.contacts);
    log.productionIndexFlag = true;
    fixture::WriteTable(log, p.Datos("LogUno.dbf"));
    const auto table = fixture::LoadedTable::FromFile(p.Datos("LogUno.dbf"));
    fixture::IndexSpec index;
    index.tags = {{fixture::TagDefinition{"CALL", "CALL"}}};
    fixture::WriteIndex(index, &table, p.Datos("LogUno.cdx"));
    // With the production index open, record n is locked at 0x7FFFFFFE - n.
    lockByte = 0x7FFFFFFEull - c.lockedRecord;
  }
  Holder holder(p.Datos("LogUno.dbf"), "shared", {std::to_string(lockByte), "1", "exclusive"});
  ASSERT_TRUE(holder.ready());
  p.Answer({'d', 'q'});
  EXPECT_EQ(p.Run(), 1);
  holder.Release();
  const std::string lockRequired = "Error DBFCDX/1022  Lock required";
  // "d" at the Quit-only box chooses nothing: the box stays until "q".
  EXPECT_EQ(p.boxes(), std::vector<ShownBox>(2, ErrorBox(lockRequired, 0, {"Quit"})));
  EXPECT_EQ(p.errorOutput(), QuitOutput(lockRequired, {c.line}));
  EXPECT_EQ(p.ScreenLines(), ConsoleOf(c.printed, false));
  EXPECT_EQ(FieldOfEveryRecord(p.Datos("LogUno.dbf"), "DXCC"), c.dxccAfter);
  EXPECT_EQ(FieldOfEveryRecord(p.Datos("LogDos.dbf"), "DXCC"), ThreeContactsBefore());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LockedContact,
    ::testing::Values(
        // The first contact's entity is found: nothing was written, nothing printed.
        LockedContactCase{"EntityFoundWritesAtLine29", ThreeContacts(), false, 1, "MAIN(29)", {}, ThreeContactsBefore()},
        // The first contact was repaired; the second keeps its DXCC and its CALL is not printed.
        LockedContactCase{"EntityNotFoundWritesAtLine31", ContactsOfUnknownEntities(), false, 2, "MAIN(31)",
                          {"EA4AW"}, {"001", "   ", "7.6"}},
        // Walked in CALL order: DL1AB (record 2) is repaired first, then EA4AW (record 1) is locked.
        LockedContactCase{"LogWithItsOwnIndexLocksBelowTheIndexLockByte", ThreeContacts(), true, 1, "MAIN(29)", {},
                          {"  1", "230", "7.6"}}),
    [](const ::testing::TestParamInfo<LockedContactCase>& row) { return row.param.name; });

TEST(OtherProgram, AnEntityIndexLockedByAnotherProgramDelaysTheOpenUntilReleasedWithoutAMessage) {
  RepairProcess p;
  StandardScene(p);
  constexpr std::uint64_t kIndexLockByte = 0x7FFFFFFE;
  Holder holder(p.Datos("ent.cdx"), "shared", {std::to_string(kIndexLockByte), "1", "exclusive"});
  ASSERT_TRUE(holder.ready());
  // The other program lets go a moment after the run was refused the lock, from another
  // thread, while the run waits for it in the operating system.
  std::vector<RefusedLock> refused;
  std::thread releaser;
  p.WatchLocks([&](const RefusedLock& lock) {
    refused.push_back(lock);
    if (releaser.joinable()) return;
    releaser = std::thread([&holder] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      holder.Release();
    });
  });
  const int status = p.Run();
  if (releaser.joinable()) releaser.join();
  EXPECT_EQ(status, 0);
  ASSERT_EQ(refused.size(), 1u) << "the tag list is read under the index's shared lock, waited for once";
  EXPECT_EQ(refused[0].path, ".\\datos\\ent.cdx");
  EXPECT_EQ(refused[0].start, kIndexLockByte);
  EXPECT_EQ(refused[0].length, 1u);
  EXPECT_EQ(refused[0].kind, platform::LockKind::Shared);
  EXPECT_TRUE(p.boxes().empty());
  EXPECT_EQ(p.errorOutput(), "");
  EXPECT_EQ(p.ScreenLines(), ConsoleOf({"XX9XX", "XX9XX"}));
  EXPECT_EQ(FieldOfEveryRecord(p.Datos("LogUno.dbf"), "DXCC"), ThreeContactsRepaired());
  EXPECT_EQ(FieldOfEveryRecord(p.Datos("LogDos.dbf"), "DXCC"), ThreeContactsRepaired());
}

}  // namespace
}  // namespace quorvel::e2e
