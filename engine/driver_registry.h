#pragma once
// The table drivers the engine has, and the default driver for opens that name none.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::engine {

inline constexpr const char* kDbfCdxDriver = "DBFCDX";
inline constexpr std::size_t kMaxDriverName = 31;

class DriverRegistry {
 public:
  DriverRegistry();

  // Upper case (a to z only), cut to 31 characters.
  static std::string NormaliseName(std::string_view name);
  bool IsRegistered(std::string_view normalisedName) const;

  // The default driver; a first query without one makes the first registered name of the
  // preference list the default.
  std::string QueryDefault();
  void SetDefault(std::string normalisedName) { default_ = std::move(normalisedName); }

 private:
  std::vector<std::string> names_;
  std::optional<std::string> default_;
};

}  // namespace quorvel::engine
