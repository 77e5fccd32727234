/*
 * Keeps work areas in a vector indexed by area number; number 0 is never found or listed. Aliases
 * live in a flat list that maps an upper-case name to a number. Create grows the vector in whole
 * steps of 256. Remove drops a slot's alias before freeing the slot. Every alias change raises the
 * generation counter.
 */
#include "engine/area_registry.h"

#include "engine/alias_rules.h"

namespace quorvel::engine {

namespace {
constexpr std::size_t kCapacityStep = 256;
}

WorkArea* AreaRegistry::Find(int n) {
  if (n < 1 || static_cast<std::size_t>(n) >= slots_.size()) return nullptr;
  return slots_[static_cast<std::size_t>(n)].get();
}

std::optional<int> AreaRegistry::LowestFree() const {
  // A number at or past the vector's end has no slot yet, so it is free: with 256 slots and areas
  // 1 to 255 filled, 256 is returned.
  for (int n = 1; n <= kLastTableArea; ++n) {
    if (static_cast<std::size_t>(n) >= slots_.size() || !slots_[static_cast<std::size_t>(n)]) return n;
  }
  return std::nullopt;
}

WorkArea& AreaRegistry::Create(int n) {
  const auto at = static_cast<std::size_t>(n);
  // Rounds up to the next multiple of 256 above n: n = 300 gives 512 slots, so area 300 fits.
  if (at >= slots_.size()) slots_.resize((at / kCapacityStep + 1) * kCapacityStep);
  slots_[at] = std::make_unique<WorkArea>();
  slots_[at]->number = n;
  return *slots_[at];
}

void AreaRegistry::Remove(int n) {
  WorkArea* area = Find(n);
  if (area == nullptr) return;
  if (!area->alias.empty()) RemoveAlias(area->alias);
  slots_[static_cast<std::size_t>(n)].reset();
}

std::vector<int> AreaRegistry::Occupied() const {
  std::vector<int> numbers;
  for (std::size_t n = 1; n < slots_.size(); ++n) {
    if (slots_[n]) numbers.push_back(static_cast<int>(n));
  }
  return numbers;
}

std::optional<int> AreaRegistry::AreaOfAlias(std::string_view upperCaseAlias) const {
  for (const RegisteredAlias& alias : aliases_) {
    if (alias.name.size() != upperCaseAlias.size()) continue;
    // The last character first: generated aliases ("log1", "log2") differ there.
    if (!upperCaseAlias.empty() && alias.name.back() != upperCaseAlias.back()) continue;
    if (alias.name == upperCaseAlias) return alias.area;
  }
  return std::nullopt;
}

void AreaRegistry::RegisterAlias(const std::string& upperCaseAlias, int n) {
  // Counted even when the name already maps to n, so any remembered lookup is re-checked after
  // every registration.
  ++aliasGeneration_;
  for (RegisteredAlias& alias : aliases_) {
    if (alias.name == upperCaseAlias) {
      alias.area = n;
      return;
    }
  }
  aliases_.push_back({upperCaseAlias, n});
}

void AreaRegistry::RemoveAlias(const std::string& upperCaseAlias) {
  ++aliasGeneration_;
  for (auto it = aliases_.begin(); it != aliases_.end(); ++it) {
    if (it->name == upperCaseAlias) {
      aliases_.erase(it);
      return;
    }
  }
}

}  // namespace quorvel::engine
