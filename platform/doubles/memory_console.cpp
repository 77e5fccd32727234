/*
 * An in-memory console device for tests. Cells live in one vector of rows times columns, and Index
 * reads the rows as a ring that starts at firstRow_, so ScrollUp only moves the ring and blanks
 * the new bottom row. Device calls append to calls and to per-call records such as writes,
 * cursorMoves, scrolls and beeps, which tests inspect and ClearCalls empties. Input is a queue
 * that the Push methods fill and ReadInputRecords drains, oldest first.
 */
#include "platform/doubles/memory_console.h"

#include <algorithm>

namespace quorvel::platform {

namespace {
// The same attribute that GetScreenBufferInfo reports.
constexpr Cell kBlank{u' ', 0x07};
// EndAtOnce stops appending once standardErrorBytes reaches this reserved capacity, so it never
// grows the string.
constexpr std::size_t kStandardErrorRoom = std::size_t{1} << 16;
// Narrows without a check, so sizes and positions must fit in 16 bits.
std::int16_t I16(int v) { return static_cast<std::int16_t>(v); }
}  // namespace

MemoryConsole::MemoryConsole(int rows, int columns, int windowRows, int windowColumns)
    : size_{I16(columns), I16(rows)},
      cells_(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns), kBlank) {
  // A windowColumns of 0 or less gives the full width: MemoryConsole(300, 80, 25) makes the window
  // {0,0,79,24} and the maximum window 80x25.
  const int width = windowColumns > 0 ? windowColumns : columns;
  window_ = {0, 0, I16(width - 1), I16(windowRows - 1)};
  maximumWindow_ = {I16(width), I16(windowRows)};
  standardErrorBytes.reserve(kStandardErrorRoom);
}

std::size_t MemoryConsole::Index(int row, int column) const {
  // A logical row is shifted by the ring start: with 25 rows and firstRow_ 3, row 23 is stored row
  // 1. There is no bounds check, so callers test Inside first.
  const int stored = (firstRow_ + row) % size_.row;
  return static_cast<std::size_t>(stored) * static_cast<std::size_t>(size_.column) +
         static_cast<std::size_t>(column);
}

const Cell& MemoryConsole::cell(int row, int column) const {
  // A read outside the buffer yields this default cell instead of failing.
  static const Cell outside{};
  return Inside(row, column) ? cells_[Index(row, column)] : outside;
}

void MemoryConsole::SetCell(int row, int column, Cell c) {
  // A write outside the buffer is dropped without a report.
  if (Inside(row, column)) cells_[Index(row, column)] = c;
}

std::u16string MemoryConsole::RowText(int row, int column, int count) const {
  std::u16string text;
  // A negative count means up to the end of the row, and the end is clamped to the width: column 5
  // with count 10 gives columns 5 to 14.
  const int end = count < 0 ? size_.column : std::min<int>(size_.column, column + count);
  for (int c = column; c < end; ++c) text.push_back(cell(row, c).character);
  return text;
}

void MemoryConsole::ResizeBuffer(int rows, int columns) {
  std::vector<Cell> resized(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns),
                            kBlank);
  // Copying by logical row through cell() undoes the ring order, so firstRow_ can reset to 0.
  // Cells beyond the new size are lost, and the cursor and window are left as they were.
  for (int r = 0; r < std::min<int>(rows, size_.row); ++r) {
    for (int c = 0; c < std::min<int>(columns, size_.column); ++c) {
      resized[static_cast<std::size_t>(r) * static_cast<std::size_t>(columns) +
              static_cast<std::size_t>(c)] = cell(r, c);
    }
  }
  cells_ = std::move(resized);
  firstRow_ = 0;
  size_ = {I16(columns), I16(rows)};
}

// Only records the size. BufferOutOfStep reports true until FollowWindow applies it.
void MemoryConsole::ResizeFollowedWindow(int rows, int columns) { followedSize_ = Coord{I16(columns), I16(rows)}; }

bool MemoryConsole::FollowWindow() {
  // Recorded even when nothing is pending.
  calls.push_back(Call::FollowWindow);
  if (!followedSize_) return false;
  ResizeBuffer(followedSize_->row, followedSize_->column);
  followedSize_.reset();
  window_ = Rect{0, 0, I16(size_.column - 1), I16(size_.row - 1)};
  maximumWindow_ = size_;
  // The cursor is clamped into the new buffer: row 30, column 90 becomes row 24, column 79 in a
  // 25x80 buffer.
  cursor_ = Coord{std::min(cursor_.column, I16(size_.column - 1)), std::min(cursor_.row, I16(size_.row - 1))};
  return true;
}

void MemoryConsole::BeginOverlay() {
  calls.push_back(Call::BeginOverlay);
  // Only a flag read through overlay(); the cells are not touched.
  overlay_ = true;
}

void MemoryConsole::EndOverlay() {
  calls.push_back(Call::EndOverlay);
  overlay_ = false;
}

void MemoryConsole::PushKeyDown(std::uint16_t virtualKey, char16_t character,
                                std::uint32_t controlState, std::uint16_t repeat) {
  InputRecord record;
  record.type = InputRecord::Type::Key;
  record.key = {true, repeat, virtualKey, 0, character, controlState};
  input_.push_back(record);
}

void MemoryConsole::PushKeyUp(std::uint16_t virtualKey, char16_t character,
                              std::uint32_t controlState) {
  InputRecord record;
  record.type = InputRecord::Type::Key;
  // A release always carries a repeat count of 1.
  record.key = {false, 1, virtualKey, 0, character, controlState};
  input_.push_back(record);
}

void MemoryConsole::PushKey(std::uint16_t virtualKey, char16_t character,
                            std::uint32_t controlState) {
  PushKeyDown(virtualKey, character, controlState);
  PushKeyUp(virtualKey, character, controlState);
}

void MemoryConsole::PushCharacter(char16_t character) {
  std::uint16_t vk = 0;
  std::uint32_t state = 0;
  // Lowercase letters take the capital's virtual key ('a' gives 0x41), and capitals add Shift. Any
  // other character than a letter, digit or space gets virtual key 0.
  if (character >= u'a' && character <= u'z') {
    vk = static_cast<std::uint16_t>(character - 0x20);
  } else if (character >= u'A' && character <= u'Z') {
    vk = character;
    state = control_key::kShift;
  } else if ((character >= u'0' && character <= u'9') || character == u' ') {
    vk = character;
  }
  PushKey(vk, character, state);
}

void MemoryConsole::PushAltC() { PushKey('C', u'c', control_key::kLeftAlt); }

void MemoryConsole::PressCtrlBreak() {
  // Queues no input. It does nothing once EndAtOnce has removed the flag.
  if (breakFlag_ != nullptr) breakFlag_->store(true);
}

void MemoryConsole::PushMouse(int row, int column, std::uint32_t buttons, std::uint32_t flags) {
  InputRecord record;
  record.type = InputRecord::Type::Mouse;
  record.mouse.position = {I16(column), I16(row)};
  record.mouse.buttonState = buttons;
  record.mouse.eventFlags = flags;
  input_.push_back(record);
}

void MemoryConsole::PushClick(int row, int column, std::uint32_t button) {
  PushMouse(row, column, button, 0);
  // The release has no buttons and sits at the same place.
  PushMouse(row, column, 0, 0);
}

int MemoryConsole::calledCount(Call call) const {
  return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

// Leaves the input queue, standardErrorBytes and onSleep as they are.
void MemoryConsole::ClearCalls() {
  calls.clear();
  writes.clear();
  cursorMoves.clear();
  cursorInfo.clear();
  scrolls.clear();
  beeps.clear();
  sleeps = 0;
}

bool MemoryConsole::GetScreenBufferInfo(ScreenBufferInfo& info) {
  // On failure info is left untouched.
  if (!bufferInfoWorks) return false;
  info.size = size_;
  info.cursor = cursor_;
  info.attributes = 0x07;
  info.window = window_;
  info.maximumWindowSize = maximumWindow_;
  return true;
}

bool MemoryConsole::SetWindow(const Rect& window) {
  // Recorded even when refused.
  calls.push_back(Call::SetWindow);
  const int width = window.right - window.left + 1;
  const int height = window.bottom - window.top + 1;
  // With a 300x80 buffer and an 80x25 maximum, {0,275,79,299} is accepted and {0,275,79,300} is
  // refused.
  if (window.left < 0 || window.top < 0 || window.right >= size_.column ||
      window.bottom >= size_.row || width <= 0 || height <= 0 || width > maximumWindow_.column ||
      height > maximumWindow_.row) {
    return false;
  }
  window_ = window;
  return true;
}

bool MemoryConsole::SetScreenBufferSize(Coord size) {
  calls.push_back(Call::SetScreenBufferSize);
  if (size.row <= 0 || size.column <= 0) return false;
  // An unchanged size keeps the cells and the ring start.
  if (size != size_) ResizeBuffer(size.row, size.column);
  return true;
}

bool MemoryConsole::ReadCells(const Rect& region, std::vector<Cell>& out) {
  calls.push_back(Call::ReadCells);
  out.clear();
  // Bounds are inclusive. Cells outside the buffer come back as default cells, and an inverted
  // region gives an empty result.
  for (int r = region.top; r <= region.bottom; ++r) {
    for (int c = region.left; c <= region.right; ++c) out.push_back(cell(r, c));
  }
  return true;
}

bool MemoryConsole::WriteCells(const Rect& region, std::span<const Cell> in) {
  calls.push_back(Call::WriteCells);
  // Logged before validation, so refused writes also appear in writes.
  writes.push_back(region);
  const int width = region.right - region.left + 1;
  const int height = region.bottom - region.top + 1;
  if (width <= 0 || height <= 0 ||
      in.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    return false;
  }
  std::size_t i = 0;
  for (int r = region.top; r <= region.bottom; ++r) {
    for (int c = region.left; c <= region.right; ++c) SetCell(r, c, in[i++]);
  }
  return true;
}

// The cursor size is ignored.
bool MemoryConsole::SetCursorInfo(bool visible, int) {
  calls.push_back(Call::SetCursorInfo);
  cursorInfo.push_back(visible);
  cursorVisible_ = visible;
  return true;
}

bool MemoryConsole::SetCursorPosition(Coord position) {
  calls.push_back(Call::SetCursorPosition);
  // Logged before the bounds check, so refused moves also appear.
  cursorMoves.push_back(position);
  if (!Inside(position.row, position.column)) return false;
  cursor_ = position;
  return true;
}

bool MemoryConsole::ScrollUp(int count, std::uint16_t attributes) {
  // Returns before recording, so calls and scrolls show only scrolls the device performed.
  if (!nativeScroll) return false;
  calls.push_back(Call::ScrollUp);
  scrolls.push_back(count);
  count = std::clamp<int>(count, 0, size_.row);
  for (int i = 0; i < count; ++i) {
    // Each step makes the old top row the bottom row and blanks it: with 25 rows and firstRow_ 24,
    // the ring start becomes 0 and stored row 24 is cleared. The cursor is not moved.
    firstRow_ = (firstRow_ + 1) % size_.row;
    const auto lastRow = cells_.begin() + static_cast<std::ptrdiff_t>(Index(size_.row - 1, 0));
    std::fill(lastRow, lastRow + size_.column, Cell{u' ', attributes});
  }
  return true;
}

bool MemoryConsole::GetInputMode(std::uint32_t& mode) {
  mode = inputMode;
  return true;
}

bool MemoryConsole::GetOutputMode(std::uint32_t& mode) {
  mode = outputMode;
  return true;
}

bool MemoryConsole::SetInputMode(std::uint32_t mode) {
  inputMode = mode;
  return true;
}

bool MemoryConsole::CountInputRecords(std::uint32_t& count) {
  count = static_cast<std::uint32_t>(input_.size());
  return true;
}

bool MemoryConsole::ReadInputRecords(std::span<InputRecord> out, std::uint32_t& read) {
  read = 0;
  // Never waits: an empty queue gives read = 0 and still reports success.
  while (read < out.size() && !input_.empty()) {
    out[read++] = input_.front();
    input_.pop_front();
  }
  return true;
}

bool MemoryConsole::WriteStandardError(std::span<const std::uint8_t> bytes) {
  calls.push_back(Call::WriteStandardError);
  // Unlike EndAtOnce, this appends without a capacity limit.
  for (std::uint8_t b : bytes) standardErrorBytes.push_back(static_cast<char>(b));
  return true;
}

void MemoryConsole::EndAtOnce(std::string_view text, bool onScreen) {
  endedAtOnce = true;
  // Cleared first, so a later PressCtrlBreak does nothing and handlerInstalled() is false. The
  // call is not added to calls.
  breakFlag_ = nullptr;
  for (const char b : text) {
    if (!onScreen) {
      if (standardErrorBytes.size() < standardErrorBytes.capacity()) standardErrorBytes.push_back(b);
      continue;
    }
    if (b == '\r' || b == '\n') {
      cursor_.column = 0;
      // LF moves down only while a row remains below, and there is no scrolling. CR only returns
      // to column 0.
      if (b == '\n' && cursor_.row + 1 < size_.row) ++cursor_.row;
      continue;
    }
    // Each byte becomes the code unit of the same value. At the last column, further bytes
    // overwrite the same cell.
    SetCell(cursor_.row, cursor_.column, Cell{static_cast<char16_t>(static_cast<unsigned char>(b)), 0x07});
    if (cursor_.column + 1 < size_.column) ++cursor_.column;
  }
}

void MemoryConsole::Beep(int frequency, int milliseconds) {
  calls.push_back(Call::Beep);
  beeps.emplace_back(frequency, milliseconds);
}

void MemoryConsole::Sleep(int) {
  calls.push_back(Call::Sleep);
  ++sleeps;
  // The duration is ignored, and the hook gets the running count, for example 3 on the third sleep
  // since ClearCalls.
  if (onSleep) onSleep(sleeps);
}

}  // namespace quorvel::platform
