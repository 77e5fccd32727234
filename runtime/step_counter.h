#pragma once
// The one step counter of the process. A keyboard check falls every 65,536 steps, the first
// on the first step of start-up; it comes just before the step on which it falls.

#include <cstdint>

#include "runtime/process_state.h"

namespace quorvel {

class KeyboardCheck {
 public:
  virtual ~KeyboardCheck() = default;
  virtual void CheckKeyboard() = 0;
};

class StepCounter {
 public:
  static constexpr std::uint64_t kStepsPerCheck = 65536;

  explicit StepCounter(ProcessState& state) : state_(state) {}
  void SetKeyboardCheck(KeyboardCheck* check) { check_ = check; }

  // Spends the n steps of one statement (or operation). When a quit request is pending the
  // statement does not start: QuitUnwind is thrown. A keyboard check that falls on any of the
  // n steps runs first; the statement still runs even if the check set the quit request, and
  // the next one does not start.
  void Spend(unsigned n) {
    if (state_.quitRequested()) throw QuitUnwind{};
    const std::uint64_t end = count_ + n;
    // The checks fall on the multiples of kStepsPerCheck among the n steps; during each the
    // count stands on the step it falls on.
    for (std::uint64_t at = (count_ + kStepsPerCheck - 1) / kStepsPerCheck * kStepsPerCheck; at < end;
         at += kStepsPerCheck) {
      count_ = at;
      if (check_ != nullptr) check_->CheckKeyboard();
    }
    count_ = end;
  }
  std::uint64_t count() const { return count_; }

 private:
  ProcessState& state_;
  KeyboardCheck* check_ = nullptr;
  std::uint64_t count_ = 0;
};

}  // namespace quorvel
