// The repair run over a large log table while two other programs change, and delete, records
// of the same table, each following the locking protocol. Afterwards every record holds what
// its last writer wrote, and every tag of the production index (a FOR tag among them) holds
// exactly what the records give.
//
// The short version runs in the test suite; scripts/soak runs the long one through
// QUORVEL_SOAK_RECORDS and QUORVEL_SOAK_MILLISECONDS.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/doubles/memory_console.h"
#include "platform/native_platform.h"
#include "process/startup/run_process.h"
#include "tests/support/process_doubles.h"
#include "tests/faults/file_trace.h"
#include "tests/faults/index_probe.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"
#include "tools/fixture/cdx_writer.h"
#include "tools/fixture/dbf_writer.h"
#include "tools/fixture/index_checker.h"
#include "tools/fixture/table_reader.h"

namespace quorvel::testing {
namespace {

constexpr std::uint32_t kHeader = 32 + 4 * 32 + 1;
constexpr std::uint32_t kRecord = 1 + 12 + 4 + 3 + 10;

long Setting(const char* name, long otherwise) {
  const char* text = std::getenv(name);
  return text != nullptr ? std::atol(text) : otherwise;
}

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

fixture::TagDefinition Tag(const char* name, const char* key = nullptr, const char* forCondition = "") {
  fixture::TagDefinition tag;
  tag.name = name;
  tag.keyExpression = key != nullptr ? key : name;
  tag.forCondition = forCondition;
  return tag;
}

// The FOR tag: the run's new DXCC values move records into it and out of it.
constexpr const char* kForTag = "DXLOW";

// The table and its production index, one tag for each definition.
void WriteIndexed(const fixture::TableSpec& blueprint, const std::filesystem::path& dbf,
                  const std::vector<fixture::TagDefinition>& tags) {
  fixture::IndexSpec index;
  for (const auto& tag : tags) index.tags.push_back({tag});
  fixture::WriteIndexedTable(blueprint, index, dbf);
}

void WriteSoakTables(const std::filesystem::path& datos, std::uint32_t records) {
  std::filesystem::create_directories(datos);
  fixture::TableSpec books;
  books.fields = {{"NOMBRE", 'C', 20}};
  books.records = {fixture::ValuesRecord({Value::Text("Soak")})};
  fixture::WriteTable(books, datos / "Libros.dbf");

  fixture::TableSpec ent;
  ent.fields = {{"CODENT", 'C', 4}, {"DXCC", 'C', 3}};
  ent.productionIndexFlag = true;
  for (int code = 0; code < 50; ++code) {
    ent.records.push_back(fixture::ValuesRecord({Value::Text(std::to_string(code)), Value::Text(std::to_string(100 + code))}));
  }
  WriteIndexed(ent, datos / "ent.dbf", {Tag("CODENT")});

  fixture::TableSpec log;
  log.fields = {{"CALL", 'C', 12}, {"CODENT", 'C', 4}, {"DXCC", 'C', 3}, {"NOTA", 'C', 10}};
  log.productionIndexFlag = true;
  std::mt19937 random(7);
  for (std::uint32_t n = 1; n <= records; ++n) {
    log.records.push_back(fixture::ValuesRecord({Value::Text("C" + std::to_string(random() % 100000)),
                                                 Value::Text(std::to_string(random() % 60)),
                                                 Value::Text(std::to_string(random() % 40)), Value::Text("")},
                                                random() % 50 == 0));
  }
  // CALL, the first tag, controls the walk; the writers change its keys under the run.
  WriteIndexed(log, datos / "LogSoak.dbf",
               {Tag("CALL"), Tag("CODENT"), Tag("DXCC"), Tag(kForTag, "CALL", "DXCC < \"130\"")});
}

// One write of a whole record by anyone, at a time while its writer held the record's lock.
struct RecordWrite {
  std::int64_t at = 0;
  std::string bytes;
  std::string writer;
};

std::string FromHex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

void ReadWriterLog(const std::filesystem::path& path, const std::string& writer,
                   std::map<std::uint32_t, std::vector<RecordWrite>>& writes) {
  std::ifstream in(path);
  std::uint32_t n = 0;
  std::int64_t at = 0;
  std::string hex;
  while (in >> n >> at >> hex) writes[n].push_back({at, FromHex(hex), writer});
}




std::string RowText(const platform::MemoryConsole& device, int row) {
  std::string out;
  for (char16_t c : device.RowText(row)) out += static_cast<char>(c < 0x80 ? c : '?');
  return out;
}

// One repair run in-process; its record writes go to `writes` with their time. A record lock
// that a writer holds at the moment the run asks ends the run with "Lock required", which is
// the run's answer to it; any other error box fails the test.
int RepairRun(const std::filesystem::path& dir, std::map<std::uint32_t, std::vector<RecordWrite>>& writes) {
  auto trace = std::make_unique<FileTrace>(platform::MakeNativeFileSystem());
  trace->ObserveWrites([&](const std::string& path, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (path.find("LogSoak.dbf") == std::string::npos) return;
    if (offset < kHeader || (offset - kHeader) % kRecord != 0 || bytes.size() != kRecord) {
      ADD_FAILURE() << "the run wrote " << bytes.size() << " bytes at " << offset;
      return;
    }
    const auto n = static_cast<std::uint32_t>((offset - kHeader) / kRecord + 1);
    writes[n].push_back({Now(), std::string(bytes.begin(), bytes.end()), "run"});
  });
  platform::MemoryConsole device(25, 80, 25);
  device.standardError = platform::HandleKind::Disk;
  device.onSleep = [&](int) {
    for (int row = 0; row < device.rows(); ++row) {
      const std::string text = RowText(device, row);
      if (text.find("Error ") == std::string::npos) continue;
      EXPECT_NE(text.find("DBFCDX/1022  Lock required"), std::string::npos) << text;
      device.PushCharacter(u'q');
      return;
    }
    device.PushCharacter(u'x');
  };
  TestSystem system;
  WorkingDirectory here(dir);
  startup::ProcessEnvironment environment{*trace, system, device, {}};
  try {
    const int status = startup::RunProcess(environment);
    if (status != 0) {
      EXPECT_EQ(device.standardErrorBytes.rfind("\r\nError DBFCDX/1022  Lock required", 0), 0u)
          << device.standardErrorBytes;
    }
    return status;
  } catch (const ProcessEnded& ended) {
    ADD_FAILURE() << "unrecoverable end: " << device.standardErrorBytes;
    return ended.status;
  }
}

TEST(Soak, RepairRunsWhileTwoOtherProgramsChangeAndDeleteRecords) {
  const auto records = static_cast<std::uint32_t>(Setting("QUORVEL_SOAK_RECORDS", 3000));
  const long milliseconds = Setting("QUORVEL_SOAK_MILLISECONDS", 2000);
  ScratchDir dir;
  const std::filesystem::path datos = dir.path() / "datos";
  WriteSoakTables(datos, records);
  const std::filesystem::path table = datos / "LogSoak.dbf";
  // The engine keeps the production index, so the tags are checked at the end.
  ASSERT_TRUE(EngineOpensProductionIndex(table));
  const std::string original = ReadFileBytes(table);

  std::vector<std::unique_ptr<ChildProcess>> writers;
  for (const char* id : {"A", "B"}) {
    writers.push_back(std::make_unique<ChildProcess>(
        ProgramBesideTest("soak_writer"),
        std::vector<std::string>{table.string(), id, std::to_string(milliseconds), id[0] == 'A' ? "11" : "12",
                                 (dir.path() / (std::string(id) + ".log")).string()}));
  }
  for (auto& writer : writers) ASSERT_EQ(writer->ReadLine(), "ready");

  std::map<std::uint32_t, std::vector<RecordWrite>> writes;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  int runs = 0;
  int completed = 0;
  do {
    if (RepairRun(dir.path(), writes) == 0) ++completed;
    ++runs;
  } while (std::chrono::steady_clock::now() < deadline && !::testing::Test::HasFailure());
  for (auto& writer : writers) {
    EXPECT_EQ(writer->ReadLine(std::chrono::milliseconds(milliseconds + 30000)), "done");
    EXPECT_EQ(writer->Wait(), 0);
  }
  ReadWriterLog(dir.path() / "A.log", "A", writes);
  ReadWriterLog(dir.path() / "B.log", "B", writes);
  std::printf("%d runs (%d to the end), %zu records written\n", runs, completed, writes.size());

  const std::string final = ReadFileBytes(table);
  ASSERT_EQ(final.size(), original.size());
  int wrong = 0;
  for (std::uint32_t n = 1; n <= records && wrong < 10; ++n) {
    const std::size_t at = kHeader + std::size_t{kRecord} * (n - 1);
    const std::string now = final.substr(at, kRecord);
    const auto found = writes.find(n);
    if (found == writes.end()) {
      if (now != original.substr(at, kRecord)) {
        ADD_FAILURE() << "record " << n << " changed, but nobody logged a write";
        ++wrong;
      }
      continue;
    }
    const RecordWrite* last = &found->second.front();
    for (const RecordWrite& w : found->second) {
      if (w.at > last->at) last = &w;
    }
    if (now != last->bytes) {
      ADD_FAILURE() << "record " << n << " holds [" << now << "], its last writer " << last->writer
                    << " wrote [" << last->bytes << "]";
      ++wrong;
    }
  }
  EXPECT_EQ(final.substr(0, kHeader), original.substr(0, kHeader)) << "the table header changed";
  const fixture::IndexReport report = fixture::CheckProductionIndex(table);
  EXPECT_TRUE(report.sound()) << fixture::Describe(report);
  std::vector<std::string> checked;
  std::size_t inForTag = 0;
  for (const fixture::CheckedTag& tag : report.tags) {
    checked.push_back(tag.name);
    if (tag.name == kForTag) inForTag = tag.entries.size();
  }
  EXPECT_EQ(checked, (std::vector<std::string>{"CALL", "CODENT", "DXCC", kForTag}));
  std::printf("tags sound; %zu of %u records in the FOR tag\n", inForTag, records);
}

}  // namespace
}  // namespace quorvel::testing
