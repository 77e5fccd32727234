#pragma once
// The whole process in-process over a small log fixture in a scratch directory: the in-memory
// console answers the error boxes from a script, files go through a fault double and a trace,
// and the system's end of process is an exception (an unrecoverable end unwinds to the test).
//
// The fixture: Libros (one book "Casa"), ent with its production index (tag CODENT) and
// LogCasa with a production index of three tags (CALL controlling, CODENT, DXCC). The DXCC
// tag may be built in pages of two entries under one-entry pages stacked above its root: far
// deeper than a fresh build, so that its first change builds the levels near its top afresh.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/doubles/fault_file_system.h"
#include "platform/doubles/memory_console.h"
#include "tests/faults/file_trace.h"
#include "tests/support/scratch_dir.h"

namespace quorvel::testing {

// An error box as the screen showed it while it waited for a key.
struct BoxSeen {
  std::string message;  // the row that begins "Error "
  std::string detail;   // the row after it, trailing blanks cut ("(DOS Error 23)" or a button row)
  std::string buttons;  // the row holding the buttons
};

struct RunOutcome {
  int status = -1;
  bool endedAtOnce = false;  // System::EndProcess was called (an unrecoverable error)
  std::vector<BoxSeen> boxes;
  std::string errorOutput;
  std::string faultReport;  // the fault report file's bytes, "" when there is none
};

class FaultRun {
 public:
  // Header and record length of LogCasa.dbf.
  static constexpr std::uint32_t kLogHeader = 32 + 3 * 32 + 1;
  static constexpr std::uint32_t kLogRecord = 1 + 12 + 4 + 3;
  static constexpr std::uint32_t kLogRecords = 6;
  static std::uint64_t RecordOffset(std::uint32_t n) { return kLogHeader + std::uint64_t{kLogRecord} * (n - 1); }

  explicit FaultRun(std::size_t dxccLevelsAboveRoot = 0);

  std::filesystem::path Datos(const std::string& file) const { return scratch_.path() / "datos" / file; }
  // The fault double the run's files go through; plant faults before Run.
  platform::FaultFileSystem& faults() { return faults_; }
  const FileTrace& trace() const { return *trace_; }

  // Keys for the boxes, in order ('Q', 'R', 'D'). A box beyond the script is answered "Quit".
  void AnswerBoxes(std::string keys) { keys_ = std::move(keys); }
  // Called while a box waits, with its number (from 0), before the key is pressed.
  std::function<void(std::size_t box)> whileBoxWaits;

  RunOutcome Run();

  // LogCasa's record n as it is in the file now.
  std::string LogRecord(std::uint32_t n) const;
  // Every table, index and memo file of another run's datos in place of this one's: a later
  // run over what that run left.
  void TakeDatosOf(const FaultRun& other);

 private:
  ScratchDir scratch_;
  FileTrace* trace_;  // owned by faults_, under it: it sees what reaches the files
  platform::FaultFileSystem faults_;
  std::string keys_;
};

// Screen rows of the console, trailing blanks cut (characters above 0x7F as '?').
std::vector<std::string> ScreenRows(const platform::MemoryConsole& device);

}  // namespace quorvel::testing
