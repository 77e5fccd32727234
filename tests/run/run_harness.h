#pragma once
// Everything MAIN runs on, with doubles: the recording tables, a console that records its
// lines, a keyboard that answers the keyboard checks from a script, and an error raiser that
// also records the call levels each error shows.

#include <deque>
#include <string>
#include <vector>

#include "Source/repair_run.h"
#include "runtime/process_state.h"
#include "runtime/settings.h"
#include "runtime/step_counter.h"
#include "tests/run/recording_tables.h"
#include "tests/support/scripted_raiser.h"

namespace quorvel::run::testing {

// "NAME(line) NAME(line)", innermost first.
std::string LevelsOf(const CallStack& calls);

class LevelRecordingRaiser : public quorvel::testing::ScriptedRaiser {
 public:
  explicit LevelRecordingRaiser(CallStack& calls) : calls_(calls) {}
  ErrorAnswer RaiseValue(ErrorRecord& e) override {
    levels.push_back(LevelsOf(calls_));
    return ScriptedRaiser::RaiseValue(e);
  }
  Value RaiseValueSubstitute(ErrorRecord& e) override {
    levels.push_back(LevelsOf(calls_));
    return ScriptedRaiser::RaiseValueSubstitute(e);
  }
  ErrorAnswer RaiseDriver(ErrorRecord& e, std::string_view driver) override {
    levels.push_back(LevelsOf(calls_));
    return ScriptedRaiser::RaiseDriver(e, driver);
  }
  std::vector<std::string> levels;  // one per raise

 private:
  CallStack& calls_;
};

class RecordingConsole : public RunConsole {
 public:
  void PrintConsoleLine(const Value& value) override { lines.push_back(Show(value)); }
  void WaitForKey(unsigned eventMask) override { waits.push_back(eventMask); }
  std::vector<std::string> lines;
  std::vector<unsigned> waits;
};

// Each keyboard check takes the next scripted action; a cancel requests the quit as the
// cancel by key does, and notes the levels it would write.
class ScriptedKeyboard : public KeyboardCheck {
 public:
  enum class Action { Nothing, Key, Cancel };
  ScriptedKeyboard(ProcessState& state, CallStack& calls) : state_(state), calls_(calls) {}
  void CheckKeyboard() override;
  std::deque<Action> script;
  int checks = 0;
  int storedKeys = 0;
  std::string cancelledAt;

 private:
  ProcessState& state_;
  CallStack& calls_;
};

struct RunHarness {
  RunHarness();
  // The steps start-up spends before MAIN (the first keyboard check falls on the first).
  void SpendStartUp() { steps.Spend(8); }
  RunContext Context() {
    return RunContext{tables, console, raiser, calls, steps, state, settings};
  }
  void Run() { Main(Context()); }

  // Table contents.
  void Books(const std::vector<std::string>& names);
  void Entities(const std::vector<std::pair<std::string, std::string>>& codeAndDxcc);
  // A log table ".\datos\Log<name>" of contacts (CODENT, DXCC, CALL).
  FakeTable& Log(const std::string& name,
                 const std::vector<std::vector<std::string>>& contacts);
  std::string Dxcc(const std::string& logName, std::size_t record);

  ProcessState state;
  CallStack calls;
  StepCounter steps{state};
  Settings settings;
  LevelRecordingRaiser raiser{calls};
  RecordingTables tables{raiser, calls};
  RecordingConsole console;
  ScriptedKeyboard keyboard{state, calls};
};

inline const std::string kBooksFile = ".\\datos\\Libros.dbf";
inline const std::string kEntitiesFile = ".\\datos\\ent.dbf";
inline std::string LogFile(const std::string& name) { return ".\\datos\\Log" + name; }

}  // namespace quorvel::run::testing
