#pragma once
// The production index of a table: its file opened at the end of the table's open, its tag
// list loaded from the tag directory (each header checked, each expression compiled over the
// table's fields), and the controlling order chosen from the automatic order.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/format/cdx_tag_header.h"

namespace quorvel::engine {

struct WorkArea;

// The key expression and FOR condition of a tag header whose root page and expression pool
// keep the rules; nullopt when a rule is broken.
struct TagHeaderTexts {
  std::string key;
  std::string condition;  // empty: no FOR condition
};
std::optional<TagHeaderTexts> CheckTagHeader(const format::CdxTagHeader& header, std::uint64_t fileSize);

// Makes the production index's tag of that number (from 1) controlling; 0, or a number the
// index has no tag for, leaves the work area in record-number order.
void ChooseControllingOrder(WorkArea& area, long tagNumber);

}  // namespace quorvel::engine
