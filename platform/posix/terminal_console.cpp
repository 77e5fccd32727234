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

// Takes a SIGHUP that is waiting (blocked) for the process; true when there was one.
bool TakePendingHangup() {
  sigset_t hangup;
  sigemptyset(&hangup);
  sigaddset(&hangup, SIGHUP);
  const timespec now{0, 0};
  return sigtimedwait(&hangup, nullptr, &now) == SIGHUP;
}

}  // namespace

TerminalConsole::TerminalConsole() : inputMode_(kCookedMode) {
  cells_.assign(static_cast<std::size_t>(Columns()) * static_cast<std::size_t>(Rows()), Cell{});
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
  sigset_t hangup;
  sigemptyset(&hangup);
  sigaddset(&hangup, SIGHUP);
  if (breakFlag != nullptr && !hangupBlocked_) {
    // SIGHUP (the terminal closing) is held back and taken at the next input reading, where
    // it sets the break flag, as the closing of a console window does.
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &hangup, &previous);
    hangupWasBlocked_ = sigismember(&previous, SIGHUP) == 1;
    hangupBlocked_ = true;
  } else if (breakFlag == nullptr && hangupBlocked_) {
    if (!hangupWasBlocked_) {
      TakePendingHangup();  // already acted on as a break, or too late to matter
      pthread_sigmask(SIG_UNBLOCK, &hangup, nullptr);
    }
    hangupBlocked_ = false;
  }
}

bool TerminalConsole::OpenOutput() {
  if (outputFd_ >= 0) return true;
  outputFd_ = OpenTerminal(0);
  if (outputFd_ < 0) return false;
  winsize size{};
  if (ioctl(outputFd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    terminalSize_ = Coord{static_cast<std::int16_t>(std::min<int>(size.ws_col, kMaxBufferSide)),
                          static_cast<std::int16_t>(std::min<int>(size.ws_row, kMaxBufferSide))};
  }
  bufferSize_ = terminalSize_;
  window_ = Rect{0, 0, static_cast<std::int16_t>(Columns() - 1), static_cast<std::int16_t>(Rows() - 1)};
  cells_.assign(static_cast<std::size_t>(Columns()) * static_cast<std::size_t>(Rows()), Cell{});
  cursor_ = Coord{};
  attributesInForce_ = -1;
  // What the terminal showed before cannot be read back: its screen is made blank (the old
  // contents go to the scroll-back), so that it shows what the device holds.
  WriteTerminal(EncodeClearScreen(Rows()));
  return true;
}

bool TerminalConsole::OpenInput() {
  if (inputFd_ >= 0) return true;
  inputFd_ = OpenTerminal(O_NONBLOCK);
  if (inputFd_ < 0) return false;
  termios mode{};
  if (tcgetattr(inputFd_, &mode) == 0) savedTerminalMode_ = mode;
  return true;
}

void TerminalConsole::CloseOutput() {
  if (outputFd_ < 0) return;
  WriteTerminal(EncodeRestore());
  mouseReporting_ = false;
  RestoreTerminalMode();
  close(outputFd_);
  outputFd_ = -1;
}

Cell& TerminalConsole::CellAt(int column, int row) {
  return cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(Columns()) + static_cast<std::size_t>(column)];
}

bool TerminalConsole::WindowCoversBuffer() const {
  return window_.left == 0 && window_.top == 0 && window_.right == Columns() - 1 && window_.bottom == Rows() - 1;
}

bool TerminalConsole::GetScreenBufferInfo(ScreenBufferInfo& info) {
  if (outputFd_ < 0) return false;
  info.size = bufferSize_;
  info.cursor = cursor_;
  info.attributes = 0x07;
  info.window = window_;
  info.maximumWindowSize = Coord{std::min(terminalSize_.column, bufferSize_.column),
                                 std::min(terminalSize_.row, bufferSize_.row)};
  return true;
}

bool TerminalConsole::SetWindow(const Rect& window) {
  if (outputFd_ < 0) return false;
  const bool inside = window.left >= 0 && window.top >= 0 && window.left <= window.right &&
                      window.top <= window.bottom && window.right < Columns() && window.bottom < Rows();
  if (!inside) return false;
  if (window.right - window.left + 1 > terminalSize_.column || window.bottom - window.top + 1 > terminalSize_.row) {
    return false;
  }
  if (window == window_) return true;
  window_ = window;
  return Draw(window_);
}

bool TerminalConsole::SetScreenBufferSize(Coord size) {
  if (outputFd_ < 0) return false;
  if (size.column <= 0 || size.row <= 0) return false;
  if (static_cast<long>(size.column) * size.row > kMaxBufferCells) return false;
  if (window_.right >= size.column || window_.bottom >= size.row) return false;
  if (size == bufferSize_) return true;
  std::vector<Cell> resized(static_cast<std::size_t>(size.column) * static_cast<std::size_t>(size.row), Cell{});
  for (int row = 0; row < std::min<int>(size.row, Rows()); ++row) {
    for (int column = 0; column < std::min<int>(size.column, Columns()); ++column) {
      resized[static_cast<std::size_t>(row) * static_cast<std::size_t>(size.column) + static_cast<std::size_t>(column)] =
          CellAt(column, row);
    }
  }
  cells_ = std::move(resized);
  bufferSize_ = size;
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
            static_cast<std::size_t>(column - region.left)] = CellAt(column, row);
    }
  }
  return true;
}

bool TerminalConsole::WriteCells(const Rect& region, std::span<const Cell> cells) {
  if (outputFd_ < 0 || region.left > region.right || region.top > region.bottom) return false;
  const int width = region.right - region.left + 1;
  const int height = region.bottom - region.top + 1;
  if (cells.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) return false;
  const Rect clipped{std::max<std::int16_t>(region.left, 0), std::max<std::int16_t>(region.top, 0),
                     std::min<std::int16_t>(region.right, static_cast<std::int16_t>(Columns() - 1)),
                     std::min<std::int16_t>(region.bottom, static_cast<std::int16_t>(Rows() - 1))};
  if (clipped.left > clipped.right || clipped.top > clipped.bottom) return true;
  for (int row = clipped.top; row <= clipped.bottom; ++row) {
    for (int column = clipped.left; column <= clipped.right; ++column) {
      CellAt(column, row) = cells[static_cast<std::size_t>(row - region.top) * static_cast<std::size_t>(width) +
                                  static_cast<std::size_t>(column - region.left)];
    }
  }
  return Draw(clipped);
}

std::string TerminalConsole::CursorSequence() const {
  const bool inWindow = cursor_.column >= window_.left && cursor_.column <= window_.right &&
                        cursor_.row >= window_.top && cursor_.row <= window_.bottom;
  if (!cursorVisible_ || !inWindow) return {};
  return EncodeCursorPosition(Coord{static_cast<std::int16_t>(cursor_.column - window_.left),
                                    static_cast<std::int16_t>(cursor_.row - window_.top)});
}

bool TerminalConsole::Draw(const Rect& region) {
  const int left = std::max(region.left, window_.left);
  const int right = std::min(region.right, window_.right);
  const int top = std::max(region.top, window_.top);
  const int bottom = std::min(region.bottom, window_.bottom);
  std::string out;
  for (int row = top; left <= right && row <= bottom; ++row) {
    const auto first = cells_.begin() + static_cast<std::ptrdiff_t>(row) * Columns() + left;
    EncodeRun(Coord{static_cast<std::int16_t>(left - window_.left), static_cast<std::int16_t>(row - window_.top)},
              std::span<const Cell>(&*first, static_cast<std::size_t>(right - left + 1)), attributesInForce_, out);
  }
  out += CursorSequence();
  return WriteTerminal(out);
}

bool TerminalConsole::SetCursorInfo(bool visible, int size) {
  if (outputFd_ < 0 || size < 1 || size > 100) return false;
  cursorVisible_ = visible;
  cursorSize_ = size;
  return WriteTerminal(EncodeCursorVisibility(visible) + CursorSequence());
}

bool TerminalConsole::SetCursorPosition(Coord position) {
  if (outputFd_ < 0) return false;
  if (position.column < 0 || position.row < 0 || position.column >= Columns() || position.row >= Rows()) return false;
  cursor_ = position;
  return WriteTerminal(CursorSequence());
}

bool TerminalConsole::ScrollUp(int rows, std::uint16_t attributes) {
  if (outputFd_ < 0 || rows <= 0 || !WindowCoversBuffer()) return false;
  rows = std::min(rows, Rows());
  const auto shift = static_cast<std::ptrdiff_t>(rows) * Columns();
  std::move(cells_.begin() + shift, cells_.end(), cells_.begin());
  std::fill(cells_.end() - shift, cells_.end(), Cell{u' ', attributes});
  // The terminal scrolls itself; only the rows that came in are drawn.
  const bool scrolled = WriteTerminal(EncodeScrollUp(rows, Rows()));
  const Rect incoming{0, static_cast<std::int16_t>(Rows() - rows), static_cast<std::int16_t>(Columns() - 1),
                      static_cast<std::int16_t>(Rows() - 1)};
  return Draw(incoming) && scrolled;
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
  if (raw && savedTerminalMode_) {
    termios mode = *savedTerminalMode_;
    mode.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    mode.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    mode.c_cflag |= CS8;
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    if (tcsetattr(inputFd_, TCSANOW, &mode) == 0) rawMode_ = true;
  } else if (!raw) {
    RestoreTerminalMode();
  }
  const bool mouse = rawMode_ && (inputMode_ & kMouseInput) != 0;
  if (mouse != mouseReporting_) {
    mouseReporting_ = mouse;
    WriteTerminal(EncodeMouseReporting(mouse));
  }
}

void TerminalConsole::RestoreTerminalMode() {
  if (!rawMode_ || inputFd_ < 0 || !savedTerminalMode_) return;
  if (mouseReporting_) {
    WriteTerminal(EncodeMouseReporting(false));
    mouseReporting_ = false;
  }
  tcsetattr(inputFd_, TCSANOW, &*savedTerminalMode_);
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

void TerminalConsole::TakeInput() {
  if (hangupBlocked_ && TakePendingHangup()) Hangup();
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
    DecodedInput decoded;
    decoder_.Feed(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(got)), decoded);
    if (decoded.breakPressed) SignalBreak();
    queue_.insert(queue_.end(), decoded.records.begin(), decoded.records.end());
    lastInput_ = std::chrono::steady_clock::now();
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
  return WriteAll(STDERR_FILENO, bytes.data(), bytes.size());
}

bool TerminalConsole::WriteTerminal(const std::string& text) {
  if (text.empty()) return true;
  const int fd = outputFd_ >= 0 ? outputFd_ : inputFd_;
  if (fd < 0) return false;
  return WriteAll(fd, text.data(), text.size());
}

void TerminalConsole::Beep(int /*frequency*/, int /*milliseconds*/) { WriteTerminal("\a"); }

void TerminalConsole::Sleep(int milliseconds) {
  if (milliseconds <= 0) return;
  timespec remaining{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

std::unique_ptr<ConsoleDevice> MakeNativeConsole() { return std::make_unique<TerminalConsole>(); }

}  // namespace quorvel::platform
