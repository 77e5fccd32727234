#pragma once
// Key expressions and FOR conditions of index tags: compiled once against a table's fields,
// then evaluated over one record at a time. Independent of work areas: the table is seen
// through FieldResolver at compile time and through RecordContext at evaluation time.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "values/value.h"

namespace quorvel::expr {

struct FieldRef {
  FieldRef() = default;
  FieldRef(int fieldIndex, ValueKind fieldKind, std::optional<std::size_t> longestText = std::nullopt)
      : index(fieldIndex), kind(fieldKind), textLength(longestText) {}

  int index = 0;                     // the table's field number, as RecordContext takes it
  ValueKind kind = ValueKind::Text;  // the kind of value the field reads as
  // A text field: the longest text it reads as; nullopt when not known.
  std::optional<std::size_t> textLength;
};

class FieldResolver {
 public:
  virtual ~FieldResolver() = default;
  // The field of that name (upper case), or nullopt when the table has none.
  virtual std::optional<FieldRef> FindField(std::string_view upperName) const = 0;
  // Whether ALIAS->NAME names this table's own field (the alias in upper case). FIELD->NAME
  // always does and is not asked about.
  virtual bool IsOwnAlias(std::string_view upperAlias) const = 0;
};

class RecordContext {
 public:
  virtual ~RecordContext() = default;
  virtual Value FieldValue(int index) const = 0;
  virtual bool Deleted() const = 0;
  virtual std::int64_t RecordNumber() const = 0;
};

// A failure of one value operation while an expression is evaluated: what a value raiser
// needs to report it (an argument error or a zero divisor, both for a substitute).
struct EvaluationError {
  int genCode = 0;
  int subCode = 0;
  std::string operation;  // the operator or function, e.g. "+" or "SUBSTR"
  std::vector<Value> args;
};

struct Evaluation {
  Value value;
  std::optional<EvaluationError> error;
  bool ok() const { return !error.has_value(); }
};

struct Node;

class CompiledExpression {
 public:
  explicit CompiledExpression(std::shared_ptr<const Node> root);
  // The kind of value the expression gives.
  ValueKind resultKind() const;
  // The field number when the whole expression is one field name.
  std::optional<int> singleField() const;
  const Node& root() const { return *root_; }

  // What an evaluation reads of a record: the field numbers (ascending, each once) and whether
  // the deletion flag. The record number is not counted: it is the record's own, never changed.
  const std::vector<int>& fieldsRead() const { return fieldsRead_; }
  bool readsDeletedFlag() const { return readsDeletedFlag_; }
  // False only when no record can make an evaluation fail, every field reading as the kind its
  // resolver gave: the tree holds nothing but literals, fields, DELETED(), RECNO(), text
  // concatenations and calls of functions without a failure on values of their argument kinds,
  // and the longest text it can build stays within the text length limit.
  bool mayFail() const { return mayFail_; }

 private:
  std::shared_ptr<const Node> root_;
  std::vector<int> fieldsRead_;
  bool readsDeletedFlag_ = false;
  bool mayFail_ = true;
};

struct CompileResult {
  std::optional<CompiledExpression> expression;
  std::string error;  // why it did not compile (for diagnostics only)
};

// Compiles the text. Field names, functions and operators are matched without regard to case.
CompileResult Compile(std::string_view text, const FieldResolver& fields);

// Asked for the result of a value operation that failed: a value takes the place of that
// operation's result and the evaluation goes on with it; nullopt ends the evaluation with the
// failure. It may also leave by an exception, which passes through the evaluation.
using SubstituteSource = std::function<std::optional<Value>(const EvaluationError&)>;

// Without a substitute source the first failure ends the evaluation.
Evaluation Evaluate(const CompiledExpression& expression, const RecordContext& record,
                    const SubstituteSource& substitutes = {});

}  // namespace quorvel::expr
