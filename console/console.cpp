/*
 * Keeps the program's own copy of the console (screen_) and shows it on the console device through
 * the updater; reads keys into a ring buffer. PrepareConsole must run before anything is drawn or
 * written: it opens the device, saves its state and builds screen_ from the buffer. ReleaseConsole
 * and EndAtOnce end that use. The flags prepared_, outputOpen_ and handlerInstalled_ record which
 * steps were done, so that a release undoes only those. Keys pass from KeyReader through CheckOnce
 * into KeyBuffer, where the key waits take them. The cell operations at the end are the ones
 * RunMessageBox draws with.
 */
#include "console/console.h"

#include <algorithm>

#include "console/colour.h"
#include "console/message_box.h"
#include "console/teletype.h"
#include "console/value_text.h"
#include "values/code_page_437.h"

namespace quorvel::console {

namespace {

constexpr int kUnrecoverableNoConsole = 10001;
constexpr unsigned kAllKinds = static_cast<unsigned>(EventMask::All);

int TypeaheadSlots(long setting) {
  // Example: a setting of 0 gives 1 slot and one of 10000 gives 4096.
  return static_cast<int>(std::clamp<long>(setting, 1, 4096));
}

// Copies each char as an unsigned byte for the standard-error write.
std::vector<std::uint8_t> BytesOf(std::string_view text) {
  std::vector<std::uint8_t> bytes(text.size());
  std::transform(text.begin(), text.end(), bytes.begin(),
                 [](char c) { return static_cast<std::uint8_t>(c); });
  return bytes;
}

}  // namespace

Console::Console(platform::ConsoleDevice& device, const Settings& settings,
                 const ProcessState& state, ConsoleEvents& events)
    : device_(device),
      settings_(settings),
      state_(state),
      events_(events),
      updater_(device),
      reader_(device, breakFlag_),
      buffer_(TypeaheadSlots(settings.typeaheadSize)) {}

void Console::PrepareConsole() {
  device_.AllocateConsole();  // a process that has a console keeps it
  if (!device_.StandardInputValid()) {
    events_.Unrecoverable(kUnrecoverableNoConsole, "Can't allocate console");
  }
  // Each flag is set just after its step succeeds, so ReleaseConsole undoes only what was done.
  device_.SetControlHandler(&breakFlag_);
  handlerInstalled_ = true;
  if (!device_.OpenOutput()) {
    events_.Unrecoverable(kUnrecoverableNoConsole, "Can't allocate console (output)");
  }
  outputOpen_ = true;
  if (!device_.OpenInput()) {
    events_.Unrecoverable(kUnrecoverableNoConsole, "Can't allocate console (input)");
  }
  // saved_ keeps the starting buffer size and window, which ReleaseConsole puts back.
  if (!device_.GetScreenBufferInfo(saved_)) {
    events_.Unrecoverable(kUnrecoverableNoConsole, "Can't allocate console (output)");
  }

  // The window to the top of the buffer; a refusal leaves it where it was.
  const platform::Rect top{0, 0,
                           std::min(saved_.window.right, static_cast<std::int16_t>(saved_.size.column - 1)),
                           std::min(saved_.window.bottom, static_cast<std::int16_t>(saved_.size.row - 1))};
  device_.SetWindow(top);
  device_.SetScreenBufferSize(saved_.size);

  // Built after the window moved, so the cells read are those the window now shows.
  if (!BuildScreen()) {
    events_.Unrecoverable(kUnrecoverableNoConsole, "Can't allocate console (output)");
  }

  // Both modes are saved, but only the input mode is changed here.
  device_.GetInputMode(savedInputMode_);
  device_.GetOutputMode(savedOutputMode_);
  device_.SetInputMode(kInputMode);

  // When standard error is a character device, error text goes through screen_ rather than past
  // it.
  errorOnScreen_ = device_.StandardErrorKind() == platform::HandleKind::Character;
  standardColour_ = StandardColour(settings_.colour);
  screen_.SetCursorStyle(CursorStyle::Normal);
  prepared_ = true;
  // All cells are marked changed, so this first update writes the whole screen.
  Update();
}

bool Console::BuildScreen() {
  platform::ScreenBufferInfo info;
  if (!device_.GetScreenBufferInfo(info)) return false;
  // The screen takes the buffer's full size, but only the window's cells are read; the rest stays
  // blank.
  screen_ = Screen(info.size.row, info.size.column);
  ReadWindowCells(info);
  screen_.SetCursor(info.cursor.row, info.cursor.column);
  updater_.KnowConsoleCursor(info.cursor.row, info.cursor.column);
  // Every cell outside the window is blank here: the first update blanks it on the console.
  screen_.MarkAllChanged();
  return true;
}

void Console::ReadWindowCells(const platform::ScreenBufferInfo& info) {
  platform::Rect window = info.window;
  // The window is clipped to the screen. Example: columns 0..119 on an 80-column screen give
  // 0..79. An empty overlap leaves the cells as they were.
  window.left = std::max<std::int16_t>(window.left, 0);
  window.top = std::max<std::int16_t>(window.top, 0);
  window.right = std::min<std::int16_t>(window.right, static_cast<std::int16_t>(screen_.columns() - 1));
  window.bottom = std::min<std::int16_t>(window.bottom, static_cast<std::int16_t>(screen_.rows() - 1));
  if (window.right < window.left || window.bottom < window.top) return;

  std::vector<platform::Cell> cells;
  if (!device_.ReadCells(window, cells)) return;
  const int width = window.right - window.left + 1;
  const int height = window.bottom - window.top + 1;
  // The index below assumes width times height cells in row order (80 by 25 is 2000). A read of
  // any other count is ignored.
  if (cells.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) return;
  std::size_t i = 0;
  for (int r = window.top; r <= window.bottom; ++r) {
    for (int c = window.left; c <= window.right; ++c, ++i) {
      // Only the low byte of the attributes is kept, since a screen colour is one byte.
      screen_.Take(r, c, {cells[i].character, static_cast<std::uint8_t>(cells[i].attributes & 0xFF)});
    }
  }
}

void Console::TakeScreenFromConsole() {
  platform::ScreenBufferInfo info;
  if (!device_.GetScreenBufferInfo(info)) {
    updater_.Disconnect();  // the screen keeps its cells; the console is no longer written
    return;
  }
  screen_.Resize(info.size.row, info.size.column);
  ReadWindowCells(info);
  screen_.SetCursor(info.cursor.row, info.cursor.column);
  updater_.KnowConsoleCursor(info.cursor.row, info.cursor.column);
}

// Each part is guarded by its flag, so a second call, or a call after a failed preparation, does
// no more than is left to undo.
void Console::ReleaseConsole() {
  if (prepared_) {
    // The screen is pushed first, so its last changes reach the console before the buffer is
    // resized.
    Update();
    device_.SetScreenBufferSize(saved_.size);
    // The saved window's extent is put back at the top-left. Example: columns 10..89 become 0..79.
    const auto width = static_cast<std::int16_t>(saved_.window.right - saved_.window.left);
    const auto height = static_cast<std::int16_t>(saved_.window.bottom - saved_.window.top);
    device_.SetWindow({0, 0, width, height});
    prepared_ = false;
  }
  if (outputOpen_) {
    device_.CloseOutput();
    outputOpen_ = false;
  }
  if (handlerInstalled_) {
    device_.SetControlHandler(nullptr);
    handlerInstalled_ = false;
  }
}

// The flags are cleared without undoing anything, so a later ReleaseConsole does nothing.
void Console::EndAtOnce(std::string_view errorOutput) {
  // The device writes the text where its cursor stands: ours, since every update ends there.
  device_.EndAtOnce(errorOutput, prepared_ && errorOnScreen_);
  prepared_ = false;
  outputOpen_ = false;
  handlerInstalled_ = false;
}

void Console::WriteAtCursor(std::string_view bytes) {
  if (!prepared_) return;
  // WriteTeletype gets two callbacks: one pushes the screen to the console, the other sounds the
  // bell.
  const TeletypeOutput output{
      [this] { Update(); },
      [this] { device_.Beep(kBellFrequency, kBellMilliseconds); },
  };
  WriteTeletype(screen_, bytes, standardColour_, output);
}

void Console::PrintConsoleLine(const Value& value) {
  if (!settings_.consoleOutput) return;
  // The line break comes first, so each value starts on a fresh line below what was shown.
  WriteAtCursor("\r\n");
  WriteAtCursor(ValueAsText(value, settings_));
}

void Console::WriteErrorOutput(std::string_view text) {
  if (text.empty()) return;
  if (!prepared_) {
    // No console (it could not be prepared, or is released): standard error is all there is.
    device_.WriteStandardError(BytesOf(text));
    return;
  }
  if (errorOnScreen_) {
    WriteAtCursor(text);
    return;
  }
  // The screen is pushed before the text is written past it. The console is then read back,
  // because the write moved its cursor and cells outside screen_.
  Update();
  device_.WriteStandardError(BytesOf(text));  // a failed write is ignored
  TakeScreenFromConsole();
}

void Console::CheckOnce() {
  const std::optional<Key> key = reader_.ReadOne(kAllKinds);
  if (!key) return;
  // Cancel keys are taken by the event and never buffered.
  if (settings_.cancelKeys && (key->kind == Key::Kind::CtrlBreak || key->isAltC())) {
    events_.Cancel();
    return;
  }
  buffer_.Put(*key);
}

void Console::CheckKeyboard() {
  // With typeahead set to 0 there is no keyboard check between steps; keys are read only by the
  // waits.
  if (settings_.typeaheadSize == 0) return;
  CheckOnce();
}

std::optional<Key> Console::WaitForKey(unsigned mask) { return Wait(mask, false).key; }

Console::BoxWait Console::WaitForKeyOrWindowChange(unsigned mask) { return Wait(mask, true); }

// Each pass reads at most one key, then takes the oldest buffered one. A key the mask refuses is
// dropped, not kept. The wait ends empty once a quit is requested and sleeps 20 ms between passes.
Console::BoxWait Console::Wait(unsigned mask, bool endOnWindowChange) {
  for (;;) {
    CheckOnce();
    if (const std::optional<Key> key = buffer_.Take()) {
      if (MaskAccepts(mask, *key)) return {key, false};
    }
    if (state_.quitRequested()) return {};
    if (endOnWindowChange && device_.BufferOutOfStep()) return {std::nullopt, true};
    device_.Sleep(kWaitSleepMilliseconds);
  }
}

bool Console::FollowWindow() {
  // Returns false without touching anything when the console is not prepared, while any hold is
  // on, or while the buffer and window agree.
  if (!prepared_ || updater_.holds() != 0 || !device_.BufferOutOfStep()) return false;
  // Pending changes go to the console before it is resized, because its cells are read back
  // afterwards.
  Update();
  if (!device_.FollowWindow()) return false;
  TakeScreenFromConsole();
  return true;
}

void Console::PutCharacters(int row, int column, std::u16string_view characters,
                            std::uint8_t colour) {
  for (std::size_t i = 0; i < characters.size(); ++i) {
    const int c = column + static_cast<int>(i);
    // The loop stops at the first column past the right edge.
    if (c >= screen_.columns()) break;
    screen_.Put(row, c, {characters[i], colour});
  }
}

// Both bounds are inclusive. Example: columns 2..4 fill three cells per row.
void Console::FillRect(const CellRect& rect, char16_t character, std::uint8_t colour) {
  for (int r = rect.top; r <= rect.bottom; ++r) {
    for (int c = rect.left; c <= rect.right; ++c) screen_.Put(r, c, {character, colour});
  }
}

void Console::DrawFrame(const CellRect& rect, std::uint8_t colour) {
  // The sides are drawn first and the corners last. In a rectangle one column wide, the horizontal
  // runs are empty and the corners land on the same cells.
  if (rect.empty()) return;
  for (int c = rect.left + 1; c < rect.right; ++c) {
    screen_.Put(rect.top, c, {u'\u2500', colour});
    screen_.Put(rect.bottom, c, {u'\u2500', colour});
  }
  for (int r = rect.top + 1; r < rect.bottom; ++r) {
    screen_.Put(r, rect.left, {u'\u2502', colour});
    screen_.Put(r, rect.right, {u'\u2502', colour});
  }
  screen_.Put(rect.top, rect.left, {u'\u250C', colour});
  screen_.Put(rect.top, rect.right, {u'\u2510', colour});
  screen_.Put(rect.bottom, rect.right, {u'\u2518', colour});
  screen_.Put(rect.bottom, rect.left, {u'\u2514', colour});
}

SavedCells Console::SaveRect(const CellRect& rect) const {
  SavedCells saved;
  saved.rect = rect;
  for (int r = rect.top; r <= rect.bottom; ++r) {
    for (int c = rect.left; c <= rect.right; ++c) {
      // A cell outside the screen is saved as a blank, so the bytes stay aligned with the
      // rectangle for RestoreRect.
      if (!screen_.contains(r, c)) {
        saved.bytes.push_back(' ');
        saved.colours.push_back(kBlankColour);
        continue;
      }
      const ScreenCell& cell = screen_.at(r, c);
      std::uint8_t byte = '?';
      // A character with no code page 437 byte keeps its low byte when below 0x100, otherwise it
      // becomes '?'. Restoring therefore may not give back the same character.
      if (const auto cp = UnicodeToCp437(cell.character)) {
        byte = *cp;
      } else if (cell.character < 0x100) {
        byte = static_cast<std::uint8_t>(cell.character);
      }
      saved.bytes.push_back(byte);
      saved.colours.push_back(cell.colour);
    }
  }
  return saved;
}

void Console::RestoreRect(const SavedCells& saved) {
  std::size_t i = 0;
  for (int r = saved.rect.top; r <= saved.rect.bottom; ++r) {
    // The i bound stops the restore when fewer bytes were saved than the rectangle holds.
    for (int c = saved.rect.left; c <= saved.rect.right && i < saved.bytes.size(); ++c, ++i) {
      screen_.Put(r, c, {Cp437ToUnicode(saved.bytes[i]), saved.colours[i]});
    }
  }
}

int Console::ShowMessageBox(std::string_view message, const std::vector<std::string>& buttons) {
  return RunMessageBox(*this, message, buttons);
}

}  // namespace quorvel::console
