// The repair run MAIN against the recording tables: its calls in order, the work area each
// acts on, the call levels its errors show, and where keyboard checks fall.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/run/run_harness.h"

namespace quorvel::run::testing {
namespace {

using Action = ScriptedKeyboard::Action;
using ::testing::ElementsAre;

// Fixture for the run tests; gtest builds a new one for every test.
class RepairRunTest : public ::testing::Test {
 protected:
  // A run that ends on a quit request leaves through QuitUnwind.
  void RunToQuit() { EXPECT_THROW(h.Run(), QuitUnwind); }
  // Expects exactly one raised error and returns it.
  const quorvel::testing::ScriptedRaiser::Raised& OnlyError() {
    EXPECT_EQ(h.raiser.raised().size(), 1u);
    return h.raiser.raised().front();
  }
  RunHarness h;
};

// The book's trailing blanks are trimmed from the log path (LogMain); contact DL is found and
// takes 230, while XX is not, so its number becomes 007 and its CALL is printed.
TEST_F(RepairRunTest, CallsTheEngineInStatementOrderOnTheRightWorkAreas) {
  h.Books({"Main  "});
  h.Entities({{"DL", "230"}, {"F ", "227"}});
  h.Log("Main", {{"DL", "  7", "DL1ABC"}, {"XX", "7  ", "XX9Z"}});
  h.Run();

  const std::vector<std::string> expected = {
      "10 RDDSETDEFAULT @1 SetDefaultDriver(DBFCDX)",
      "11 DBSETDRIVER @1 SetDefaultDriver(DBFCDX)",
      "12 SET @1 ChangeSetting(AutoOpenIndex,ON)",
      "13 SET @1 ChangeSetting(AutoOrder,1)",
      "14 SET @1 ChangeSetting(DeletedHidden,.T.)",
      "15 DBUSEAREA @1 OpenTable(new,DBFCDX,.\\datos\\Libros.dbf,LiBros,shared,rw)",
      "16 DBUSEAREA @1 OpenTable(new,DBFCDX,.\\datos\\ent.dbf,Ent,shared,rw)",
      "17 DBGOTOP @1 GoFirst()",
      "18 EOF @1 AtEnd()",
      "19 MAIN @1 ReadField(NOMBRE)",
      "19 DBUSEAREA @2 OpenTable(new,DBFCDX,.\\datos\\LogMain,log1,shared,rw)",
      "20 DBSKIP @1 SkipForward()",
      "18 EOF @1 AtEnd()",
      "23 DBSELECTAREA @3 SelectAreaByAliasText(log1)",
      "25 DBGOTOP @3 GoFirst()",
      "26 EOF @3 AtEnd()",
      "27 RLOCK @3 LockCurrentRecord()",
      "28 MAIN @3 ReadField(CODENT)",
      "28 DBSEEK @2 SeekKey(DL)",
      "29 MAIN @2 ReadField(DXCC)",
      "29 MAIN @3 AssignField(DXCC,230)",
      "34 DBUNLOCK @3 ReleaseRecordLocks()",
      "35 DBSKIP @3 SkipForward()",
      "26 EOF @3 AtEnd()",
      "27 RLOCK @3 LockCurrentRecord()",
      "28 MAIN @3 ReadField(CODENT)",
      "28 DBSEEK @2 SeekKey(XX)",
      "31 MAIN @3 ReadField(DXCC)",
      "31 MAIN @3 AssignField(DXCC,007)",
      "32 MAIN @3 ReadField(CALL)",
      "34 DBUNLOCK @3 ReleaseRecordLocks()",
      "35 DBSKIP @3 SkipForward()",
      "26 EOF @3 AtEnd()",
  };
  EXPECT_EQ(h.tables.log, expected);
  // Only the not-found contact's CALL is printed, between the banner and the closing message.
  EXPECT_THAT(h.console.lines, ElementsAre(kBanner, "XX9Z", "", kClosingMessage));
  EXPECT_THAT(h.console.waits, ElementsAre(0x80u));
  EXPECT_THAT(h.tables.writes, ElementsAre("LOG1#0 DXCC=230", "LOG1#1 DXCC=007"));
  EXPECT_TRUE(h.raiser.raised().empty());
  // No call level is left after a normal end.
  EXPECT_TRUE(h.calls.empty());
  // The log table stays current after the second pass.
  EXPECT_EQ(h.tables.CurrentArea(), 3);
}

TEST_F(RepairRunTest, AliasedOperationsSelectTheNamedAreaAndGiveTheCurrentOneBack) {
  h.Books({"A"});
  h.Entities({{"DL", "230"}});
  h.Log("A", {{"DL", "7", "DL1ABC"}});
  h.Run();

  // Keeps, in order, the selections made while MAIN was on the given line; rfind at position 0
  // tests the prefix.
  auto selectionsAt = [&](const std::string& line) {
    std::vector<std::string> at;
    for (const std::string& s : h.tables.selections) {
      if (s.rfind(line + ":", 0) == 0) at.push_back(s);
    }
    return at;
  };
  // Ent's area (2) was current before line 17; LiBros is area 1.
  EXPECT_THAT(selectionsAt("17"), ElementsAre("17:1", "17:2"));
  // Line 19: through LiBros for NOMBRE, then the open (which makes area 3 current itself).
  EXPECT_THAT(selectionsAt("19"), ElementsAre("19:1", "19:2"));
  EXPECT_THAT(selectionsAt("20"), ElementsAre("20:1", "20:3"));
  // Line 28 nests: Ent, the log for CODENT, back to Ent for the seek, back to the log.
  EXPECT_THAT(selectionsAt("28"), ElementsAre("28:2", "28:3", "28:2", "28:3"));
  EXPECT_THAT(selectionsAt("29"), ElementsAre("29:2", "29:3", "29:3", "29:3"));
}

TEST_F(RepairRunTest, WithoutBooksOpensNoLogAndNeverUsesTheEntityTable) {
  h.Books({});  // and no entity table: its open fails quietly
  h.Run();
  EXPECT_THAT(h.console.lines, ElementsAre(kBanner, "", kClosingMessage));
  EXPECT_TRUE(h.raiser.raised().empty());
  EXPECT_EQ(h.tables.log.back(), "18 EOF @1 AtEnd()");
  // Ent's failed open left area 2 current, empty.
  EXPECT_EQ(h.tables.CurrentArea(), 2);
}

TEST_F(RepairRunTest, AMissingLogBookTableStopsAtLine17WithMainAlone) {
  h.Entities({{"DL", "230"}});
  // Only the first raise gets Retry; the second answer is not Retry, so the run quits.
  h.raiser.Answer(ErrorAnswer::Retry);
  RunToQuit();
  ASSERT_EQ(h.raiser.raised().size(), 2u);
  for (const auto& raised : h.raiser.raised()) {
    EXPECT_EQ(raised.record.subsystem, "BASE");
    EXPECT_EQ(raised.record.subCode, 1002);
    EXPECT_EQ(raised.record.description, "Alias does not exist");
    EXPECT_EQ(raised.record.operation, "LIBROS");
    EXPECT_TRUE(raised.record.canRetry);
    EXPECT_FALSE(raised.record.canDefault);
  }
  EXPECT_EQ(h.raiser.raised()[1].record.tries, 2);
  // Both raises happen with MAIN alone on the call stack.
  EXPECT_THAT(h.raiser.levels, ElementsAre("MAIN(17)", "MAIN(17)"));
  // The quit comes before anything is printed after the banner.
  EXPECT_THAT(h.console.lines, ElementsAre(kBanner));
  // Ent took the area LiBros's failed open left free, and stays current.
  EXPECT_EQ(h.tables.CurrentArea(), 1);
}

TEST_F(RepairRunTest, ALogThatFailsToOpenStopsTheSecondPassAtItsNumber) {
  h.Books({"A", "B", "C"});
  h.Entities({{"DL", "230"}});
  h.Log("A", {{"DL", "7", "DL1A"}});
  h.Log("C", {{"DL", "7", "DL1C"}});
  h.tables.openErrors.insert(LogFile("B"));  // answered with Default (the script is empty)
  RunToQuit();

  ASSERT_EQ(h.raiser.raised().size(), 2u);
  EXPECT_EQ(h.raiser.raised()[0].record.subCode, 1001);
  EXPECT_EQ(h.raiser.raised()[0].record.fileName, LogFile("B"));
  // The open error shows the DBUSEAREA level above MAIN, innermost first.
  EXPECT_EQ(h.raiser.levels[0], "DBUSEAREA(0) MAIN(19)");
  EXPECT_EQ(h.raiser.raised()[1].record.subCode, 1002);
  EXPECT_EQ(h.raiser.raised()[1].record.operation, "log2");
  EXPECT_EQ(h.raiser.levels[1], "DBSELECTAREA(0) MAIN(23)");
  // The third log took the area the failed open left free, and is untouched.
  EXPECT_EQ(h.tables.FindAliasArea("log3"), 4);
  EXPECT_THAT(h.tables.writes, ElementsAre("LOG1#0 DXCC=230"));
  // Log C is opened but the run quits before reaching it.
  EXPECT_EQ(h.Dxcc("C", 0), "7  ");
}

TEST_F(RepairRunTest, AMissingEntityTableShowsAtTheFirstContactAfterItsLock) {
  h.Books({"A"});
  h.Log("A", {{"DL", "7", "DL1A"}});
  RunToQuit();
  const auto& raised = OnlyError();
  EXPECT_EQ(raised.record.subCode, 1002);
  EXPECT_EQ(raised.record.operation, "ENT");
  EXPECT_THAT(h.raiser.levels, ElementsAre("MAIN(28)"));
  // log1 took the area Ent's failed open left free.
  EXPECT_EQ(h.tables.log.back(), "27 RLOCK @2 LockCurrentRecord()");
}

TEST_F(RepairRunTest, AMissingEntityTableGoesUnnoticedWhenNoLogHasAContact) {
  h.Books({"A"});
  h.Log("A", {});
  h.Run();
  EXPECT_TRUE(h.raiser.raised().empty());
  EXPECT_THAT(h.console.lines, ElementsAre(kBanner, "", kClosingMessage));
}

// One field-error case: the contact's three texts, the field erased from it ("-" erases none), and
// the expected subcode, operation and call levels.
struct FieldErrorCase {
  const char* name;
  std::vector<std::string> contact;  // the field named "-" is left out of the log table
  const char* missingField;
  const char* operation;
  int subCode;
  const char* levels;
};

class RunFieldErrors : public RepairRunTest,
                       public ::testing::WithParamInterface<FieldErrorCase> {};

TEST_P(RunFieldErrors, ShowTheLevelsOfTheStatement) {
  const FieldErrorCase& c = GetParam();
  h.Books({"A"});
  h.Entities({{"DL", "230"}});
  FakeTable& log = h.Log("A", {c.contact});
  // Erasing the field from the only record makes RequireField's first-record check fail.
  if (std::string(c.missingField) != "-") log.records[0].erase(c.missingField);
  RunToQuit();
  const auto& raised = OnlyError();
  EXPECT_EQ(raised.record.subCode, c.subCode);
  EXPECT_EQ(raised.record.operation, c.operation);
  EXPECT_THAT(h.raiser.levels, ElementsAre(c.levels));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunFieldErrors,
    ::testing::Values(
        FieldErrorCase{"NoCodent", {"DL", "7", "X"}, "CODENT", "CODENT", 1003, "MAIN(28)"},
        FieldErrorCase{"NoDxccFound", {"DL", "7", "X"}, "DXCC", "DXCC", 1003, "MAIN(29)"},
        FieldErrorCase{"NoDxccNotFound", {"XX", "7", "X"}, "DXCC", "DXCC", 1003, "MAIN(31)"},
        FieldErrorCase{"NoCall", {"XX", "7", "X"}, "CALL", "CALL", 1003, "MAIN(32)"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(RepairRunTest, ADxccThatIsNotTextIsReportedFromVal) {
  h.Books({"A"});
  h.Entities({{"DL", "230"}});
  FakeTable& log = h.Log("A", {{"XX", "7", "X"}});
  log.records[0]["DXCC"] = Value::Integer(7, 3);
  RunToQuit();
  const auto& raised = OnlyError();
  EXPECT_EQ(raised.raiser, "substitute");
  EXPECT_EQ(raised.record.subCode, 1098);
  EXPECT_THAT(h.raiser.levels, ElementsAre("VAL(0) MAIN(31)"));
  EXPECT_TRUE(h.tables.writes.empty());
}

TEST_F(RepairRunTest, ANameThatIsNotTextIsReportedFromTrimBeforeTheCount) {
  h.tables.files[kBooksFile].records.push_back({{"NOMBRE", Value::Logical(true)}});
  h.Entities({{"DL", "230"}});
  RunToQuit();
  const auto& raised = OnlyError();
  EXPECT_EQ(raised.record.subCode, 1100);
  EXPECT_THAT(h.raiser.levels, ElementsAre("TRIM(0) MAIN(19)"));
  EXPECT_EQ(h.tables.log.back(), "19 MAIN @1 ReadField(NOMBRE)");
}

// Each seek raises DBFCDX/1201, and the empty script answers Default, so both contacts count as
// not found, are printed, and have their DXCC written as 007 and -05.
TEST_F(RepairRunTest, WithoutAnEntityIndexEveryContactCountsAsNotFoundAfterDefault) {
  h.Books({"A"});
  h.Entities({{"DL", "230"}});
  h.tables.files[kEntitiesFile].indexed = false;
  h.Log("A", {{"DL", "7", "DL1A"}, {"DL", "-5", "DL2B"}});
  h.Run();
  ASSERT_EQ(h.raiser.raised().size(), 2u);
  EXPECT_EQ(h.raiser.raised()[0].record.subCode, 1201);
  EXPECT_THAT(h.raiser.levels, ElementsAre("DBSEEK(0) MAIN(28)", "DBSEEK(0) MAIN(28)"));
  EXPECT_THAT(h.console.lines, ElementsAre(kBanner, "DL1A", "DL2B", "", kClosingMessage));
  EXPECT_EQ(h.Dxcc("A", 0), "007");
  EXPECT_EQ(h.Dxcc("A", 1), "-05");
}

TEST_F(RepairRunTest, AContactLockedByAnotherProgramEndsTheRunAtItsWrite) {
  h.Books({"A"});
  h.Entities({{"DL", "230"}});
  h.Log("A", {{"XX", "1", "X1"}, {"XX", "2", "X2"}, {"XX", "3", "X3"}});
  h.tables.foreignLocks.insert({LogFile("A"), 1});
  RunToQuit();
  const auto& raised = OnlyError();
  EXPECT_EQ(raised.record.subCode, 1022);
  EXPECT_THAT(h.raiser.levels, ElementsAre("MAIN(31)"));
  EXPECT_THAT(h.tables.writes, ElementsAre("LOG1#0 DXCC=001"));
  EXPECT_EQ(h.Dxcc("A", 1), "2  ");
  EXPECT_THAT(h.console.lines, ElementsAre(kBanner, "X1"));
}

// Both books name one log path, so log1 and log2 share one table: the 4-wide DXCC of 1000 is first
// written as "*** ", and the second pass turns that into "000 ".
TEST_F(RepairRunTest, TwoBooksOfOneNameRepairTheLogTwice) {
  h.Books({"A", "A  "});
  h.Entities({{"DL", "230"}});
  h.Log("A", {{"XX", "1000", "X1"}});
  h.Run();
  EXPECT_THAT(h.tables.writes, ElementsAre("LOG1#0 DXCC=*** ", "LOG2#0 DXCC=000 "));
  EXPECT_THAT(h.console.lines, ElementsAre(kBanner, "X1", "X1", "", kClosingMessage));
}

// Eleven books plus LiBros and Ent give 13 opens; since @ shows the area current before each call,
// log10 opens while log9's area 11 is current and takes area 12.
TEST_F(RepairRunTest, MoreThanNineBooksGoOnWithLog10InOrder) {
  std::vector<std::string> names;
  for (int i = 1; i <= 11; ++i) {
    names.push_back(std::string("B").append(std::to_string(i)));
    h.Log(names.back(), {});
  }
  h.Books(names);
  h.Entities({});
  h.Run();
  std::vector<std::string> opens, selects;
  for (const std::string& line : h.tables.log) {
    if (line.find("OpenTable") != std::string::npos) opens.push_back(line);
    if (line.find("SelectAreaByAliasText") != std::string::npos) selects.push_back(line);
  }
  ASSERT_EQ(opens.size(), 13u);
  EXPECT_EQ(opens[11], "19 DBUSEAREA @11 OpenTable(new,DBFCDX,.\\datos\\LogB10,log10,shared,rw)");
  EXPECT_EQ(opens[12], "19 DBUSEAREA @12 OpenTable(new,DBFCDX,.\\datos\\LogB11,log11,shared,rw)");
  // Each second-pass select starts from the area the previous log's pass left current.
  ASSERT_EQ(selects.size(), 11u);
  EXPECT_EQ(selects[8], "23 DBSELECTAREA @10 SelectAreaByAliasText(log9)");
  EXPECT_EQ(selects[9], "23 DBSELECTAREA @11 SelectAreaByAliasText(log10)");
  EXPECT_EQ(selects[10], "23 DBSELECTAREA @12 SelectAreaByAliasText(log11)");
}

// Only trailing blanks are trimmed from book names: a leading blank stays, a blank name gives the
// bare Log path, and a trailing tab is kept.
TEST_F(RepairRunTest, BookNamesKeepLeadingBlanksAndABlankNameOpensLogAlone) {
  h.Books({" Main  ", "    ", "Tab\t "});
  h.Entities({});
  h.Log(" Main", {});
  h.Log("", {});
  h.Log("Tab\t", {});
  h.Run();
  std::vector<std::string> opens;
  for (const std::string& line : h.tables.log) {
    if (line.rfind("19 DBUSEAREA", 0) == 0) opens.push_back(line);
  }
  EXPECT_THAT(opens,
              ElementsAre("19 DBUSEAREA @2 OpenTable(new,DBFCDX,.\\datos\\Log Main,log1,shared,rw)",
                          "19 DBUSEAREA @3 OpenTable(new,DBFCDX,.\\datos\\Log,log2,shared,rw)",
                          "19 DBUSEAREA @4 OpenTable(new,DBFCDX,.\\datos\\LogTab\t,log3,shared,rw)"));
}

// Keyboard checks fall every 65,536 steps of the process: start-up spends 8 (the first check
// on its first step), lines 6-17 56, a book 36, the last end test 8, the start of the second
// pass 8, and before a log's first contact 19 of the log's 31; a contact costs 38 when its
// entity is found and 49 when it is not.
constexpr std::uint64_t kBeforeFirstContact = 8 + 56 + 36 + 8 + 8 + 19;

// A keyboard-check case: whether the contacts' entity is found, the steps one contact costs, the
// call levels where Cancel lands, and whether that contact's change is still pending.
struct CancelCase {
  const char* name;
  bool found;
  std::uint64_t contactSteps;
  const char* cancelledAt;
  bool lastIsPending;  // the cancelled contact's change is made but not yet released
};

class RunKeyboardChecks : public RepairRunTest,
                          public ::testing::WithParamInterface<CancelCase> {};

TEST_P(RunKeyboardChecks, CancelFallsOnThePredictedContact) {
  const CancelCase& c = GetParam();
  // Index of the contact the second check falls in: with the 65,536 steps per check stated above
  // and kBeforeFirstContact = 135, Found gives 65401 / 38 = 1721 and NotFound gives 65401 / 49 =
  // 1334.
  const std::size_t cancelled =
      static_cast<std::size_t>((StepCounter::kStepsPerCheck - kBeforeFirstContact) / c.contactSteps);
  // Fifty spare contacts keep the log from ending before the check.
  std::vector<std::vector<std::string>> contacts(cancelled + 50,
                                                 {c.found ? "DL" : "XX", "7", "CALL"});
  h.Books({"A"});
  h.Entities({{"DL", "230"}});
  h.Log("A", contacts);
  // The first check stores a key; the second cancels.
  h.keyboard.script = {Action::Key, Action::Cancel};

  // Spends start-up's 8 steps, the first of which holds the first check.
  h.SpendStartUp();
  RunToQuit();

  EXPECT_EQ(h.keyboard.checks, 2);
  EXPECT_EQ(h.keyboard.storedKeys, 1);
  EXPECT_EQ(h.keyboard.cancelledAt, c.cancelledAt);
  // Every contact before the cancelled one was written back at its unlock.
  EXPECT_EQ(h.tables.writes.size(), cancelled);
  EXPECT_EQ(h.Dxcc("A", cancelled - 1), c.found ? "230" : "007");
  // The cancelled contact's record keeps its stored value.
  EXPECT_EQ(h.Dxcc("A", cancelled), "7  ");
  // The contact the check fell on: its last statement under way still ran.
  const std::string lastCall = h.tables.log.back();
  if (c.lastIsPending) {
    EXPECT_EQ(lastCall, "32 MAIN @3 ReadField(CALL)");
    EXPECT_EQ(h.console.lines.size(), cancelled + 2);  // the banner, and its CALL too
  } else {
    EXPECT_EQ(lastCall, "26 EOF @3 AtEnd()");
  }
  // A cancelled run reaches no closing wait.
  EXPECT_TRUE(h.console.waits.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunKeyboardChecks,
    ::testing::Values(CancelCase{"Found", true, 38, "MAIN(26)", false},
                      CancelCase{"NotFound", false, 49, "MAIN(32)", true}),
    [](const auto& param) { return std::string(param.param.name); });

// Two books, two logs, one found and two not-found contacts: 56 + 72 + 8 + 8 + 62 + 38 + 98 + 16 =
// 358 steps.
TEST_F(RepairRunTest, SpendsTheStepsThePartsOfTheRunCost) {
  h.Books({"A", "B"});
  h.Entities({{"DL", "230"}});
  h.Log("A", {{"DL", "7", "X1"}, {"XX", "7", "X2"}, {"XX", "7", "X3"}});
  h.Log("B", {});
  h.Run();
  const std::uint64_t books = 2, logs = 2, found = 1, notFound = 2;
  EXPECT_EQ(h.steps.count(),
            56 + 36 * books + 8 + 8 + 31 * logs + 38 * found + 49 * notFound + 16);
}

// A quit requested before the run stops MAIN before any output or engine call, and leaves no call
// level.
TEST_F(RepairRunTest, AQuitPendingBeforeMainStopsItBeforeTheBanner) {
  h.state.RequestQuit();
  RunToQuit();
  EXPECT_TRUE(h.console.lines.empty());
  EXPECT_TRUE(h.tables.log.empty());
  EXPECT_TRUE(h.calls.empty());
}

}  // namespace
}  // namespace quorvel::run::testing
