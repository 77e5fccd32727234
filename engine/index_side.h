#pragma once
// What a work area keeps of its index files: the open index files in the order they were
// opened (the production index first), their tags numbered from 1 across that list, each with
// its compiled key and FOR condition and the hot key of a pending change, and the controlling
// order.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/cdx/index_file.h"
#include "engine/cdx/tag.h"
#include "engine/tag_expressions.h"

namespace quorvel::engine {

struct TagState {
  cdx::Tag* tag = nullptr;  // owned by its index file
  TagExpressions expressions;
  // The tag's key and FOR membership of the record as it was when the pending change began.
  // A tag whose expressions may fail has them evaluated then (hotTaken below); any other has
  // them worked out from the work area's copy of the record at the write-back, and only when
  // its inputs changed.
  std::string hotKey;
  bool hotMember = false;
  // Decided before the changed record is written: the tag's new key, and whether the old
  // entry goes and the new one comes.
  std::string newKey;
  bool removeEntry = false;
  bool insertEntry = false;
  // The hot key and membership were evaluated when the change began, and whether an error was
  // raised on the way (its substitute stands in them).
  bool hotTaken = false;
  bool hotRaised = false;
};

struct IndexSide {
  IndexSide() = default;
  IndexSide(const IndexSide&) = delete;
  IndexSide& operator=(const IndexSide&) = delete;
  ~IndexSide();

  std::vector<std::unique_ptr<cdx::IndexFile>> indexes;
  std::vector<TagState> tags;   // index files in order, each file's tags by header offset
  std::size_t controlling = 0;  // tag number from 1; 0: record-number order

  // The controlling tag; null in record-number order (or when the number names no tag).
  TagState* ControllingTag();
  const TagState* ControllingTag() const;
  // Closes the index files in the order they were opened.
  void CloseAll() noexcept;
};

// The work area's index side, created on first use.
IndexSide& IndexSideOf(WorkArea& area);

}  // namespace quorvel::engine
