#pragma once
// A tag's key expression and FOR condition over a work area's table: compiled against the
// table's fields, evaluated over the work area's record buffer, and the record's key and FOR
// membership in the tag.

#include <optional>
#include <string>

#include "engine/expr/expression.h"

namespace quorvel::engine {

class TableEngine;
struct WorkArea;
struct TagState;

struct TagExpressions {
  std::string keyText;
  std::string forText;  // empty: the tag has no FOR condition
  std::optional<expr::CompiledExpression> key;
  std::optional<expr::CompiledExpression> condition;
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

}  // namespace quorvel::engine
