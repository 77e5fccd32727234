/*
 * Holds the registered driver names, starting with only the DBF/CDX driver, and resolves the
 * default lazily: a first query without a set default picks one, and later queries return the
 * stored name.
 */
#include "engine/driver_registry.h"

#include <algorithm>

namespace quorvel::engine {

DriverRegistry::DriverRegistry() : names_{kDbfCdxDriver} {}

std::string DriverRegistry::NormaliseName(std::string_view name) {
  // Cut first, then upper-cased; bytes outside a to z pass through unchanged.
  std::string out(name.substr(0, std::min(name.size(), kMaxDriverName)));
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool DriverRegistry::IsRegistered(std::string_view normalisedName) const {
  return std::find(names_.begin(), names_.end(), normalisedName) != names_.end();
}

std::string DriverRegistry::QueryDefault() {
  if (!default_) {
    // The preference list: the one driver there is.
    default_ = IsRegistered(kDbfCdxDriver) ? std::string(kDbfCdxDriver) : std::string();
  }
  return *default_;
}

}  // namespace quorvel::engine
