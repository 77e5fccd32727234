/*
 * Checks, normalises and parses alias texts. Its own ASCII-only helpers decide what is a letter
 * and how case folds.
 */
#include "engine/alias_rules.h"

namespace quorvel::engine {

namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool IsLegalAlias(std::string_view alias) {
  if (alias.empty() || !(IsLetter(alias[0]) || alias[0] == '_')) return false;
  std::size_t i = 1;
  while (i < alias.size() && (IsLetter(alias[i]) || IsDigit(alias[i]) || alias[i] == '_')) ++i;
  // Whatever follows the name must be blanks only, so "ABC  " is legal and "AB C" is not.
  for (; i < alias.size(); ++i) {
    if (alias[i] != ' ') return false;
  }
  return true;
}

std::string RegisteredAlias(std::string_view alias) {
  std::string out;
  for (char c : alias) {
    // Stops at the first blank or after 63 characters, so a longer alias is cut short rather than
    // refused.
    if (c == ' ' || out.size() == kMaxAlias) break;
    out.push_back(Upper(c));
  }
  return out;
}

std::optional<int> AreaOfLetter(std::string_view name) {
  if (name.size() != 1) return std::nullopt;
  const char c = Upper(name[0]);
  if (c >= 'A' && c <= 'K') return c - 'A' + 1;
  if (c == 'M') return kReservedArea;
  return std::nullopt;
}

AliasLookup ParseAliasLookup(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  text.remove_prefix(i);
  AliasLookup lookup;
  if (!text.empty() && IsDigit(text[0])) {
    long long n = 0;
    for (std::size_t k = 0; k < text.size() && IsDigit(text[k]); ++k) {
      // Digits past the cap are still consumed but no longer added, so the number cannot overflow.
      if (n <= 1000000) n = n * 10 + (text[k] - '0');  // anything this large names no area
    }
    lookup.area = static_cast<int>(n);
    return lookup;
  }
  // A single letter names an area only when a blank or the end follows it, so "AB" goes on to
  // become an alias key.
  if (!text.empty() && (text.size() == 1 || text[1] == ' ')) {
    if (std::optional<int> area = AreaOfLetter(text.substr(0, 1))) {
      lookup.area = area;
      return lookup;
    }
  }
  std::size_t n = 0;
  for (; n < text.size() && n < kMaxAlias && text[n] != ' ' && text[n] != '\t'; ++n) lookup.key_[n] = Upper(text[n]);
  lookup.keySize_ = n;
  return lookup;
}

}  // namespace quorvel::engine
