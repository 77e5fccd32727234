// Keyboard checks fall every 65,536 steps, the first on the first step, however the steps are
// grouped into statements; during a check the count stands on the step it falls on.

#include "runtime/step_counter.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvel {
namespace {

class RecordingCheck : public KeyboardCheck {
 public:
  explicit RecordingCheck(const StepCounter& steps) : steps_(steps) {}
  void CheckKeyboard() override { at.push_back(steps_.count()); }
  std::vector<std::uint64_t> at;

 private:
  const StepCounter& steps_;
};

TEST(StepCounter, ChecksFallOnEveryMultipleOf65536) {
  struct Case {
    const char* name;
    std::vector<unsigned> statements;
    std::vector<std::uint64_t> checks;
  };
  const std::vector<Case> cases = {
      {"one step", {1}, {0}},
      {"exactly one period", {65536}, {0}},
      {"one step past a period", {65536, 1}, {0, 65536}},
      {"a statement across the boundary", {65535, 2}, {0, 65536}},
      {"a statement longer than two periods", {3, 140000}, {0, 65536, 131072}},
      {"no steps", {0, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessState state;
    StepCounter steps(state);
    RecordingCheck check(steps);
    steps.SetKeyboardCheck(&check);
    std::uint64_t total = 0;
    for (const unsigned n : c.statements) {
      steps.Spend(n);
      total += n;
    }
    EXPECT_EQ(check.at, c.checks);
    EXPECT_EQ(steps.count(), total);
  }
}

TEST(StepCounter, ManySmallStatementsCheckOncePerPeriod) {
  ProcessState state;
  StepCounter steps(state);
  RecordingCheck check(steps);
  steps.SetKeyboardCheck(&check);
  for (int i = 0; i < 100000; ++i) steps.Spend(38);  // 3,800,000 steps
  ASSERT_EQ(check.at.size(), 3800000u / 65536u + 1u);
  for (std::size_t i = 0; i < check.at.size(); ++i) EXPECT_EQ(check.at[i], i * 65536u);
}

}  // namespace
}  // namespace quorvel
