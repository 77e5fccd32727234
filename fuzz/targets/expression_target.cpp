// Target (5): key expressions and FOR conditions, compiled over a fixed table and evaluated
// over one of its records and over its blank record.

#include <algorithm>
#include <string>
#include <vector>

#include "engine/expr/expression.h"
#include "fuzz/targets/fuzz_targets.h"

namespace quorvel::fuzz {

namespace {

// value is what the ordinary record returns, and blank is what the blank record returns.
struct SampleField {
  const char* name;
  ValueKind kind;
  Value value;
  Value blank;
};

// The fields of a log table, as the application's tags use them.
class LogRecord : public expr::FieldResolver, public expr::RecordContext {
 public:
  explicit LogRecord(bool blank) : blank_(blank) {}

  // Matches the upper-case name exactly. The position in Fields becomes the field index that
  // FieldValue reads back, and an unknown name such as NOMBRE gives nullopt.
  std::optional<expr::FieldRef> FindField(std::string_view upperName) const override {
    const auto& fields = Fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (upperName == fields[i].name) return expr::FieldRef{static_cast<int>(i), fields[i].kind};
    }
    return std::nullopt;
  }
  bool IsOwnAlias(std::string_view upperAlias) const override { return upperAlias == "LOG1"; }

  Value FieldValue(int index) const override {
    const auto& f = Fields().at(static_cast<std::size_t>(index));
    return blank_ ? f.blank : f.value;
  }
  // The ordinary record counts as deleted and the blank one does not, so !DELETED() gives false on
  // one and true on the other.
  bool Deleted() const override { return !blank_; }
  // Record numbers 2 and 3 make RECNO() differ between the two records.
  std::int64_t RecordNumber() const override { return blank_ ? 3 : 2; }

 private:
  static const std::vector<SampleField>& Fields() {
    static const std::vector<SampleField> fields = {
        {"CALL", ValueKind::Text, Value::Text("ea4abc    "), Value::Text("          ")},
        {"CODENT", ValueKind::Text, Value::Text("EA  "), Value::Text("    ")},
        {"DXCC", ValueKind::Text, Value::Text(" 81"), Value::Text("   ")},
        {"FECHA", ValueKind::Date, Value::Date(2460311), Value::Date(0)},
        {"POTENCIA", ValueKind::Number, Value::Double(-12.5, 8, 2), Value::Double(0, 8, 2)},
        {"BANDA", ValueKind::Number, Value::Integer(14, 3, 0), Value::Integer(0, 3, 0)},
        {"QSL", ValueKind::Logical, Value::Logical(true), Value::Logical(false)},
        {"HORA", ValueKind::DateTime, Value::DateTime(2460311, 43200000), Value::DateTime(0, 0)},
        {"NOTA", ValueKind::Text, Value::Text(std::string("a\0b", 3)), Value::Text("")},
    };
    return fields;
  }
  bool blank_;
};

// Compiled once with the ordinary record as resolver, then run over both records. Text that does
// not compile is dropped, and the evaluation results are discarded.
void CompileAndEvaluate(std::string_view text) {
  const LogRecord record(false);
  const LogRecord blank(true);
  const expr::CompileResult compiled = expr::Compile(text, record);
  if (!compiled.expression) return;
  (void)expr::Evaluate(*compiled.expression, record);
  (void)expr::Evaluate(*compiled.expression, blank);
}

}  // namespace

void FuzzExpression(std::span<const std::uint8_t> data) {
  const std::string text(data.begin(), data.end());
  // find gives npos when there is no zero byte, and min turns that into the size, so the whole
  // text is one expression. For CODENT, a zero byte, then !DELETED(), split is 6 and the second
  // part starts at 7. A trailing zero byte still gives an empty second text.
  const std::size_t split = std::min(text.find('\0'), text.size());
  CompileAndEvaluate(std::string_view(text).substr(0, split));
  if (split < text.size()) CompileAndEvaluate(std::string_view(text).substr(split + 1));
}

}  // namespace quorvel::fuzz
