#pragma once
// Moves and the seek in the controlling tag's order: the first visible record, one step
// forward with the tag's place found again first, and the seek of a key prefix.

namespace quorvel::engine {

class TableEngine;
struct WorkArea;
struct TagState;

// The first visible record in the controlling order (record order without a controlling tag).
bool GoFirstInOrder(TableEngine& engine, WorkArea& area);

// Puts the tag back on the current record's key; true when it stands on the current record.
// Called under the index's shared lock.
bool RefreshTagPosition(TableEngine& engine, WorkArea& area, TagState& tag);

}  // namespace quorvel::engine
