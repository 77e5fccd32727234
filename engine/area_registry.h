#pragma once
// The work-area registry: numbers 1 to 65534 that can hold a table, and the alias registry.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/work_area.h"

namespace quorvel::engine {

class AreaRegistry {
 public:
  // The table in area n, or null.
  WorkArea* Find(int n);
  // The lowest number from 1 up that holds no table; none when all 65534 do.
  std::optional<int> LowestFree() const;
  // A new, empty work area under a free number.
  WorkArea& Create(int n);
  // Frees the number (its alias too, when one is registered).
  void Remove(int n);
  // The numbers that hold a table, ascending.
  std::vector<int> Occupied() const;

  std::optional<int> AreaOfAlias(std::string_view upperCaseAlias) const;
  // Registers an upper-case alias; one registered already now names area n.
  void RegisterAlias(const std::string& upperCaseAlias, int n);
  void RemoveAlias(const std::string& upperCaseAlias);
  // Goes up with every change of the alias registry, so that a remembered lookup can tell
  // whether it still holds.
  std::uint64_t aliasGeneration() const { return aliasGeneration_; }

 private:
  struct RegisteredAlias {
    std::string name;  // upper case
    int area = 0;
  };

  // Indexed by number; the capacity grows in steps of 256 numbers.
  std::vector<std::unique_ptr<WorkArea>> slots_;
  // In no particular order. A program keeps a handful of tables open, so a scan that compares
  // lengths first is cheaper than a tree or a hash of the looked-up text.
  std::vector<RegisteredAlias> aliases_;
  std::uint64_t aliasGeneration_ = 0;
};

}  // namespace quorvel::engine
