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
#include <utility>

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
// The largest side of a terminal the device takes.
constexpr int kMaxBufferSide = 0x7FFF;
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
  frame_.Start(Coord{80, 25}, std::nullopt);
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
  leaveOverlayAtOnce_ = EncodeAlternateScreen(false);
  const Coord size = TerminalSize(Coord{80, 25});
  // Nothing is written over what the terminal shows: the cursor's place is asked for, and
  // without an answer the cursor counts as standing on the bottom row (the output goes
  // relative to the terminal's cursor, so the lines come under the command line all the same).
  frame_.Start(size, std::nullopt);  // the request's line feeds count from here
  const std::optional<Coord> reported = AskCursor(outputFd_);
  frame_.Start(size, reported);
  cursor_ = frame_.cursorCell();
  outOfStep_ = false;
  return true;
}

std::optional<Coord> TerminalConsole::AskCursor(int fd) {
  // The answer comes as input: the terminal goes into the mode of the run first, or the
  // answer would wait for a line end and show on the screen, and the keys typed meanwhile
  // (Ctrl+C, Ctrl+\, Ctrl+Z among them) are keys, as they are for the rest of the run.
  if (!rawMode_ && !EnterRawMode()) return std::nullopt;
  // Keys typed before the request are keys, whatever they look like (Shift+F3 is CSI 1;2R).
  for (int reads = 0; reads < 16 && ReadAvailable(fd, 0); ++reads) {
  }
  answeredCursor_.reset();
  pending_ += EncodeCursorReportRequest();
  if (Flush()) {
    decoder_.AwaitCursorReport();
    cursorRequest_.Sent(frame_.lineFeeds(), resizes_);
    AwaitCursorReport(fd, kCursorReportBound);
  }
  return std::exchange(answeredCursor_, std::nullopt);
}

bool TerminalConsole::ReadAvailable(int fd, int timeoutMilliseconds) {
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    const int polled = poll(&ready, 1, timeoutMilliseconds);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0 || (ready.revents & POLLIN) == 0) return false;
    std::uint8_t buffer[512];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    Decode(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(got)));
    return true;
  }
}

void TerminalConsole::AwaitCursorReport(int fd, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (decoder_.cursorReportAwaited()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !ReadAvailable(fd, static_cast<int>(left.count()))) break;
  }
}

std::optional<Coord> TerminalConsole::FreshCursorReport() {
  if (inputClosed_) return std::nullopt;
  const int fd = inputFd_ >= 0 ? inputFd_ : outputFd_;
  if (decoder_.cursorReportAwaited()) {
    // One request at a time: the last one's answer is awaited first. A terminal that has not
    // answered it is not asked again.
    AwaitCursorReport(fd, kCursorReportBound);
    if (decoder_.cursorReportAwaited()) return std::nullopt;
  }
  return AskCursor(fd);
}

void TerminalConsole::CursorReported(Coord position) {
  // Where the cursor stands now, unless the terminal was resized after the request.
  const std::optional<int> row =
      cursorRequest_.Answered(position.row, frame_.lineFeeds(), resizes_, frame_.terminalSize().row);
  if (!row) return;
  answeredCursor_ = Coord{position.column, static_cast<std::int16_t>(*row)};
  frame_.CursorRowReported(*row);
  // An answer that came late may tell that the buffer's rows are not the terminal's.
  if (!frame_.InStep()) outOfStep_ = true;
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
  frame_.EndOverlay(pending_);
  GiveTerminalBack();
  signals_.Release(HeldSignals::Group::Resize);
  close(outputFd_);
  outputFd_ = -1;
}

Rect TerminalConsole::WholeBuffer() const {
  return Rect{0, 0, static_cast<std::int16_t>(Columns() - 1), static_cast<std::int16_t>(Rows() - 1)};
}

bool TerminalConsole::GetScreenBufferInfo(ScreenBufferInfo& info) {
  if (outputFd_ < 0) return false;
  const Coord terminal = frame_.terminalSize();
  info.size = frame_.size();
  info.cursor = cursor_;
  info.attributes = 0x07;
  info.window = WholeBuffer();
  info.maximumWindowSize = Coord{std::min(terminal.column, info.size.column), std::min(terminal.row, info.size.row)};
  return true;
}

bool TerminalConsole::SetWindow(const Rect& window) {
  // The buffer is the terminal's window: it is shown whole or not at all.
  return outputFd_ >= 0 && window == WholeBuffer();
}

bool TerminalConsole::SetScreenBufferSize(Coord size) {
  // The terminal's size is the user's to change, not the program's.
  return outputFd_ >= 0 && size == frame_.size();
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
  if (outputFd_ < 0 || rows <= 0) return false;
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
  frame_.CompleteScroll(pending_);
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
  // Continued, the terminal may show anything where the buffer stood: it counts as resized.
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
    // A box on the alternate screen: the terminal's own screen while the shell has it; the
    // box is laid out again once the process is continued.
    if (frame_.overlay()) pending_ += EncodeAlternateScreen(false);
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
  if (outputFd_ >= 0 && frame_.overlay()) pending_ += EncodeAlternateScreen(true);
  if (outputFd_ >= 0 && !cursorVisible_) pending_ += EncodeCursorVisibility(false);
}

void TerminalConsole::Resynchronise() {
  // The terminal moved its contents and its cursor together: nothing needs sending. The
  // buffer follows when the console asks (FollowWindow).
  frame_.Resized(TerminalSize(frame_.terminalSize()));
  ++resizes_;
  outOfStep_ = true;
}

bool TerminalConsole::BufferOutOfStep() {
  if (outputFd_ < 0) return false;
  if (!updateOpen_) TakeSignals();
  return outOfStep_;
}

bool TerminalConsole::FollowWindow() {
  if (outputFd_ < 0 || frame_.overlay() || updateOpen_) return false;
  TakeSignals();
  if (!outOfStep_) return false;
  outOfStep_ = false;
  // What is pending goes out first, and the terminal's cursor onto ours: the answer tells
  // where that cell stands now.
  frame_.CompleteScroll(pending_);
  frame_.PlaceCursor(cursor_, pending_);
  Flush();
  const std::optional<Coord> reported = FreshCursorReport();
  cursor_ = frame_.Follow(reported ? reported->column : cursor_.column);
  TakeSignals();  // a resize meanwhile leaves the buffer out of step again
  return true;
}

void TerminalConsole::BeginOverlay() {
  if (outputFd_ < 0) return;
  BeginOutput();
  frame_.BeginOverlay(pending_);
  cellsInUpdate_ = true;
}

void TerminalConsole::EndOverlay() {
  if (outputFd_ < 0) return;
  BeginOutput();
  frame_.EndOverlay(pending_);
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
  for (const Coord& position : decoded.cursorReports) CursorReported(position);
  lastInput_ = std::chrono::steady_clock::now();
}

void TerminalConsole::TakeInput() {
  if (!updateOpen_) {
    TakeSignals();
    if (!pending_.empty()) {  // a deferred line end
      frame_.CompleteScroll(pending_);
      frame_.PlaceCursor(cursor_, pending_);
      Flush();
    }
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
  if (!decoder_.HasPending()) return;
  // The start of an awaited answer may come apart from its end over a slow link.
  const auto bound = decoder_.PendingMayBeCursorReport() ? kCursorReportBound : kEscapeBound;
  if (std::chrono::steady_clock::now() - lastInput_ < bound) return;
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
  if (outputFd_ >= 0 && frame_.overlay()) {
    WriteAll(outputFd_, leaveOverlayAtOnce_.data(), leaveOverlayAtOnce_.size());
  }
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
