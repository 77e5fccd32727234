// A damaged entity index ends the process at once: the unrecoverable error's lines on the
// error output, a report in the fault file of the current directory, exit status 1, no box,
// and no closing of the tables.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/e2e/run_case.h"
#include "tests/e2e/tables.h"
#include "tests/support/scratch_dir.h"
#include "tools/fixture/cdx_writer.h"
#include "tools/fixture/table_reader.h"

namespace quorvel::e2e {
namespace {

constexpr std::size_t kPage = 512;
constexpr std::size_t kFirstPage = 2048;  // after the directory's and the one tag's headers

// ent.cdx with one entity per leaf page, and the key count of the leaf that holds `code`
// made larger than any page holds.
void DamageLeafOf(RepairProcess& p, const std::string& code) {
  const fixture::LoadedTable table = fixture::LoadedTable::FromFile(p.Datos("ent.dbf"));
  fixture::IndexSpec index;
  index.tags = {{fixture::TagDefinition{"CODENT", "CODENT"}}};
  index.treeShape.leafEntries = 1;
  fixture::WriteIndex(index, &table, p.Datos("ent.cdx"));

  const std::string bytes = quorvel::testing::ReadFileBytes(p.Datos("ent.cdx"));
  for (std::size_t at = kFirstPage; at + kPage <= bytes.size(); at += kPage) {
    const std::string page = bytes.substr(at, kPage);
    const bool leaf = (static_cast<unsigned char>(page[0]) & 0x02) != 0;
    if (!leaf || page.find(code) == std::string::npos) continue;
    std::fstream file(p.Datos("ent.cdx"), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(at + 2));
    file.write("\xFF\xFF", 2);
    return;
  }
  ADD_FAILURE() << "no leaf page holds " << code;
}

struct UnrecoverableCase {
  std::string name;
  std::function<void(RepairProcess&)> arrange;
  // The call levels after the error's line, each ended by a line feed alone.
  std::string levels;
  std::vector<std::string> printed;
  std::vector<std::string> logUno;
};
std::ostream& operator<<(std::ostream& out, const UnrecoverableCase& c) { return out << c.name; }

// The error's line: its code, then a text of the engine's own that names the step and the
// page, and the index file.
constexpr const char* kDamaged = "\r\nUnrecoverable error 9201: Index corrupted";
constexpr const char* kInEntityIndex = " in .\\datos\\ent.cdx\r\n";

class Unrecoverable : public ::testing::TestWithParam<UnrecoverableCase> {};

TEST_P(Unrecoverable, EndsTheProcessAtOnce) {
  const UnrecoverableCase& c = GetParam();
  RepairProcess p;
  c.arrange(p);
  EXPECT_EQ(p.Run(), 1);
  EXPECT_TRUE(p.endedAtOnce());
  EXPECT_TRUE(p.boxes().empty());
  const std::string& out = p.errorOutput();
  const std::size_t lineEnd = out.find(kInEntityIndex);
  ASSERT_NE(lineEnd, std::string::npos) << out;
  EXPECT_EQ(out.rfind(kDamaged, 0), 0u) << out;
  EXPECT_EQ(out.substr(lineEnd + std::string(kInEntityIndex).size()), c.levels);
  EXPECT_EQ(p.ScreenLines(), ConsoleOf(c.printed, false));
  EXPECT_EQ(FieldOfEveryRecord(p.Datos("LogUno.dbf"), "DXCC"), c.logUno);
  EXPECT_EQ(FieldOfEveryRecord(p.Datos("LogDos.dbf"), "DXCC"), ThreeContactsBefore());
  const std::filesystem::path report = p.directory() / "quorvel-fault.log";
  ASSERT_TRUE(std::filesystem::exists(report));
  const std::string lines = quorvel::testing::ReadFileBytes(report);
  // The report holds the same line, ended by carriage return and line feed.
  const std::size_t afterLine = lineEnd + std::string(kInEntityIndex).size();
  EXPECT_NE(lines.find(out.substr(2, afterLine - 2)), std::string::npos) << lines;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Unrecoverable,
    ::testing::Values(
        // The open goes to the first key of the entity tag: its leaf is read there.
        UnrecoverableCase{"LeafDamagedAtTheOpen",
                          [](RepairProcess& p) {
                            StandardScene(p);
                            DamageLeafOf(p, "0230");
                          },
                          "Called from DBUSEAREA(0)\nCalled from MAIN(16) in Source\\Quorvel\n", {},
                          ThreeContactsBefore()},
        // The first contact (0230) is repaired and released; the second one's seek reaches the
        // damaged leaf.
        UnrecoverableCase{"LeafDamagedAtTheSecondSeek",
                          [](RepairProcess& p) {
                            StandardScene(p);
                            WriteLog(p.Datos(""), "Uno", {{"DL1AB", "0230", "   "}, {"EA4AW", "0281", "  1"}});
                            DamageLeafOf(p, "0281");
                          },
                          "Called from DBSEEK(0)\nCalled from MAIN(28) in Source\\Quorvel\n", {},
                          {"230", "  1"}}),
    [](const ::testing::TestParamInfo<UnrecoverableCase>& row) { return row.param.name; });

}  // namespace
}  // namespace quorvel::e2e
