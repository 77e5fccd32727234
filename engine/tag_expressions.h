#pragma once
// A tag's key expression and FOR condition over a work area's table: compiled against the
// table's fields, evaluated over the work area's record buffer, and the record's key and FOR
// membership in the tag.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/expr/expression.h"

namespace quorvel::engine {

class TableEngine;
struct WorkArea;
struct TagState;

// Bytes of a record: one field's place in it.
struct RecordSpan {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
};

struct TagExpressions {
  std::string keyText;
  std::string forText;  // empty: the tag has no FOR condition
  std::optional<expr::CompiledExpression> key;
  std::optional<expr::CompiledExpression> condition;
  // What the key and the FOR condition read of a record: the places of their fields (in field
  // order, each once) and whether the deletion flag. A record whose inputs are the same bytes
  // has the same key and membership.
  std::vector<RecordSpan> inputs;
  bool readsDeletedFlag = false;
  // Whether the key or the FOR condition can fail on some record.
  bool mayFail = true;
};

// Compiles both texts over the table's fields; nullopt when the key is empty or either text
// does not compile.
std::optional<TagExpressions> CompileTagExpressions(const WorkArea& area, std::string keyText, std::string forText);

// The expression's value on the blank record (the end position), for the tag's key type at the
// open; a failed evaluation goes to the value raiser, whose substitute stands for the value.
Value EvaluateOnBlankRecord(TableEngine& engine, const WorkArea& area, const expr::CompiledExpression& expression);

// The current record's key in the tag, at the tag's full key length: a single-field key reads
// the field from the record buffer; any other key is evaluated over the current record with
// its work area made current. A failed evaluation goes to the value raiser, whose substitute
// stands for the value.
std::string RecordKey(TableEngine& engine, WorkArea& area, const TagState& tag);
// Whether the current record satisfies the tag's FOR condition (true without one).
bool RecordInTag(TableEngine& engine, WorkArea& area, const TagState& tag);
// As above; `raised` is set when a failed evaluation went to the value raiser.
std::string RecordKey(TableEngine& engine, WorkArea& area, const TagState& tag, bool& raised);
bool RecordInTag(TableEngine& engine, WorkArea& area, const TagState& tag, bool& raised);

// The key and membership of the current record number over other bytes of it (the record as it
// was): for a tag whose expressions cannot fail, so nothing is ever raised.
std::string KeyOfBytes(const WorkArea& area, const TagState& tag, std::span<const std::uint8_t> record, bool deleted);
bool InTagByBytes(const WorkArea& area, const TagState& tag, std::span<const std::uint8_t> record, bool deleted);

// Whether the tag's inputs read the same in both records: every field it reads has the same
// bytes, and the deletion flag, when read, is the same.
bool SameInputs(const TagExpressions& tag, std::span<const std::uint8_t> record, bool deleted,
                std::span<const std::uint8_t> other, bool otherDeleted);

}  // namespace quorvel::engine
