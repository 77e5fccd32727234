/*
 * Appends lines to the fault report file at an end offset it tracks itself. The constructor opens
 * the file and sets the offset from its size, WriteLine moves it on, and TerminatedAtLine formats
 * the local time line.
 */
#include "errors/fault_report.h"

#include <cstdio>
#include <span>
#include <vector>

namespace quorvel {

FaultReport::FaultReport(platform::FileSystem& files, std::string_view path) {
  platform::OpenResult opened = files.OpenForAppend(path);
  if (opened.file == nullptr) return;
  file_ = std::move(opened.file);
  const platform::SizeResult size = file_->Size();
  // A size that cannot be read starts the writes at offset 0.
  end_ = size.osError == 0 ? size.size : 0;
}

void FaultReport::WriteLine(std::string_view text) {
  if (file_ == nullptr) return;
  std::vector<std::uint8_t> line(text.begin(), text.end());
  line.push_back('\r');
  line.push_back('\n');
  const platform::IoResult written = file_->Write(end_, std::span<const std::uint8_t>(line));
  // The offset grows by the bytes the write reports, not by the line's length, so the next line
  // starts right after a short write.
  end_ += written.bytes;
}

std::string TerminatedAtLine(const platform::LocalTime& time) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "Terminated at: %04d.%02d.%02d %02d:%02d:%02d", time.year,
                time.month, time.day, time.hour, time.minute, time.second);
  return buffer;
}

}  // namespace quorvel
