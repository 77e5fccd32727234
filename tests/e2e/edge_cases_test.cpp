// The edge cases of the run that go through errors: a table put in place while its box is
// shown, three books whose second log is missing.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/run_case.h"
#include "tests/e2e/tables.h"

namespace quorvel::e2e {
namespace {

// Buttons of a box whose error allows both Retry and Default, in the order the tests compare them
// with each shown box.
const std::vector<std::string> kQuitRetryDefault = {"Quit", "Retry", "Default"};

// Logs whose entity codes the entity table lacks: every contact goes the not-found way, its
// DXCC normalised and its CALL printed.
void LogsOfUnknownEntities(RepairProcess& p, const std::vector<std::string>& books) {
  // Each book in `books` gets a log of the same unknown-entity contacts in the data directory; an
  // empty list writes no log.
  for (const auto& book : books) WriteLog(p.Datos(""), book, ContactsOfUnknownEntities());
}

TEST(EdgeCases, RetryOnAMissingTableGoesOnOnceTheFileIsPutInPlace) {
  RepairProcess p;
  StandardScene(p);
  LogsOfUnknownEntities(p, {"Uno", "Dos"});
  std::filesystem::remove(p.Datos("Libros.dbf"));
  // The hook runs while a box is up. When it is called with 2, the table is written, so the first
  // Retry meets the same open error again and the second Retry finds the file.
  p.whileBoxShown = [&](int box) {
    if (box == 2) WriteBooks(p.Datos(""), {"Uno", "Dos"});
  };
  // Answers are taken in order, one per box: two Retries and never Quit.
  p.Answer({'r', 'r'});
  EXPECT_EQ(p.Run(), 0);
  const std::string openError = "Error DBFCDX/1001  Open error: .\\datos\\Libros.dbf";
  // Both boxes are identical: the open error with code 2 beside it and all three buttons.
  EXPECT_EQ(p.boxes(), std::vector<ShownBox>(2, ErrorBox(openError, 2, kQuitRetryDefault)));
  EXPECT_TRUE(p.reachedFinalWait());
  EXPECT_EQ(p.errorOutput(), "");
  // Each log's three calls are printed in book order, Uno and then Dos, because every contact
  // takes the not-found way.
  EXPECT_EQ(p.ScreenLines(), ConsoleOf({"EA4AW", "DL1AB", "XX9XX", "EA4AW", "DL1AB", "XX9XX"}));
  EXPECT_EQ(FieldOfEveryRecord(p.Datos("LogUno.dbf"), "DXCC"), UnknownEntitiesRepaired());
  EXPECT_EQ(FieldOfEveryRecord(p.Datos("LogDos.dbf"), "DXCC"), UnknownEntitiesRepaired());
}

TEST(EdgeCases, ThreeBooksWithTheSecondLogMissingRepairTheFirstAndLeaveTheThird) {
  RepairProcess p;
  StandardScene(p);
  WriteBooks(p.Datos(""), {"Uno", "Dos", "Tres"});
  LogsOfUnknownEntities(p, {"Uno", "Tres"});
  // Only the middle log is missing, so the first open error comes after LogUno is already
  // repaired.
  std::filesystem::remove(p.Datos("LogDos.dbf"));
  // Default passes over the failed open. The next use of the missing alias then shows a box
  // without Default, and 'q' quits there.
  p.Answer({'d', 'q'});
  EXPECT_EQ(p.Run(), 1);
  const std::string openError = "Error DBFCDX/1001  Open error: .\\datos\\LogDos.dbf";
  const std::string noLog2 = "Error BASE/1002  Alias does not exist: log2";
  EXPECT_EQ(p.boxes(),
            (std::vector<ShownBox>{ErrorBox(openError, 2, kQuitRetryDefault), ErrorBox(noLog2, 0, {"Quit", "Retry"})}));
  EXPECT_EQ(p.errorOutput(), QuitOutput(noLog2, {"DBSELECTAREA(0)", "MAIN(23)"}));
  EXPECT_EQ(p.ScreenLines(), ConsoleOf({"EA4AW", "DL1AB", "XX9XX"}, false));
  EXPECT_EQ(FieldOfEveryRecord(p.Datos("LogUno.dbf"), "DXCC"), UnknownEntitiesRepaired());
  // LogTres keeps its values because the run quits at the second book.
  EXPECT_EQ(FieldOfEveryRecord(p.Datos("LogTres.dbf"), "DXCC"), ThreeContactsBefore());
}

TEST(EdgeCases, AltCInABoxCancelsWithStatusZeroAndNoQuitOutput) {
  RepairProcess p;
  StandardScene(p);
  std::filesystem::remove(p.Datos("Libros.dbf"));
  // 'd' passes over the missing Libros table. Alt-C then answers the box that follows, which is
  // the alias error.
  p.Answer({'d', kAltC});
  EXPECT_EQ(p.Run(), 0);
  const std::string noBooks = "Error BASE/1002  Alias does not exist: LIBROS";
  EXPECT_EQ(p.boxes().size(), 2u);
  EXPECT_EQ(p.boxes().back(), ErrorBox(noBooks, 0, {"Quit", "Retry"}));
  // The box's and the handler's own levels come first; MAIN at the line of the statement last.
  EXPECT_EQ(p.errorOutput().rfind("\r\nCancelled at: ", 0), 0u) << p.errorOutput();
  const std::string last = "MAIN (17) in Source\\Quorvel\r\n";
  // Guards the substr below: on a shorter output, size() - last.size() would wrap around.
  ASSERT_GE(p.errorOutput().size(), last.size());
  EXPECT_EQ(p.errorOutput().substr(p.errorOutput().size() - last.size()), last) << p.errorOutput();
  // A cancel prints its trace only, never the error text of the box it cancelled.
  EXPECT_EQ(p.errorOutput().find("Error BASE"), std::string::npos);
  EXPECT_FALSE(p.reachedFinalWait());
  EXPECT_EQ(p.ScreenLines(), ConsoleOf({}, false));
}

TEST(EdgeCases, AnEnterTypedAheadChoosesQuitInTheFirstBox) {
  RepairProcess p;
  StandardScene(p);
  std::filesystem::remove(p.Datos("Libros.dbf"));
  // The Enter is queued on the device before the run starts, so the first box reads it at once.
  p.device().PushKey(0x0D, u'\r');
  EXPECT_EQ(p.Run(), 1);
  EXPECT_TRUE(p.boxes().empty()) << "the box took the key without waiting";
  // Unlike the box messages, the quit output appends the DOS error to the open error.
  EXPECT_EQ(p.errorOutput(), QuitOutput("Error DBFCDX/1001  Open error: .\\datos\\Libros.dbf (DOS Error 2)",
                                        {"DBUSEAREA(0)", "MAIN(15)"}));
  // The run quits before any repair, so LogUno keeps its original values.
  EXPECT_EQ(FieldOfEveryRecord(p.Datos("LogUno.dbf"), "DXCC"), ThreeContactsBefore());
}

}  // namespace
}  // namespace quorvel::e2e
