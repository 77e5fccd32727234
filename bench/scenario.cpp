/*
 * Maps the scenario letters to the enum and back, and splits a contact total over the books by
 * their percentage shares.
 */
#include "bench/scenario.h"

namespace quorvel::bench {

std::optional<Scenario> ScenarioNamed(std::string_view name) {
  if (name == "A") return Scenario::AllRight;
  if (name == "B") return Scenario::AllChange;
  if (name == "C") return Scenario::OneInTenUnknown;
  if (name == "D") return Scenario::LongKeys;
  return std::nullopt;
}

char ScenarioLetter(Scenario scenario) {
  switch (scenario) {
    case Scenario::AllRight: return 'A';
    case Scenario::AllChange: return 'B';
    case Scenario::OneInTenUnknown: return 'C';
    case Scenario::LongKeys: return 'D';
  }
  return '?';
}

std::size_t ContactsOfBook(std::size_t total, std::size_t index) {
  if (index + 1 == kBookShares.size()) {
    std::size_t others = 0;
    // The last book takes whatever the others leave, so rounding never loses a contact. Example:
    // with a total of 7, the books hold 3, 2 and 7-5=2.
    for (std::size_t i = 0; i + 1 < kBookShares.size(); ++i) others += ContactsOfBook(total, i);
    return total - others;
  }
  return total * kBookShares[index] / 100;
}

}  // namespace quorvel::bench
