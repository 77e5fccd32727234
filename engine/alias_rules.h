#pragma once
// Alias texts: which are legal, how they are registered, and what a lookup text names.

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
struct AliasLookup {
  std::optional<int> area;  // named by digits or a letter
  // Otherwise: the name to look up in the registry, a part of the text as written (up to a
  // blank or tab, at most 63 characters), to be matched without regard to letter case.
  std::string_view name;
};
AliasLookup ParseAliasLookup(std::string_view text);

// Whether a looked-up name matches a registered (upper-case) alias: equal once its letters a
// to z are taken in upper case.
bool SameAlias(std::string_view name, std::string_view registered);

// The area a single letter names (A to K, M in upper case), if it is one.
std::optional<int> AreaOfLetter(std::string_view name);

}  // namespace quorvel::engine
