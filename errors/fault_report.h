#pragma once
// The fault report file that an unrecoverable error appends to, in the current directory.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/system.h"

namespace quorvel {

inline constexpr const char* kFaultReportFileName = "quorvel-fault.log";

class FaultReport {
 public:
  // Opens the file for appending, creating it when missing. A file that cannot be opened
  // leaves the report closed, and every write is then dropped.
  FaultReport(platform::FileSystem& files, std::string_view path);
  bool isOpen() const { return file_ != nullptr; }
  // Writes the text and CR LF at the end of the file; a failed write is dropped.
  void WriteLine(std::string_view text);
  void Close() { file_.reset(); }

 private:
  std::unique_ptr<platform::File> file_;
  std::uint64_t end_ = 0;
};

// "Terminated at: YYYY.MM.DD HH:MM:SS"
std::string TerminatedAtLine(const platform::LocalTime& time);

}  // namespace quorvel
