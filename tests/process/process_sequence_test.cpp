// The order of the start-up and the closing sequence, and the exit status of each end.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "process/startup/process_sequence.h"

namespace quorvel::startup {
namespace {

using ::testing::ElementsAre;

// Stands in for the keyboard check that the step counter calls. It counts the calls and records
// the name of the single call level at each one, or "?" when the stack is not exactly one deep.
// When cancelOnFirst is set, its first call acts like a typed-ahead cancel: it skips exit
// procedures and requests a quit.
class KeyboardScript : public KeyboardCheck {
 public:
  KeyboardScript(ProcessState& state, CallStack& calls) : state_(state), calls_(calls) {}
  void CheckKeyboard() override {
    ++checks;
    levels.push_back(calls_.depth() == 1 ? calls_.innermost().name : "?");
    if (cancelOnFirst && checks == 1) {
      state_.SkipExitProcedures();
      state_.RequestQuit();
    }
  }
  bool cancelOnFirst = false;
  int checks = 0;
  std::vector<std::string> levels;  // the one call level at each check

 private:
  ProcessState& state_;
  CallStack& calls_;
};

// Logs each part of the sequence as a line of text. The handler install records the step count at
// that moment, and both closing parts record whether the quit request is set, so tests see both
// the order and the state each part ran under; main and closing are optional hooks.
class RecordingParts : public ProcessParts {
 public:
  RecordingParts(ProcessState& state, StepCounter& steps) : state_(state), steps_(steps) {}
  void PrepareConsole() override { events.push_back("prepare console"); }
  void InstallDefaultHandler() override {
    events.push_back("install handler after " + std::to_string(steps_.count()) + " steps");
  }
  void RegisterDrivers() override { events.push_back("register drivers"); }
  void RunMain(const std::vector<std::string>& arguments) override {
    events.push_back("MAIN with " + std::to_string(arguments.size()) + " arguments");
    if (main) main();
  }
  void CloseAllWorkAreas() override {
    events.push_back(std::string("close tables, quit request ") +
                     (state_.quitRequested() ? "set" : "clear"));
    if (closing) closing();
  }
  void RemoveHandler() override {
    events.push_back(std::string("remove handler, quit request ") +
                     (state_.quitRequested() ? "set" : "clear"));
  }
  void ReleaseConsole() override { events.push_back("release console"); }

  std::function<void()> main;
  std::function<void()> closing;
  std::vector<std::string> events;

 private:
  ProcessState& state_;
  StepCounter& steps_;
};

class ProcessSequenceTest : public ::testing::Test {
 protected:
  // The check is attached before any Run, since the counter calls it on the very first step spent.
  ProcessSequenceTest() { steps.SetKeyboardCheck(&keyboard); }
  int Run(std::vector<std::string> arguments = {}) {
    return RunStartUpAndClosing(parts, state, calls, steps, arguments);
  }
  // What "Quit" in the error box does, then the unwinding of the failed step.
  void Quit() {
    state.SetExitStatus(1);
    state.RequestQuit();
  }

  // Declaration order matters: state and calls come before the counter, keyboard and parts that
  // keep references to them, so they are built first.
  ProcessState state;
  CallStack calls;
  StepCounter steps{state};
  KeyboardScript keyboard{state, calls};
  RecordingParts parts{state, steps};
};

TEST_F(ProcessSequenceTest, ANormalRunPreparesRunsAndClosesInOrder) {
  parts.main = [&] { steps.Spend(56); };
  EXPECT_EQ(Run({"a", "b"}), 0);
  // The counter stood at 8 when the handler went in; with MAIN's 56 steps the total stays far
  // below 65,536, so no second check falls.
  EXPECT_THAT(parts.events,
              ElementsAre("prepare console", "install handler after 8 steps", "register drivers",
                          "MAIN with 2 arguments", "close tables, quit request clear",
                          "remove handler, quit request clear", "release console"));
  // The first keyboard check fell on the first step of the installing.
  EXPECT_EQ(keyboard.checks, 1);
  EXPECT_TRUE(calls.empty());
  // After the sequence ends, exit procedures are reported as not allowed even on a normal run.
  EXPECT_FALSE(state.exitProceduresAllowed());
}

TEST_F(ProcessSequenceTest, QuitInMainClosesWithTheRequestClearedAndEndsWithOne) {
  parts.main = [&] {
    Quit();
    // Quit sets status 1, and the closing line shows the request already cleared before the tables
    // close.
    throw QuitUnwind{};
  };
  EXPECT_EQ(Run(), 1);
  EXPECT_THAT(parts.events,
              ElementsAre("prepare console", "install handler after 8 steps", "register drivers",
                          "MAIN with 0 arguments", "close tables, quit request clear",
                          "remove handler, quit request clear", "release console"));
}

TEST_F(ProcessSequenceTest, ACancelInMainClosesAndEndsWithZero) {
  parts.main = [&] {
    state.SkipExitProcedures();
    state.RequestQuit();
    steps.Spend(1);  // the next statement does not start
  };
  EXPECT_EQ(Run(), 0);
  // Index 4 is the closing line when every part runs; the status stays 0 because a cancel sets no
  // exit status, unlike Quit.
  EXPECT_EQ(parts.events[4], "close tables, quit request clear");
  EXPECT_EQ(parts.events.back(), "release console");
}

TEST_F(ProcessSequenceTest, AQuitWhileClosingSetsOneAndTheClosingGoesOn) {
  parts.closing = [&] { Quit(); };  // the engine's pass goes on over the other tables
  EXPECT_EQ(Run(), 1);
  // The request is cleared before the closing, not after it, so a quit raised inside the closing
  // is still set when the handler is removed.
  EXPECT_THAT(parts.events,
              ElementsAre("prepare console", "install handler after 8 steps", "register drivers",
                          "MAIN with 0 arguments", "close tables, quit request clear",
                          "remove handler, quit request set", "release console"));
}

TEST_F(ProcessSequenceTest, AQuitThatUnwindsOutOfTheClosingStillEndsTheSequence) {
  parts.closing = [&] {
    Quit();
    throw QuitUnwind{};
  };
  EXPECT_EQ(Run(), 1);
  // Even when the unwinding escapes the closing, the console is still released last.
  EXPECT_EQ(parts.events.back(), "release console");
}

TEST_F(ProcessSequenceTest, ACancelTypedAheadStopsTheInstallingAfterItsFirstStep) {
  keyboard.cancelOnFirst = true;
  std::vector<std::string> levelsAtMain;
  parts.main = [&] {
    steps.Spend(2);  // MAIN's first statement: the pending quit stops it
    levelsAtMain.push_back("reached");
  };
  EXPECT_EQ(Run(), 0);
  // The cancel at the first check stops the installing, so no install line appears, yet drivers,
  // MAIN and the whole closing still run.
  EXPECT_THAT(parts.events,
              ElementsAre("prepare console", "register drivers", "MAIN with 0 arguments",
                          "close tables, quit request clear", "remove handler, quit request clear",
                          "release console"));
  EXPECT_TRUE(levelsAtMain.empty());
  EXPECT_THAT(keyboard.levels, ElementsAre(kInstallLevel));
  // The count stays at 1: the pending quit keeps MAIN's two steps from being counted.
  EXPECT_EQ(steps.count(), 1u);
}

}  // namespace
}  // namespace quorvel::startup
