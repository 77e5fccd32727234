#pragma once
// Adding and removing one entry of a tag's tree in memory, under the index's write lock. The
// changed pages are written when the write lock is released.

#include <cstdint>
#include <string>

#include "engine/cdx/tag.h"

namespace quorvel::engine::cdx {

// Removes the entry (key, recordNumber); false when the tag holds no such entry. Afterwards
// the tag stands nowhere.
bool DeleteKey(Tag& tag, const std::string& key, std::uint32_t recordNumber);
// Adds the entry at its place (equal keys in record-number order); false when the tag holds
// it already, or, for a unique tag, any entry of that key. Afterwards the tag stands on it.
bool InsertKey(Tag& tag, const std::string& key, std::uint32_t recordNumber);

}  // namespace quorvel::engine::cdx
