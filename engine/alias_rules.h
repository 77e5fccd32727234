#pragma once
// Alias texts: which are legal, how they are registered, and what a lookup text names.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::engine {

inline constexpr int kReservedArea = 65535;  // named by the letter M; holds no table
inline constexpr int kLastTableArea = 65534;
inline constexpr std::size_t kMaxAlias = 63;

// A letter or "_" first, then letters, digits and "_"; blanks only at the end.
bool IsLegalAlias(std::string_view alias);

// The registered form: upper case (a to z), up to the first blank, at most 63 characters.
std::string RegisteredAlias(std::string_view alias);

// What a lookup text names before the alias registry is asked: leading blanks skipped, leading
// digits give a work-area number, a single letter A to K gives 1 to 11 and M gives 65535.
// Otherwise the text up to a blank or tab, at most 63 characters, with a to z in upper case, is
// the key to look up in the registry. The key is kept in place, so a lookup allocates nothing.
class AliasLookup {
 public:
  std::optional<int> area;  // named by digits or a letter
  std::string_view key() const { return {key_.data(), keySize_}; }

 private:
  friend AliasLookup ParseAliasLookup(std::string_view text);
  std::array<char, kMaxAlias> key_;
  std::size_t keySize_ = 0;
};
AliasLookup ParseAliasLookup(std::string_view text);

// The area a single letter names (A to K, M in upper case), if it is one.
std::optional<int> AreaOfLetter(std::string_view name);

}  // namespace quorvel::engine
