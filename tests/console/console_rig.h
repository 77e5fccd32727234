#pragma once
// A console on the in-memory device, with events that record cancels and turn the
// unrecoverable end into an exception.

#include <memory>
#include <string>

#include "console/console.h"
#include "platform/doubles/memory_console.h"
#include "runtime/process_state.h"
#include "runtime/settings.h"
#include "tests/support/scripted_raiser.h"

namespace quorvel::console::testing {

class RecordingEvents : public ConsoleEvents {
 public:
  explicit RecordingEvents(ProcessState& state) : state_(state) {}
  void Cancel() override {
    ++cancels;
    state_.SkipExitProcedures();
    state_.RequestQuit();
  }
  [[noreturn]] void Unrecoverable(int code, std::string_view text) override {
    throw quorvel::testing::UnrecoverableEnd(code, std::string(text));
  }
  int cancels = 0;

 private:
  ProcessState& state_;
};

struct ConsoleRig {
  ConsoleRig(int rows, int columns, int windowRows);

  // Prepares the console and forgets the calls the preparing made.
  ConsoleRig& Prepared();
  // The characters the console shows on a row, as UTF-8.
  std::string Row(int row, int column = 0, int count = -1) const;

  platform::MemoryConsole device;
  Settings settings;
  ProcessState state;
  RecordingEvents events{state};
  std::unique_ptr<Console> console;
};

// Windows virtual-key codes the tests script.
namespace vk {
inline constexpr std::uint16_t kBack = 0x08, kTab = 0x09, kReturn = 0x0D, kShift = 0x10,
                               kControl = 0x11, kMenu = 0x12, kCapital = 0x14, kEscape = 0x1B,
                               kSpace = 0x20, kPrior = 0x21, kNext = 0x22, kEnd = 0x23,
                               kHome = 0x24, kLeft = 0x25, kUp = 0x26, kRight = 0x27,
                               kDown = 0x28, kInsert = 0x2D, kDelete = 0x2E, kNumpad0 = 0x60,
                               kMultiply = 0x6A, kDivide = 0x6F, kF1 = 0x70, kF12 = 0x7B,
                               kOem2 = 0xBF;
}

}  // namespace quorvel::console::testing
