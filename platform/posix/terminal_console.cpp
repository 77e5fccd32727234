#include "platform/posix/terminal_console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "platform/native_console.h"
#include "platform/posix/terminal_cursor_report.h"
#include "platform/posix/terminal_mode.h"
#include "platform/posix/terminal_output_encoder.h"

namespace quorvel::platform {
namespace {

// Console input mode bits as Windows numbers them.
constexpr std::uint32_t kProcessedInput = 0x0001;
constexpr std::uint32_t kLineInput = 0x0002;
constexpr std::uint32_t kEchoInput = 0x0004;
constexpr std::uint32_t kMouseInput = 0x0010;
// What a console starts with: line editing with echo, Ctrl+C a signal.
constexpr std::uint32_t kCookedMode = kProcessedInput | kLineInput | kEchoInput;
// Processed output and wrapping at the end of a line, as a Windows console reports them.
constexpr std::uint32_t kOutputMode = 0x0003;

// How long an escape sequence may stay unfinished before its bytes count as keys of their
// own (a lone ESC is Esc).
constexpr auto kEscapeBound = std::chrono::milliseconds(50);
// The largest screen buffer the device agrees to hold.
constexpr int kMaxBufferSide = 0x7FFF;
constexpr long kMaxBufferCells = 1L << 24;
// How long the terminal is given to say where its cursor stands.
constexpr auto kCursorReportBound = std::chrono::milliseconds(300);

HandleKind KindOf(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return HandleKind::Invalid;
  if (S_ISCHR(status.st_mode)) return HandleKind::Character;
  if (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)) return HandleKind::Disk;
  if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) return HandleKind::Pipe;
  return HandleKind::Unknown;
}

bool WriteAll(int fd, const void* bytes, std::size_t size) {
  const char* data = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

int OpenTerminal(int extraFlags) { return open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | extraFlags); }

// Writes text meant for the screen on a terminal whose output is not processed: a line feed
// alone goes with a carriage return, a byte outside ASCII as "?". Allocates nothing.
void WriteLinesAtOnce(int fd, std::string_view text) {
  char buffer[256];
  std::size_t used = 0;
  char previous = 0;
  for (const char byte : text) {
    if (used + 2 > sizeof buffer) {
      WriteAll(fd, buffer, used);
      used = 0;
    }
    if (byte == '\n' && previous != '\r') buffer[used++] = '\r';
    buffer[used++] = static_cast<unsigned char>(byte) < 0x80 ? byte : '?';
    previous = byte;
  }
  WriteAll(fd, buffer, used);
}

}  // namespace

TerminalConsole::TerminalConsole() : inputMode_(kCookedMode) {
  frame_.Start(Coord{80, 25}, Coord{80, 25}, std::nullopt);
}

TerminalConsole::~TerminalConsole() {
  CloseOutput();
  RestoreTerminalMode();
  if (inputFd_ >= 0) close(inputFd_);
  SetControlHandler(nullptr);
}

bool TerminalConsole::AllocateConsole() {
  // A terminal cannot be made for the process: it has its controlling terminal or none.
  return false;
}

bool TerminalConsole::StandardInputValid() { return fcntl(STDIN_FILENO, F_GETFD) != -1; }

void TerminalConsole::SetControlHandler(std::atomic<bool>* breakFlag) {
  breakFlag_ = breakFlag;
  // The hang-up (the terminal closing) and the requests to end are taken at the next input
  // reading or output, where they set the break flag, as the closing of a console window
  // does. Once the handler is gone, what is still pending was acted on or is too late to matter.
  if (breakFlag != nullptr) {
    signals_.Hold(HeldSignals::Group::Ending);
  } else {
    signals_.Release(HeldSignals::Group::Ending);
  }
}

Coord TerminalConsole::TerminalSize(Coord fallback) const {
  winsize size{};
  const int fd = outputFd_ >= 0 ? outputFd_ : inputFd_;
  if (fd < 0 || ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return fallback;
  return Coord{static_cast<std::int16_t>(std::min<int>(size.ws_col, kMaxBufferSide)),
               static_cast<std::int16_t>(std::min<int>(size.ws_row, kMaxBufferSide))};
}

bool TerminalConsole::OpenOutput() {
  if (outputFd_ >= 0) return true;
  outputFd_ = OpenTerminal(0);
  if (outputFd_ < 0) return false;
  // A resize is taken where output is made (SIGWINCH is held back until then).
  signals_.Hold(HeldSignals::Group::Resize);
  signals_.Drop(HeldSignals::Group::Resize);  // one from before is in the size read now
  // Started in the background: the terminal is the shell's until the process is brought to
  // the foreground, as for any program that uses the terminal.
  if (!InForeground()) {
    TakenSignals meanwhile = StopUntilForeground();
    meanwhile.resized = false;  // the size is read below
    Act(meanwhile);
  }
  KeepShellMode(outputFd_);
  restoreAtOnce_ = EncodeRestore();
  const Coord size = TerminalSize(Coord{80, 25});
  // Nothing is written over what the terminal shows: the cursor's place is asked for, and
  // without an answer the cursor counts as standing on the bottom row, where the first line
  // end scrolls and so leaves every row that was there in place.
  const std::optional<Coord> reported = AskCursor(outputFd_);
  answersCursorReports_ = reported.has_value();
  frame_.Start(size, size, reported);
  cursor_ = reported ? Coord{std::min<std::int16_t>(reported->column, static_cast<std::int16_t>(size.column - 1)),
                             std::min<std::int16_t>(reported->row, static_cast<std::int16_t>(size.row - 1))}
                     : Coord{0, static_cast<std::int16_t>(size.row - 1)};
  return true;
}

std::optional<Coord> TerminalConsole::AskCursor(int fd) {
  // The answer comes as input: the terminal goes into the mode of the run first, or the
  // answer would wait for a line end and show on the screen, and the keys typed meanwhile
  // (Ctrl+C, Ctrl+\, Ctrl+Z among them) are keys, as they are for the rest of the run.
  if (!rawMode_ && !EnterRawMode()) return std::nullopt;
  pending_ += EncodeCursorReportRequest();
  std::optional<Coord> position;
  if (Flush()) {
    std::vector<std::uint8_t> got;
    const auto deadline = std::chrono::steady_clock::now() + kCursorReportBound;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd ready{fd, POLLIN, 0};
      const int polled = poll(&ready, 1, static_cast<int>(left.count()));
      if (polled < 0 && errno == EINTR) continue;
      if (polled <= 0 || (ready.revents & POLLIN) == 0) break;
      std::uint8_t buffer[256];
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got.insert(got.end(), buffer, buffer + n);
      if (const std::optional<CursorReport> report = FindCursorReport(got)) {
        position = report->position;
        got.erase(got.begin() + static_cast<std::ptrdiff_t>(report->begin),
                  got.begin() + static_cast<std::ptrdiff_t>(report->end));
        break;
      }
    }
    heldInput_.insert(heldInput_.end(), got.begin(), got.end());
  }
  return position;
}

bool TerminalConsole::OpenInput() {
  if (inputFd_ >= 0) return true;
  inputFd_ = OpenTerminal(O_NONBLOCK);
  if (inputFd_ < 0) return false;
  KeepShellMode(inputFd_);
  return true;
}

void TerminalConsole::CloseOutput() {
  if (outputFd_ < 0) return;
  GiveTerminalBack();
  signals_.Release(HeldSignals::Group::Resize);
  close(outputFd_);
  outputFd_ = -1;
}

bool TerminalConsole::WindowCoversBuffer() const {
  const Rect& window = frame_.window();
  return window.left == 0 && window.top == 0 && window.right == Columns() - 1 && window.bottom == Rows() - 1;
}

bool TerminalConsole::GetScreenBufferInfo(ScreenBufferInfo& info) {
  if (outputFd_ < 0) return false;
  const Coord terminal = frame_.terminalSize();
  info.size = frame_.size();
  info.cursor = cursor_;
  info.attributes = 0x07;
  info.window = frame_.window();
  info.maximumWindowSize = Coord{std::min(terminal.column, info.size.column), std::min(terminal.row, info.size.row)};
  return true;
}

bool TerminalConsole::SetWindow(const Rect& window) {
  if (outputFd_ < 0) return false;
  const bool inside = window.left >= 0 && window.top >= 0 && window.left <= window.right &&
                      window.top <= window.bottom && window.right < Columns() && window.bottom < Rows();
  if (!inside) return false;
  const Coord terminal = frame_.terminalSize();
  if (window.right - window.left + 1 > terminal.column || window.bottom - window.top + 1 > terminal.row) {
    return false;
  }
  if (window == frame_.window()) return true;
  BeginOutput();
  frame_.SetWindow(window, pending_);
  cellsInUpdate_ = true;
  return true;
}

bool TerminalConsole::SetScreenBufferSize(Coord size) {
  if (outputFd_ < 0) return false;
  if (size.column <= 0 || size.row <= 0) return false;
  if (static_cast<long>(size.column) * size.row > kMaxBufferCells) return false;
  const Rect& window = frame_.window();
  if (window.right >= size.column || window.bottom >= size.row) return false;
  if (size == frame_.size()) return true;
  frame_.Resize(size);
  cursor_.column = std::min<std::int16_t>(cursor_.column, static_cast<std::int16_t>(size.column - 1));
  cursor_.row = std::min<std::int16_t>(cursor_.row, static_cast<std::int16_t>(size.row - 1));
  return true;
}

bool TerminalConsole::ReadCells(const Rect& region, std::vector<Cell>& cells) {
  if (outputFd_ < 0 || region.left > region.right || region.top > region.bottom) return false;
  const int width = region.right - region.left + 1;
  const int height = region.bottom - region.top + 1;
  cells.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), Cell{});
  for (int row = std::max<int>(region.top, 0); row <= std::min<int>(region.bottom, Rows() - 1); ++row) {
    for (int column = std::max<int>(region.left, 0); column <= std::min<int>(region.right, Columns() - 1); ++column) {
      cells[static_cast<std::size_t>(row - region.top) * static_cast<std::size_t>(width) +
            static_cast<std::size_t>(column - region.left)] = frame_.At(column, row);
    }
  }
  return true;
}

bool TerminalConsole::WriteCells(const Rect& region, std::span<const Cell> cells) {
  if (outputFd_ < 0 || region.left > region.right || region.top > region.bottom) return false;
  const int width = region.right - region.left + 1;
  const int height = region.bottom - region.top + 1;
  if (cells.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) return false;
  BeginOutput();
  frame_.Write(region, cells, pending_);
  cellsInUpdate_ = true;
  return true;
}

bool TerminalConsole::SetCursorInfo(bool visible, int size) {
  if (outputFd_ < 0 || size < 1 || size > 100) return false;
  BeginOutput();
  if (visible != cursorVisible_) {
    pending_ += EncodeCursorVisibility(visible);
    cellsInUpdate_ = true;
  }
  cursorVisible_ = visible;
  cursorSize_ = size;
  return true;
}

bool TerminalConsole::SetCursorPosition(Coord position) {
  if (outputFd_ < 0) return false;
  if (position.column < 0 || position.row < 0 || position.column >= Columns() || position.row >= Rows()) return false;
  BeginOutput();
  cursor_ = position;
  return true;
}

bool TerminalConsole::ScrollUp(int rows, std::uint16_t attributes) {
  if (outputFd_ < 0 || rows <= 0 || !WindowCoversBuffer()) return false;
  BeginOutput();
  frame_.ScrollUp(rows, attributes, pending_);
  return true;
}

void TerminalConsole::BeginOutput() {
  if (updateOpen_) return;
  updateOpen_ = true;
  TakeSignals();
}

void TerminalConsole::FinishUpdate() {
  if (outputFd_ < 0) return;
  BeginOutput();
  // The terminal's cursor ends where ours stands, also while it is hidden: a resize is then
  // followed by where the terminal moved that cell.
  frame_.PlaceCursor(cursor_, pending_);
  updateOpen_ = false;
  // An update that changed no cell (the line end before a console line's text: a scroll, a
  // cursor move) goes out with the next one, which follows at once, or before anything waits
  // or reads.
  const bool deferred = !cellsInUpdate_;
  cellsInUpdate_ = false;
  if (!deferred) Flush();
  // Only the preparing's update leaves what the terminal showed under blanks.
  frame_.Settle();
}

void TerminalConsole::TakeSignals() { Act(signals_.Take()); }

void TerminalConsole::Act(TakenSignals taken) {
  if (taken.stop || (taken.resumed && !InForeground())) {
    if (outputFd_ >= 0) frame_.PlaceCursor(cursor_, pending_);  // what is drawn shows before
    GiveTerminalBack();
    taken |= StopUntilForeground();
    taken.resumed = true;
  }
  if (taken.hangUp) Hangup();
  if (taken.end) SignalBreak();
  if (taken.resumed) PrepareAgain();
  // Continued, the terminal may show anything where the buffer stood: drawn again as after a
  // resize.
  if ((taken.resized || taken.resumed) && outputFd_ >= 0) Resynchronise();
}

TakenSignals TerminalConsole::StopUntilForeground() {
  TakenSignals meanwhile;
  for (;;) {
    HeldSignals::StopProcess();
    const TakenSignals after = signals_.Take();
    meanwhile |= after;
    // Not continued: the system refused the stop, and nothing would continue it.
    if (!after.resumed || InForeground()) break;
  }
  meanwhile.stop = false;
  meanwhile.resumed = false;
  return meanwhile;
}

bool TerminalConsole::InForeground() const {
  const int fd = TerminalFd();
  if (fd < 0) return true;
  const pid_t foreground = tcgetpgrp(fd);
  return foreground < 0 || foreground == getpgrp();
}

void TerminalConsole::GiveTerminalBack() {
  if (outputFd_ >= 0) {
    pending_ += EncodeRestore();
    Flush();
  }
  mouseReporting_ = false;
  // The mode only while the terminal is the process's: a shell that has taken it back (the
  // process stopped from outside and continued in the background) has set its own.
  if (InForeground()) {
    RestoreTerminalMode();
  } else {
    rawMode_ = false;
  }
}

void TerminalConsole::PrepareAgain() {
  mouseReporting_ = false;  // the shell may have turned it off: said again
  ApplyTerminalMode();
  if (outputFd_ >= 0 && !cursorVisible_) pending_ += EncodeCursorVisibility(false);
}

void TerminalConsole::Resynchronise() {
  const Coord size = TerminalSize(frame_.terminalSize());
  std::optional<Coord> reported;
  if (answersCursorReports_ && !inputClosed_) reported = AskCursor(inputFd_ >= 0 ? inputFd_ : outputFd_);
  frame_.Resized(size, reported, pending_);
  cellsInUpdate_ = true;
}

bool TerminalConsole::Flush() {
  if (pending_.empty()) return true;
  const bool written = WriteTerminal(pending_);
  pending_.clear();
  return written;
}

bool TerminalConsole::GetInputMode(std::uint32_t& mode) {
  if (inputFd_ < 0) return false;
  mode = inputMode_;
  return true;
}

bool TerminalConsole::GetOutputMode(std::uint32_t& mode) {
  if (outputFd_ < 0) return false;
  mode = kOutputMode;
  return true;
}

bool TerminalConsole::SetInputMode(std::uint32_t mode) {
  if (inputFd_ < 0) return false;
  inputMode_ = mode;
  ApplyTerminalMode();
  return true;
}

void TerminalConsole::ApplyTerminalMode() {
  // Raw while none of processed input, line input and echo is asked for; otherwise the
  // terminal's own mode from before.
  const bool raw = (inputMode_ & kCookedMode) == 0;
  if (raw) {
    EnterRawMode();
  } else {
    RestoreTerminalMode();
  }
  const bool mouse = rawMode_ && (inputMode_ & kMouseInput) != 0;
  if (mouse != mouseReporting_) {
    mouseReporting_ = mouse;
    pending_ += EncodeMouseReporting(mouse);  // shown with the next update
  }
}

void TerminalConsole::KeepShellMode(int fd) {
  if (savedTerminalMode_) return;  // kept before anything was changed
  termios mode{};
  if (tcgetattr(fd, &mode) == 0) savedTerminalMode_ = mode;
}

bool TerminalConsole::EnterRawMode() {
  const int fd = TerminalFd();
  if (fd < 0 || !savedTerminalMode_) return false;
  const termios mode = RawModeOf(*savedTerminalMode_);
  if (tcsetattr(fd, TCSANOW, &mode) != 0) return false;
  rawMode_ = true;
  return true;
}

void TerminalConsole::RestoreTerminalMode() {
  if (!rawMode_ || TerminalFd() < 0 || !savedTerminalMode_) return;
  if (mouseReporting_) {
    pending_ += EncodeMouseReporting(false);
    Flush();
    mouseReporting_ = false;
  }
  tcsetattr(TerminalFd(), TCSANOW, &*savedTerminalMode_);
  rawMode_ = false;
}

void TerminalConsole::SignalBreak() {
  if (breakFlag_ != nullptr) breakFlag_->store(true);
}

void TerminalConsole::Hangup() {
  if (!inputClosed_) SignalBreak();
  inputClosed_ = true;
  DecodedInput decoded;
  decoder_.FlushPending(decoded);
  queue_.insert(queue_.end(), decoded.records.begin(), decoded.records.end());
}

void TerminalConsole::Decode(std::span<const std::uint8_t> bytes) {
  DecodedInput decoded;
  decoder_.Feed(bytes, decoded);
  if (decoded.breakPressed) SignalBreak();
  queue_.insert(queue_.end(), decoded.records.begin(), decoded.records.end());
  lastInput_ = std::chrono::steady_clock::now();
}

void TerminalConsole::TakeInput() {
  if (!updateOpen_) {
    TakeSignals();
    if (!pending_.empty()) {  // a deferred line end, or a resize drew the buffer again
      frame_.PlaceCursor(cursor_, pending_);
      Flush();
    }
  }
  if (!heldInput_.empty()) {
    const std::vector<std::uint8_t> held = std::move(heldInput_);
    heldInput_.clear();
    Decode(held);
  }
  if (inputClosed_) return;
  // A bounded number of reads, so a terminal that sends without pause cannot hold us.
  for (int reads = 0; reads < 16; ++reads) {
    pollfd ready{inputFd_, POLLIN, 0};
    const int polled = poll(&ready, 1, 0);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) break;
    if ((ready.revents & POLLIN) == 0) {
      if ((ready.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) Hangup();
      break;
    }
    std::uint8_t buffer[512];
    const ssize_t got = read(inputFd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (got <= 0) {  // end of file, or EIO: the terminal is gone
      Hangup();
      break;
    }
    Decode(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(got)));
  }
  ResolveStaleEscape();
}

void TerminalConsole::ResolveStaleEscape() {
  if (!decoder_.HasPending() || std::chrono::steady_clock::now() - lastInput_ < kEscapeBound) return;
  DecodedInput decoded;
  decoder_.FlushPending(decoded);
  if (decoded.breakPressed) SignalBreak();
  queue_.insert(queue_.end(), decoded.records.begin(), decoded.records.end());
}

bool TerminalConsole::CountInputRecords(std::uint32_t& count) {
  if (inputFd_ < 0) return false;
  TakeInput();
  count = static_cast<std::uint32_t>(std::min<std::size_t>(queue_.size(), 0xFFFFFFFFu));
  return true;
}

bool TerminalConsole::ReadInputRecords(std::span<InputRecord> out, std::uint32_t& read) {
  read = 0;
  if (inputFd_ < 0) return false;
  if (out.empty()) return true;
  // Waits for at least one record, as a console read does.
  for (;;) {
    TakeInput();
    if (!queue_.empty()) break;
    if (inputClosed_) return false;
    Flush();
    pollfd ready{inputFd_, POLLIN, 0};
    poll(&ready, 1, static_cast<int>(kEscapeBound.count()));
  }
  const std::size_t n = std::min(out.size(), queue_.size());
  std::copy_n(queue_.begin(), n, out.begin());
  queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
  read = static_cast<std::uint32_t>(n);
  return true;
}

HandleKind TerminalConsole::StandardOutputKind() { return KindOf(STDOUT_FILENO); }

HandleKind TerminalConsole::StandardErrorKind() { return KindOf(STDERR_FILENO); }

bool TerminalConsole::WriteStandardError(std::span<const std::uint8_t> bytes) {
  Flush();
  return WriteAll(STDERR_FILENO, bytes.data(), bytes.size());
}

bool TerminalConsole::WriteTerminal(const std::string& text) {
  if (text.empty()) return true;
  const int fd = outputFd_ >= 0 ? outputFd_ : inputFd_;
  if (fd < 0) return false;
  return WriteAll(fd, text.data(), text.size());
}

void TerminalConsole::Beep(int /*frequency*/, int /*milliseconds*/) {
  pending_ += '\a';
  Flush();
}

void TerminalConsole::Sleep(int milliseconds) {
  if (!updateOpen_) Flush();
  if (milliseconds <= 0) return;
  timespec remaining{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

void TerminalConsole::EndAtOnce(std::string_view text, bool onScreen) {
  // Only bytes made ready before: nothing here allocates.
  if (outputFd_ >= 0) WriteAll(outputFd_, restoreAtOnce_.data(), restoreAtOnce_.size());
  if (onScreen && outputFd_ >= 0) {
    WriteLinesAtOnce(outputFd_, text);
  } else {
    WriteAll(STDERR_FILENO, text.data(), text.size());
  }
  const int fd = TerminalFd();
  if (fd >= 0 && savedTerminalMode_) tcsetattr(fd, TCSANOW, &*savedTerminalMode_);
  rawMode_ = false;
  mouseReporting_ = false;
}

std::unique_ptr<ConsoleDevice> MakeNativeConsole() { return std::make_unique<TerminalConsole>(); }

}  // namespace quorvel::platform
