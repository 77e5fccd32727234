/*
 * Supplies the run tests' harness: a scripted keyboard that can cancel the run from inside a step
 * check, plus helpers that fill the fake books, entity and log tables by path and read a log's
 * DXCC back.
 */
#include "tests/run/run_harness.h"

namespace quorvel::run::testing {

// Joins the call levels as "NAME(line)" from the last in levels() to the first, giving strings
// such as "DBUSEAREA(0) MAIN(19)".
std::string LevelsOf(const CallStack& calls) {
  std::string out;
  const auto& levels = calls.levels();
  for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
    if (!out.empty()) out += ' ';
    out += it->name + "(" + std::to_string(it->line) + ")";
  }
  return out;
}

void ScriptedKeyboard::CheckKeyboard() {
  ++checks;
  // Every check is counted; once the script is used up, checks do nothing more.
  if (script.empty()) return;
  const Action action = script.front();
  script.pop_front();
  if (action == Action::Key) ++storedKeys;
  // Cancel records the call levels where it fell, then skips exit procedures and requests the
  // quit.
  if (action == Action::Cancel) {
    cancelledAt = LevelsOf(calls_);
    state_.SkipExitProcedures();
    state_.RequestQuit();
  }
}

// Sends each keyboard check the step counter makes to the scripted keyboard.
RunHarness::RunHarness() { steps.SetKeyboardCheck(&keyboard); }

void RunHarness::Books(const std::vector<std::string>& names) {
  FakeTable& table = tables.files[kBooksFile];
  // Unindexed, so a seek on it would raise 1201.
  table.indexed = false;
  for (const std::string& name : names) table.records.push_back({{"NOMBRE", Value::Text(name)}});
}

void RunHarness::Entities(const std::vector<std::pair<std::string, std::string>>& codeAndDxcc) {
  FakeTable& table = tables.files[kEntitiesFile];
  for (const auto& [code, dxcc] : codeAndDxcc) {
    table.records.push_back({{"CODENT", Value::Text(code)}, {"DXCC", Value::Text(dxcc)}});
  }
}

FakeTable& RunHarness::Log(const std::string& name,
                           const std::vector<std::vector<std::string>>& contacts) {
  FakeTable& table = tables.files[LogFile(name)];
  table.indexed = false;
  for (const auto& c : contacts) {
    // DXCC is a character field of width 3 (wider when the text given is longer).
    std::string dxcc = c.at(1);
    // For example "7" becomes "7  ", while "1000" stays four wide.
    if (dxcc.size() < 3) dxcc.resize(3, ' ');
    table.records.push_back({{"CODENT", Value::Text(c.at(0))},
                             {"DXCC", Value::Text(dxcc)},
                             {"CALL", Value::Text(c.at(2))}});
  }
  return table;
}

std::string RunHarness::Dxcc(const std::string& logName, std::size_t record) {
  // Throws std::out_of_range for an unknown log, record or field.
  return tables.files.at(LogFile(logName)).records.at(record).at("DXCC").text();
}

}  // namespace quorvel::run::testing
