/*
 * A hand-filled table that answers the expression compiler's field lookups and the evaluator's
 * record questions from public members a test sets directly. A field's index is its position in
 * fields, and FieldValue returns the value stored there, so a test changes the record by editing
 * fields. Deletion and record number are returned exactly as set.
 */
#pragma once
// A table's fields and one record, as the expression compiler and evaluator see them.

#include <optional>
#include <string>
#include <vector>

#include "engine/expr/expression.h"

namespace quorvel::testing {

struct SampleField {
  std::string name;  // upper case
  ValueKind kind;
  Value value;
};

class SampleTable : public expr::FieldResolver, public expr::RecordContext {
 public:
  std::vector<SampleField> fields;
  std::string alias = "ENT";
  bool deleted = false;
  std::int64_t recordNumber = 1;

  std::optional<expr::FieldRef> FindField(std::string_view upperName) const override {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].name == upperName) return expr::FieldRef{static_cast<int>(i), fields[i].kind};
    }
    return std::nullopt;
  }
  // Only an exact match with alias counts as this table's own, so with the default "ENT" a
  // lower-case "ent" is not accepted; callers pass the alias already upper-cased.
  bool IsOwnAlias(std::string_view upperAlias) const override { return upperAlias == alias; }

  Value FieldValue(int index) const override { return fields[static_cast<std::size_t>(index)].value; }
  bool Deleted() const override { return deleted; }
  std::int64_t RecordNumber() const override { return recordNumber; }
};

}  // namespace quorvel::testing
