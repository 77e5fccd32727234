/*
 * Writes the fault-test fixture into the scratch directory's datos and runs the whole process
 * in-process over it. The constructor creates the trace that the fault file system owns and writes
 * the tables; Run gives the process a memory console whose sleep callback reads the screen,
 * records each error box and presses the scripted key, while the test system seals the trace
 * before its end of process is thrown. The outcome collects status, boxes, standard-error bytes
 * and any fault report, and LogRecord and TakeDatosOf read or replace the files between runs.
 */
#include "tests/faults/fault_run.h"

#include <stdexcept>

#include "errors/fault_report.h"
#include "platform/native_platform.h"
#include "platform/system.h"
#include "process/startup/run_process.h"
#include "tests/support/process_doubles.h"
#include "tools/fixture/cdx_writer.h"
#include "tools/fixture/dbf_writer.h"
#include "tools/fixture/table_reader.h"

namespace quorvel::testing {

namespace {

// Only the name and key expression are set; every other member keeps its default.
fixture::TagDefinition Tag(const char* name, const char* expression) {
  fixture::TagDefinition tag;
  tag.name = name;
  tag.keyExpression = expression;
  return tag;
}

// The table and its production index, one tag for each definition.
void WriteIndexed(const fixture::TableSpec& blueprint, const std::filesystem::path& dbf,
                  const std::vector<fixture::TagDefinition>& tags) {
  fixture::IndexSpec index;
  // Each definition becomes one tag with the index's default settings.
  for (const auto& tag : tags) index.tags.push_back({tag});
  fixture::WriteIndexedTable(blueprint, index, dbf);
}

void WriteFixture(const std::filesystem::path& datos, std::size_t dxccLevelsAboveRoot) {
  std::filesystem::create_directories(datos);
  fixture::TableSpec books;
  books.fields = {{"NOMBRE", 'C', 20}};
  books.records = {fixture::ValuesRecord({Value::Text("Casa")})};
  fixture::WriteTable(books, datos / "Libros.dbf");

  fixture::TableSpec ent;
  ent.fields = {{"CODENT", 'C', 4}, {"DXCC", 'C', 3}};
  ent.productionIndexFlag = true;
  for (const auto& [code, dxcc] : std::vector<std::pair<const char*, const char*>>{
           {"0001", "281"}, {"0002", "230"}, {"0003", "291"}}) {
    ent.records.push_back(fixture::ValuesRecord({Value::Text(code), Value::Text(dxcc)}));
  }
  WriteIndexed(ent, datos / "ent.dbf", {Tag("CODENT", "CODENT")});

  fixture::TableSpec log;
  log.fields = {{"CALL", 'C', 12}, {"CODENT", 'C', 4}, {"DXCC", 'C', 3}};
  log.productionIndexFlag = true;
  // Every record changes: a hit takes ent's number, a miss is written with leading zeros.
  for (const auto& [call, code, dxcc] : std::vector<std::tuple<const char*, const char*, const char*>>{
           {"EA4AW", "0001", "1"}, {"F5XYZ", "0002", "2"}, {"DL1AB", "0099", "5"},
           {"G3ABC", "0003", "7"}, {"I2ZZZ", "0098", "12"}, {"K1ABC", "0001", "9"}}) {
    log.records.push_back(fixture::ValuesRecord({Value::Text(call), Value::Text(code), Value::Text(dxcc)}));
  }
  // With zero extra levels the three tags are built the ordinary way; otherwise the same three
  // tags are written with treeShape {2, 2} and the extra levels given to DXCC.
  if (dxccLevelsAboveRoot == 0) {
    WriteIndexed(log, datos / "LogCasa.dbf",
                 {Tag("CALL", "CALL"), Tag("CODENT", "CODENT"), Tag("DXCC", "DXCC")});
    return;
  }
  fixture::IndexSpec index;
  index.tags = {{Tag("CALL", "CALL")}, {Tag("CODENT", "CODENT")}, {Tag("DXCC", "DXCC")}};
  // Index 2 is the DXCC tag, third in the list above.
  index.tags[2].levelsAboveRoot = dxccLevelsAboveRoot;
  index.treeShape = {2, 2};
  fixture::WriteIndexedTable(log, index, datos / "LogCasa.dbf");
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

// Characters at or above 0x80 become '?'; trailing blanks are cut, and an all-blank row becomes
// empty because find_last_not_of returns npos and npos + 1 wraps to 0.
std::vector<std::string> ScreenRows(const platform::MemoryConsole& device) {
  std::vector<std::string> rows;
  for (int row = 0; row < device.rows(); ++row) {
    std::string out;
    for (char16_t c : device.RowText(row)) out += static_cast<char>(c < 0x80 ? c : '?');
    rows.push_back(out.substr(0, out.find_last_not_of(' ') + 1));
  }
  return rows;
}

namespace {

// Hands out the raw pointer before ownership moves into the fault file system, so the run can
// still reach the trace afterwards.
std::unique_ptr<FileTrace> MakeTrace(FileTrace*& keep) {
  auto trace = std::make_unique<FileTrace>(platform::MakeNativeFileSystem());
  keep = trace.get();
  return trace;
}

}  // namespace

// trace_ is declared before faults_, so its nullptr initializer runs first and MakeTrace's
// assignment is not overwritten; swapping the two declarations would leave trace_ null.
FaultRun::FaultRun(std::size_t dxccLevelsAboveRoot) : trace_(nullptr), faults_(MakeTrace(trace_)) {
  WriteFixture(scratch_.path() / "datos", dxccLevelsAboveRoot);
}

void FaultRun::TakeDatosOf(const FaultRun& other) {
  for (const auto& entry : std::filesystem::directory_iterator(other.Datos(""))) {
    // Removed first: the MinGW library's copy refuses to overwrite an existing file.
    const std::filesystem::path to = Datos(entry.path().filename().string());
    // The target is removed first because, per the MinGW note above, copy_file refuses to
    // overwrite an existing file.
    std::filesystem::remove(to);
    std::filesystem::copy_file(entry.path(), to);
  }
}

RunOutcome FaultRun::Run() {
  RunOutcome outcome;
  platform::MemoryConsole device(60, 160, 60);
  device.standardError = platform::HandleKind::Disk;
  // The end of process seals the files first: what the test's unwinding runs afterwards (lock
  // guards releasing, say) cannot reach them, as nothing runs after a real end.
  TestSystem system;
  system.beforeEnd = [this] { trace_->Seal(); };
  std::size_t answered = 0;
  // On each sleep, the first row holding "Error " (but not "DOS Error") is taken as a box: the row
  // below becomes its detail and the first row among it and the next five that holds "Quit"
  // becomes its buttons; one key is pressed per sleep, the scripted one or 'Q' once the script
  // runs out, and 'x' when no box is showing.
  device.onSleep = [&](int) {
    const std::vector<std::string> rows = ScreenRows(device);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::size_t at = rows[i].find("Error ");
      // Rows holding "DOS Error" are detail lines under a box message, so they are never taken as
      // the message itself.
      if (at == std::string::npos || Contains(rows[i], "DOS Error")) continue;
      BoxSeen box;
      box.message = rows[i].substr(at);
      // Cuts the trailing blanks, '|' and '?' characters, the last being how ScreenRows shows the
      // frame's non-ASCII characters.
      box.message = box.message.substr(0, box.message.find_last_not_of(" ?|") + 1);
      if (i + 1 < rows.size()) box.detail = rows[i + 1];
      for (std::size_t j = i; j < rows.size() && j < i + 6; ++j) {
        if (Contains(rows[j], "Quit")) {
          box.buttons = rows[j];
          break;
        }
      }
      outcome.boxes.push_back(box);
      // The callback sees the box number before the key is pushed, so a test can act while the box
      // is still waiting.
      if (whileBoxWaits) whileBoxWaits(answered);
      const char key = answered < keys_.size() ? keys_[answered] : 'Q';
      ++answered;
      device.PushCharacter(static_cast<char16_t>(key));
      return;
    }
    device.PushCharacter(u'x');  // the final key wait
  };
  {
    WorkingDirectory here(scratch_.path());
    startup::ProcessEnvironment environment{faults_, system, device, {}};
    try {
      outcome.status = startup::RunProcess(environment);
    } catch (const ProcessEnded& ended) {
      outcome.endedAtOnce = true;
      outcome.status = ended.status;
    }
  }
  outcome.errorOutput = device.standardErrorBytes;
  const std::filesystem::path report = scratch_.path() / kFaultReportFileName;
  // faultReport stays empty when the run left no report file.
  if (std::filesystem::exists(report)) outcome.faultReport = ReadFileBytes(report);
  return outcome;
}

// Reads the whole file and cuts out one record: record 1 starts at byte 129 and record 6 at 229,
// each 20 bytes long; a record that does not fit in the file throws.
std::string FaultRun::LogRecord(std::uint32_t n) const {
  const std::string bytes = ReadFileBytes(Datos("LogCasa.dbf"));
  const std::uint64_t at = RecordOffset(n);
  if (at + kLogRecord > bytes.size()) throw std::runtime_error("no such record");
  return bytes.substr(at, kLogRecord);
}

}  // namespace quorvel::testing
