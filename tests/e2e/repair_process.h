#pragma once
// The whole program run in-process over a scratch directory with a `datos` folder: the native
// file system (with the faults a case plants, and the locks it waits for watched), the
// in-memory console with standard error redirected to a file, and a system whose end of
// process is an exception (the files are sealed first: what unwinds afterwards cannot reach
// them). Every message box the run shows is read off the screen by its
// frame and answered from a key script.

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/doubles/fault_file_system.h"
#include "platform/doubles/memory_console.h"
#include "tests/e2e/lock_watch.h"
#include "platform/system.h"
#include "tests/support/scratch_dir.h"

namespace quorvel::e2e {

// A message box as the screen showed it: the message lines (centred, so compared without the
// blanks around them), the button texts in order, the selected one, and whether the frame
// and colours were whole.
struct ShownBox {
  std::vector<std::string> lines;
  std::vector<std::string> buttons;
  std::string selected = "Quit";
  bool frameSound = true;
  bool operator==(const ShownBox&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ShownBox& box);

ShownBox Box(std::vector<std::string> lines, std::vector<std::string> buttons);

// The first box on the screen (top-left corner in the box colour), if there is one.
std::optional<ShownBox> FindBox(const platform::MemoryConsole& device);

// Keys that answer a box: characters as typed ('q', 'r', 'd', ...) and these two.
inline constexpr char kEsc = '\x1b';
inline constexpr char kEnter = '\r';
inline constexpr char kAltC = '\x03';  // Alt+C, the cancel key

class RepairProcess {
 public:
  RepairProcess();
  ~RepairProcess();
  RepairProcess(const RepairProcess&) = delete;
  RepairProcess& operator=(const RepairProcess&) = delete;

  const std::filesystem::path& directory() const { return scratch_.path(); }
  std::filesystem::path Datos(const std::string& file) const;

  // One key per box shown, in order. A box beyond the script fails the test and is answered
  // with "q"; the final wait is answered with a key press.
  void Answer(std::vector<char> keys) { keys_ = std::move(keys); }
  // Runs while box n (from 1) is on the screen, before its key is given.
  std::function<void(int box)> whileBoxShown;
  // Faults planted before the run reach the files it opens.
  platform::FaultFileSystem& faults() { return *faults_; }
  // Told of every lock the run waits for because another program holds it.
  void WatchLocks(LockWatcher watcher) { locks_->Watch(std::move(watcher)); }

  // Runs the whole process; its exit status.
  int Run();

  const std::vector<ShownBox>& boxes() const { return boxes_; }
  bool reachedFinalWait() const { return reachedFinalWait_; }
  bool endedAtOnce() const { return endedAtOnce_; }
  // Whether the console was given back all at once when the process ended; what the test's
  // unwinding runs afterwards (a real end runs nothing) does not count.
  bool consoleEndedAtOnce() const { return consoleEndedAtOnceAtEnd_.value_or(false); }
  const std::string& errorOutput() const { return device_.standardErrorBytes; }
  // Every screen row down to the last one written, trailing blanks cut.
  std::vector<std::string> ScreenLines() const;
  platform::MemoryConsole& device() { return device_; }

 private:
  void OnKeyWait(int sleeps);

  quorvel::testing::ScratchDir scratch_;
  platform::MemoryConsole device_;
  std::unique_ptr<platform::FaultFileSystem> faults_;
  std::unique_ptr<LockWatchFileSystem> locks_;
  std::unique_ptr<platform::System> system_;
  std::vector<char> keys_;
  std::size_t nextKey_ = 0;
  std::vector<ShownBox> boxes_;
  bool reachedFinalWait_ = false;
  bool endedAtOnce_ = false;
  std::optional<bool> consoleEndedAtOnceAtEnd_;
};

// What the console shows of a normal end: the banner, the given lines, an empty line and the
// closing message (each console line begins with a line end, so row 0 stays empty).
std::vector<std::string> ConsoleOf(const std::vector<std::string>& lines, bool closed = true);

}  // namespace quorvel::e2e
