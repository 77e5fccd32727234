/*
 * Runs the whole program in-process and reads its message boxes off the in-memory console. Each
 * time the run sleeps waiting for a key, the console calls OnKeyWait. OnKeyWait looks for a box by
 * its frame, records it, runs whileBoxShown, and pushes the next scripted key. When no box is on
 * screen, it answers the final wait instead. The constructor stacks the fault layer over the
 * native file system and the lock watch over the fault layer, and the run is given the top of that
 * stack. The test system's end of process seals the files and then throws ProcessEnded, which Run
 * turns into the exit status.
 */
#include "tests/e2e/repair_process.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include "Source/repair_run.h"
#include "platform/native_platform.h"
#include "process/startup/run_process.h"
#include "tests/support/process_doubles.h"

namespace quorvel::e2e {
namespace {

using testing::ProcessEnded;
using testing::TestSystem;
using testing::WorkingDirectory;

// Attribute that every frame cell, message cell and unselected button cell of a box must carry;
// any other attribute there clears frameSound.
constexpr std::uint16_t kBoxColour = 0x4F;
// Attribute of the highlighted button; the characters drawn in it make up `selected`.
constexpr std::uint16_t kSelectedColour = 0x1F;
// Waits of the console that end a run gone astray (a box that keeps coming back).
constexpr int kMostKeyWaits = 200;



// The run's paths are relative to the working directory.

char Narrow(char16_t c) { return c < 0x80 ? static_cast<char>(c) : '?'; }

// Cuts blanks at both ends only, so an all-blank row gives "". For example, "  ab  " has first 2
// and last 3, giving substr(2, 2) = "ab".
std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Cells of a row from column `from` to `to` (inclusive) as text.
std::string RowText(const platform::MemoryConsole& device, int row, int from, int to) {
  std::string text;
  for (int column = from; column <= to; ++column) text += Narrow(device.cell(row, column).character);
  return text;
}

// Both character and attribute must match, so a line-drawing character in another colour is not
// taken as frame.
bool IsFrame(const platform::MemoryConsole& device, int row, int column, char16_t c) {
  const platform::Cell& cell = device.cell(row, column);
  return cell.character == c && cell.attributes == kBoxColour;
}

// Finds the right and bottom edges by walking the horizontal line from the corner and the vertical
// line down from it. Each walk stops on the first other cell, which must then be the corner.
std::optional<ShownBox> ReadBoxAt(const platform::MemoryConsole& device, int top, int left) {
  int right = left + 1;
  while (right < device.columns() && device.cell(top, right).character == u'\u2500') ++right;
  int bottom = top + 1;
  while (bottom < device.rows() && device.cell(bottom, left).character == u'\u2502') ++bottom;
  if (right >= device.columns() || bottom >= device.rows()) return std::nullopt;
  // A box needs at least one message row, the empty row and the button row between its top and
  // bottom frames, so edges fewer than 4 apart are not a box.
  if (bottom - top < 4 || right - left < 4) return std::nullopt;

  ShownBox box;
  // Clears the "Quit" default so that a box with no highlighted button reads as selected "".
  box.selected.clear();
  // Starts from the other three corners; every later check only ANDs into frameSound, so one wrong
  // cell leaves it false.
  box.frameSound = IsFrame(device, top, right, u'\u2510') && IsFrame(device, bottom, left, u'\u2514') &&
                   IsFrame(device, bottom, right, u'\u2518');
  for (int column = left + 1; column < right; ++column) {
    box.frameSound = box.frameSound && IsFrame(device, top, column, u'\u2500') &&
                     IsFrame(device, bottom, column, u'\u2500');
  }
  for (int row = top + 1; row < bottom; ++row) {
    box.frameSound = box.frameSound && IsFrame(device, row, left, u'\u2502') &&
                     IsFrame(device, row, right, u'\u2502');
  }
  // Message rows: from under the top frame to above the empty row over the buttons.
  for (int row = top + 1; row <= bottom - 3; ++row) {
    // Trimmed because the message is centred.
    box.lines.push_back(Trimmed(RowText(device, row, left + 1, right - 1)));
    for (int column = left + 1; column < right; ++column) {
      box.frameSound = box.frameSound && device.cell(row, column).attributes == kBoxColour;
    }
  }
  // The row above the buttons must be blank.
  box.frameSound = box.frameSound && Trimmed(RowText(device, bottom - 2, left + 1, right - 1)).empty();
  // The button row: " text " per button, two cells of the box colour between two buttons.
  const int buttonRow = bottom - 1;
  std::string word;
  std::string selectedText;
  // Runs up to the frame column so that the last word is flushed there. Every blank ends a word,
  // and the empty word between two blanks is skipped. For example, " Quit  " followed by " Retry "
  // gives the buttons Quit and Retry.
  for (int column = left + 1; column <= right; ++column) {
    const platform::Cell& cell = device.cell(buttonRow, column);
    if (column < right && cell.character != u' ') {
      word += Narrow(cell.character);
      if (cell.attributes == kSelectedColour) selectedText += Narrow(cell.character);
      continue;
    }
    if (!word.empty()) box.buttons.push_back(word);
    word.clear();
    // Blank cells may be in the selected colour, since the highlighted button's padding blanks
    // carry it.
    if (column < right && cell.attributes != kBoxColour && cell.attributes != kSelectedColour) {
      box.frameSound = false;
    }
  }
  box.selected = selectedText;
  return box;
}

}  // namespace

// Used by gtest to print a box in failure messages.
std::ostream& operator<<(std::ostream& out, const ShownBox& box) {
  out << "box{";
  for (const auto& line : box.lines) out << '[' << line << ']';
  out << " buttons:";
  for (const auto& button : box.buttons) out << ' ' << button;
  out << " selected:" << box.selected << (box.frameSound ? "" : " FRAME BROKEN") << '}';
  return out;
}

// Leaves selected as "Quit" and frameSound true, so an expected box equals a read one only when
// Quit is highlighted and the frame is whole.
ShownBox Box(std::vector<std::string> lines, std::vector<std::string> buttons) {
  ShownBox box;
  box.lines = std::move(lines);
  box.buttons = std::move(buttons);
  return box;
}

// Scans row by row; a corner whose box fails to read does not stop the scan.
std::optional<ShownBox> FindBox(const platform::MemoryConsole& device) {
  for (int row = 0; row < device.rows(); ++row) {
    for (int column = 0; column < device.columns(); ++column) {
      if (IsFrame(device, row, column, u'\u250C')) {
        if (auto box = ReadBoxAt(device, row, column)) return box;
      }
    }
  }
  return std::nullopt;
}

// faults_ is built before locks_, which keeps a reference to it.
RepairProcess::RepairProcess()
    : device_(300, 80, 25), faults_(std::make_unique<platform::FaultFileSystem>(platform::MakeNativeFileSystem())),
      locks_(std::make_unique<LockWatchFileSystem>(*faults_)), system_(std::make_unique<TestSystem>()) {
  device_.standardError = platform::HandleKind::Disk;
  // Nothing of an ended process reaches the files, also not what the test's unwinding runs.
  static_cast<TestSystem&>(*system_).beforeEnd = [this] {
    // Keeps only the value seen at the first end of process.
    if (!consoleEndedAtOnceAtEnd_) consoleEndedAtOnceAtEnd_ = device_.endedAtOnce;
    faults_->Seal();
  };
  std::filesystem::create_directories(scratch_.path() / "datos");
  // The argument counts the console's waits, which OnKeyWait checks against kMostKeyWaits.
  device_.onSleep = [this](int sleeps) { OnKeyWait(sleeps); };
}

RepairProcess::~RepairProcess() = default;

std::filesystem::path RepairProcess::Datos(const std::string& file) const {
  return scratch_.path() / "datos" / file;
}

void RepairProcess::OnKeyWait(int sleeps) {
  if (sleeps > kMostKeyWaits) {
    ADD_FAILURE() << "the run keeps waiting for keys; cancelled";
    device_.PushAltC();
    return;
  }
  std::optional<ShownBox> box = FindBox(device_);
  // No box on screen means the run waits for its final key press.
  if (!box) {
    reachedFinalWait_ = true;
    device_.PushCharacter(u'x');
    return;
  }
  boxes_.push_back(*box);
  if (whileBoxShown) whileBoxShown(static_cast<int>(boxes_.size()));
  // Falls back to 'q' so that a run with more boxes than scripted keys still ends.
  if (nextKey_ >= keys_.size()) {
    ADD_FAILURE() << "a box beyond the key script: " << *box;
    device_.PushCharacter(u'q');
    return;
  }
  const char key = keys_[nextKey_++];
  if (key == kEsc) {
    device_.PushKey(0x1B, 0x1B);
  } else if (key == kAltC) {
    device_.PushAltC();
  } else if (key == kEnter) {
    device_.PushKey(0x0D, u'\r');
  } else {
    device_.PushCharacter(static_cast<char16_t>(key));
  }
}

int RepairProcess::Run() {
  WorkingDirectory here(scratch_.path());
  startup::ProcessEnvironment environment{*locks_, *system_, device_, {}};
  try {
    return startup::RunProcess(environment);
  } catch (const ProcessEnded& ended) {
    endedAtOnce_ = true;
    return ended.status;
  }
}

std::vector<std::string> RepairProcess::ScreenLines() const {
  std::vector<std::string> lines;
  for (int row = 0; row < device_.rows(); ++row) {
    std::string text = RowText(device_, row, 0, device_.columns() - 1);
    // On an all-blank row, find_last_not_of returns npos, and npos + 1 wraps to 0, giving "".
    lines.push_back(text.substr(0, text.find_last_not_of(' ') + 1));
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Row 0 is empty because each console line begins with a line end.
std::vector<std::string> ConsoleOf(const std::vector<std::string>& lines, bool closed) {
  std::vector<std::string> screen = {"", run::kBanner};
  screen.insert(screen.end(), lines.begin(), lines.end());
  if (closed) {
    screen.push_back("");
    screen.push_back(run::kClosingMessage);
  }
  return screen;
}

}  // namespace quorvel::e2e
