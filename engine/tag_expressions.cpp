/*
 * Compiles a tag's key and FOR texts against a work area's fields and evaluates them on records.
 * Through AreaFields, compiling turns field names into positions in area.fields and records which
 * record byte spans the expressions read. RecordBytes then serves those fields from a record
 * buffer. RecordKey and RecordInTag work on the area's current record, make the area current while
 * evaluating, and send evaluation failures through the value raiser for substitutes. KeyOfBytes
 * and InTagByBytes evaluate given bytes without that handler, and SameInputs uses the recorded
 * spans to decide that two record images read alike.
 */
#include "engine/tag_expressions.h"

#include <algorithm>

#include "engine/cdx/search_key.h"
#include "engine/field_values.h"
#include "engine/index_side.h"
#include "engine/table_engine.h"
#include "engine/work_area.h"

namespace quorvel::engine {

namespace {

// The table's fields as the compiler sees them: numbered by their place among the fields, of
// the kind their blank value reads as.
class AreaFields : public expr::FieldResolver {
 public:
  // The blank record is built once and serves only to learn the kind of value each field reads as.
  explicit AreaFields(const WorkArea& area) : area_(area), blank_(area.BlankRecord()) {}

  std::optional<expr::FieldRef> FindField(std::string_view upperName) const override {
    const Field* field = area_.FindField(upperName);
    if (field == nullptr) return std::nullopt;
    // The index is the field's position in area.fields, the same numbering that
    // RecordBytes::FieldValue and the compiled inputs use.
    const auto index = static_cast<int>(field - area_.fields.data());
    const ValueKind kind = ReadFieldValue(*field, blank_).kind();
    // A text field reads as all its bytes.
    std::optional<std::size_t> textLength;
    if (kind == ValueKind::Text) textLength = field->length;
    return expr::FieldRef{index, kind, textLength};
  }
  bool IsOwnAlias(std::string_view upperAlias) const override { return !area_.alias.empty() && upperAlias == area_.alias; }

 private:
  const WorkArea& area_;
  std::vector<std::uint8_t> blank_;
};

// One record's bytes as the evaluator reads them.
class RecordBytes : public expr::RecordContext {
 public:
  RecordBytes(const WorkArea& area, std::span<const std::uint8_t> record, bool deleted, std::uint32_t number)
      : area_(area), record_(record), deleted_(deleted), number_(number) {}

  // An index outside the fields, or a field that runs past the buffer, reads as nil rather than
  // reading outside the record.
  Value FieldValue(int index) const override {
    if (index < 0 || static_cast<std::size_t>(index) >= area_.fields.size()) return Value();
    const Field& field = area_.fields[static_cast<std::size_t>(index)];
    if (std::size_t{field.offset} + field.length > record_.size()) return Value();
    return ReadFieldValue(field, record_);
  }
  bool Deleted() const override { return deleted_; }
  std::int64_t RecordNumber() const override { return number_; }

 private:
  const WorkArea& area_;
  std::span<const std::uint8_t> record_;
  bool deleted_;
  std::uint32_t number_;
};

// Makes the work area current for an evaluation and restores the previous one afterwards.
class CurrentAreaScope {
 public:
  // The destructor restores the previous area even when QuitUnwind passes through the evaluation.
  CurrentAreaScope(TableEngine& engine, int area) : engine_(engine), previous_(engine.CurrentArea()) {
    engine_.SelectArea(area);
  }
  ~CurrentAreaScope() { engine_.SelectArea(previous_); }
  CurrentAreaScope(const CurrentAreaScope&) = delete;
  CurrentAreaScope& operator=(const CurrentAreaScope&) = delete;

 private:
  TableEngine& engine_;
  int previous_;
};

// The expression's value over one record's bytes. A failed operation is raised through the
// value raiser (setting `raised`) for a substitute, which takes the failed operation's place;
// the evaluation goes on with it. A quit request ends the evaluation.
Value EvaluateOrRaise(TableEngine& engine, const WorkArea& area, const expr::CompiledExpression& expression,
                      std::span<const std::uint8_t> record, bool deleted, std::uint32_t recordNumber, bool& raised) {
  // Every failure sets raised and is answered by the value raiser. The quit check comes after the
  // raise, so a quit requested from the handler ends the evaluation instead of going on with the
  // substitute.
  const expr::SubstituteSource substitutes = [&](const expr::EvaluationError& failed) -> std::optional<Value> {
    raised = true;
    ErrorRecord error;
    error.genCode = failed.genCode;
    error.subCode = failed.subCode;
    error.operation = failed.operation;
    error.args = failed.args;
    error.canSubstitute = true;
    Value substitute = engine.raiser().RaiseValueSubstitute(error);
    if (engine.process().quitRequested()) throw QuitUnwind{};
    return substitute;
  };
  expr::Evaluation result = expr::Evaluate(expression, RecordBytes(area, record, deleted, recordNumber), substitutes);
  return std::move(result.value);
}

// The expression over the current record, with its work area current.
Value EvaluateCurrent(TableEngine& engine, WorkArea& area, const expr::CompiledExpression& expression, bool& raised) {
  // A failed record read gives nil without evaluating, leaving raised unchanged.
  if (!engine.EnsureRecordRead(area)) return Value();
  CurrentAreaScope current(engine, area.number);
  return EvaluateOrRaise(engine, area, expression, area.record, area.deleted, area.recordNumber, raised);
}

// The value as a key of the tag, at the tag's full key length.
std::string KeyOfValue(const Value& value, const TagState& tag, std::uint32_t recordNumber) {
  std::string bytes = cdx::BuildSearchKey(value, *tag.tag, cdx::CompareMode::Exact, recordNumber).bytes;
  // A record's key always has the full key length, whatever value the expression gave.
  bytes.resize(tag.tag->keyLength(), static_cast<char>(tag.tag->padByte()));
  return bytes;
}

}  // namespace

std::optional<TagExpressions> CompileTagExpressions(const WorkArea& area, std::string keyText, std::string forText) {
  // An empty key text cannot compile, while an empty FOR text means the tag has no condition.
  if (keyText.empty()) return std::nullopt;
  const AreaFields fields(area);
  TagExpressions compiled;
  expr::CompileResult key = expr::Compile(keyText, fields);
  if (!key.expression) return std::nullopt;
  compiled.key = std::move(key.expression);
  if (!forText.empty()) {
    expr::CompileResult condition = expr::Compile(forText, fields);
    if (!condition.expression) return std::nullopt;
    compiled.condition = std::move(condition.expression);
  }
  compiled.keyText = std::move(keyText);
  compiled.forText = std::move(forText);
  std::vector<int> read = compiled.key->fieldsRead();
  if (compiled.condition) {
    const std::vector<int>& more = compiled.condition->fieldsRead();
    read.insert(read.end(), more.begin(), more.end());
  }
  // Sorting and removing duplicates leave one span per field read by either expression, in field
  // order.
  std::sort(read.begin(), read.end());
  read.erase(std::unique(read.begin(), read.end()), read.end());
  for (const int index : read) {
    // A number outside the fields reads as nothing whatever the record holds.
    if (index < 0 || static_cast<std::size_t>(index) >= area.fields.size()) continue;
    const Field& field = area.fields[static_cast<std::size_t>(index)];
    compiled.inputs.push_back(RecordSpan{field.offset, field.length});
  }
  const bool conditionReadsDeleted = compiled.condition && compiled.condition->readsDeletedFlag();
  compiled.readsDeletedFlag = compiled.key->readsDeletedFlag() || conditionReadsDeleted;
  compiled.mayFail = compiled.key->mayFail() || (compiled.condition && compiled.condition->mayFail());
  return compiled;
}

Value EvaluateOnBlankRecord(TableEngine& engine, const WorkArea& area, const expr::CompiledExpression& expression) {
  bool raised = false;
  // The blank record is evaluated as the record numbered one past the count, not deleted; any
  // raise is discarded.
  return EvaluateOrRaise(engine, area, expression, area.BlankRecord(), false, area.recordCount + 1, raised);
}

std::string RecordKey(TableEngine& engine, WorkArea& area, const TagState& tag) {
  bool raised = false;
  return RecordKey(engine, area, tag, raised);
}

bool RecordInTag(TableEngine& engine, WorkArea& area, const TagState& tag) {
  bool raised = false;
  return RecordInTag(engine, area, tag, raised);
}

std::string RecordKey(TableEngine& engine, WorkArea& area, const TagState& tag, bool& raised) {
  const expr::CompiledExpression& key = *tag.expressions.key;
  Value value;
  const std::optional<int> single = key.singleField();
  // A key that is a single field is read straight from the record through FieldValue, without
  // making the area current or raising anything. An index outside the fields falls back to full
  // evaluation.
  if (single && static_cast<std::size_t>(*single) < area.fields.size()) {
    value = engine.FieldValue(area, area.fields[static_cast<std::size_t>(*single)]);
  } else {
    value = EvaluateCurrent(engine, area, key, raised);
  }
  return KeyOfValue(value, tag, area.recordNumber);
}

bool RecordInTag(TableEngine& engine, WorkArea& area, const TagState& tag, bool& raised) {
  if (!tag.expressions.condition) return true;
  const Value value = EvaluateCurrent(engine, area, *tag.expressions.condition, raised);
  // A condition that gives anything but a logical value puts the record outside the tag.
  return value.isLogical() && value.logical();
}

std::string KeyOfBytes(const WorkArea& area, const TagState& tag, std::span<const std::uint8_t> record, bool deleted) {
  // The key is evaluated without a substitute source and numbered with the area's current record
  // number, whatever record the bytes came from.
  const expr::Evaluation result =
      expr::Evaluate(*tag.expressions.key, RecordBytes(area, record, deleted, area.recordNumber));
  return KeyOfValue(result.value, tag, area.recordNumber);
}

bool InTagByBytes(const WorkArea& area, const TagState& tag, std::span<const std::uint8_t> record, bool deleted) {
  if (!tag.expressions.condition) return true;
  const expr::Evaluation result =
      expr::Evaluate(*tag.expressions.condition, RecordBytes(area, record, deleted, area.recordNumber));
  return result.value.isLogical() && result.value.logical();
}

bool SameInputs(const TagExpressions& tag, std::span<const std::uint8_t> record, bool deleted,
                std::span<const std::uint8_t> other, bool otherDeleted) {
  // The deleted flags matter only when an expression reads them. A span past the end of either
  // buffer counts as different, so a true result always means both images hold the same bytes in
  // every span the expressions read.
  if (tag.readsDeletedFlag && deleted != otherDeleted) return false;
  for (const RecordSpan& span : tag.inputs) {
    const std::size_t end = std::size_t{span.offset} + span.length;
    if (end > record.size() || end > other.size()) return false;
    if (!std::equal(record.begin() + span.offset, record.begin() + end, other.begin() + span.offset)) return false;
  }
  return true;
}

}  // namespace quorvel::engine
