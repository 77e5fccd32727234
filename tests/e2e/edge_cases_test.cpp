// The edge cases of the run that go through errors: a table put in place while its box is
// shown, three books whose second log is missing.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/run_case.h"
#include "tests/e2e/tables.h"

namespace quorvel::e2e {
namespace {

const std::vector<std::string> kQuitRetryDefault = {"Quit", "Retry", "Default"};
const ShownBox kNotIndexedBox = ErrorBox("Error DBFCDX/1201  Workarea not indexed", 0, {"Quit", "Default"});

// The entity table without index: every seek shows its box, and "Default" makes the contact
// go the not-found way, so a run over the logs needs one "d" per contact.
void EntitiesWithoutIndex(RepairProcess& p) {
  std::filesystem::remove(p.Datos("ent.cdx"));
  WriteEntities(p.Datos(""), false);
}

TEST(EdgeCases, RetryOnAMissingTableGoesOnOnceTheFileIsPutInPlace) {
  RepairProcess p;
  StandardScene(p);
  EntitiesWithoutIndex(p);
  std::filesystem::remove(p.Datos("Libros.dbf"));
  p.whileBoxShown = [&](int box) {
    if (box == 2) WriteBooks(p.Datos(""), {"Uno", "Dos"});
  };
  p.Answer({'r', 'r', 'd', 'd', 'd', 'd', 'd', 'd'});
  EXPECT_EQ(p.Run(), 0);
  const std::string openError = "Error DBFCDX/1001  Open error: .\\datos\\Libros.dbf";
  std::vector<ShownBox> boxes(2, ErrorBox(openError, 2, kQuitRetryDefault));
  boxes.insert(boxes.end(), 6, kNotIndexedBox);
  EXPECT_EQ(p.boxes(), boxes);
  EXPECT_TRUE(p.reachedFinalWait());
  EXPECT_EQ(p.errorOutput(), "");
  EXPECT_EQ(p.ScreenLines(), ConsoleOf({"EA4AW", "DL1AB", "XX9XX", "EA4AW", "DL1AB", "XX9XX"}));
  EXPECT_EQ(FieldOfEveryRecord(p.Datos("LogUno.dbf"), "DXCC"), (std::vector<std::string>{"001", "000", "008"}));
  EXPECT_EQ(FieldOfEveryRecord(p.Datos("LogDos.dbf"), "DXCC"), (std::vector<std::string>{"001", "000", "008"}));
}

TEST(EdgeCases, ThreeBooksWithTheSecondLogMissingRepairTheFirstAndLeaveTheThird) {
  RepairProcess p;
  StandardScene(p);
  EntitiesWithoutIndex(p);
  WriteBooks(p.Datos(""), {"Uno", "Dos", "Tres"});
  WriteLog(p.Datos(""), "Tres", ThreeContacts());
  std::filesystem::remove(p.Datos("LogDos.dbf"));
  p.Answer({'d', 'd', 'd', 'd', 'q'});
  EXPECT_EQ(p.Run(), 1);
  const std::string openError = "Error DBFCDX/1001  Open error: .\\datos\\LogDos.dbf";
  const std::string noLog2 = "Error BASE/1002  Alias does not exist: log2";
  EXPECT_EQ(p.boxes(), (std::vector<ShownBox>{ErrorBox(openError, 2, kQuitRetryDefault), kNotIndexedBox,
                                              kNotIndexedBox, kNotIndexedBox,
                                              ErrorBox(noLog2, 0, {"Quit", "Retry"})}));
  EXPECT_EQ(p.errorOutput(), QuitOutput(noLog2, {"DBSELECTAREA(0)", "MAIN(23)"}));
  EXPECT_EQ(p.ScreenLines(), ConsoleOf({"EA4AW", "DL1AB", "XX9XX"}, false));
  EXPECT_EQ(FieldOfEveryRecord(p.Datos("LogUno.dbf"), "DXCC"), (std::vector<std::string>{"001", "000", "008"}));
  EXPECT_EQ(FieldOfEveryRecord(p.Datos("LogTres.dbf"), "DXCC"), ThreeContactsBefore());
}

TEST(EdgeCases, AltCInABoxCancelsWithStatusZeroAndNoQuitOutput) {
  RepairProcess p;
  StandardScene(p);
  std::filesystem::remove(p.Datos("Libros.dbf"));
  p.Answer({'d', kAltC});
  EXPECT_EQ(p.Run(), 0);
  const std::string noBooks = "Error BASE/1002  Alias does not exist: LIBROS";
  EXPECT_EQ(p.boxes().size(), 2u);
  EXPECT_EQ(p.boxes().back(), ErrorBox(noBooks, 0, {"Quit", "Retry"}));
  // The box's and the handler's own levels come first; MAIN at the line of the statement last.
  EXPECT_EQ(p.errorOutput().rfind("\r\nCancelled at: ", 0), 0u) << p.errorOutput();
  const std::string last = "MAIN (17) in Source\\Quorvel\r\n";
  ASSERT_GE(p.errorOutput().size(), last.size());
  EXPECT_EQ(p.errorOutput().substr(p.errorOutput().size() - last.size()), last) << p.errorOutput();
  EXPECT_EQ(p.errorOutput().find("Error BASE"), std::string::npos);
  EXPECT_FALSE(p.reachedFinalWait());
  EXPECT_EQ(p.ScreenLines(), ConsoleOf({}, false));
}

TEST(EdgeCases, AnEnterTypedAheadChoosesQuitInTheFirstBox) {
  RepairProcess p;
  StandardScene(p);
  std::filesystem::remove(p.Datos("Libros.dbf"));
  p.device().PushKey(0x0D, u'\r');
  EXPECT_EQ(p.Run(), 1);
  EXPECT_TRUE(p.boxes().empty()) << "the box took the key without waiting";
  EXPECT_EQ(p.errorOutput(), QuitOutput("Error DBFCDX/1001  Open error: .\\datos\\Libros.dbf (DOS Error 2)",
                                        {"DBUSEAREA(0)", "MAIN(15)"}));
  EXPECT_EQ(FieldOfEveryRecord(p.Datos("LogUno.dbf"), "DXCC"), ThreeContactsBefore());
}

}  // namespace
}  // namespace quorvel::e2e
