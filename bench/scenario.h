#pragma once
// The four benchmark scenarios and the log books they are spread over.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace quorvel::bench {

enum class Scenario {
  AllRight,         // A: every contact's DXCC already agrees with its entity: no key changes
  AllChange,        // B: every contact's DXCC differs from its entity's: key upkeep on every record
  OneInTenUnknown,  // C: one contact in ten carries an entity code the entity table lacks
  LongKeys,         // D: B's changes, the logs also with tags on 240- and 160-byte keys
};

// "A", "B", "C" or "D".
std::optional<Scenario> ScenarioNamed(std::string_view name);
char ScenarioLetter(Scenario scenario);

// The log books, in the order of their records in Libros, and each one's share of the contacts
// in percent.
inline constexpr std::array<std::string_view, 3> kBookNames = {"Casa", "Portatil", "Concursos"};
inline constexpr std::array<std::size_t, 3> kBookShares = {50, 30, 20};

// How many of `total` contacts the book at `index` holds; the shares add up to the total.
std::size_t ContactsOfBook(std::size_t total, std::size_t index);

}  // namespace quorvel::bench
