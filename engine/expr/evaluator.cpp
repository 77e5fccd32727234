// Evaluates a compiled expression over one record.

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/expr/expression.h"
#include "engine/expr/syntax_tree.h"
#include "engine/expr/value_text.h"
#include "errors/error_record.h"

namespace quorvel::expr {

namespace {

// SUBCODEs of the operators' argument errors (this engine's own numbering).
int OperatorSubCode(BinaryOp op) {
  // Each enumerator returns here; the trailing 0 is reached only for a value outside them.
  switch (op) {
    case BinaryOp::Add: return 1081;
    case BinaryOp::Subtract: return 1082;
    case BinaryOp::Multiply: return 1083;
    case BinaryOp::Divide: return 1084;
    case BinaryOp::ExactEqual: return 1070;
    case BinaryOp::Equal: return 1071;
    case BinaryOp::NotEqual: return 1072;
    case BinaryOp::Less: return 1073;
    case BinaryOp::LessEqual: return 1074;
    case BinaryOp::Greater: return 1075;
    case BinaryOp::GreaterEqual: return 1076;
    case BinaryOp::Contains: return 1109;
  }
  return 0;
}

const char* OperatorName(BinaryOp op) {
  switch (op) {
    case BinaryOp::Add: return "+";
    case BinaryOp::Subtract: return "-";
    case BinaryOp::Multiply: return "*";
    case BinaryOp::Divide: return "/";
    case BinaryOp::ExactEqual: return "==";
    case BinaryOp::Equal: return "=";
    case BinaryOp::NotEqual: return "<>";
    case BinaryOp::Less: return "<";
    case BinaryOp::LessEqual: return "<=";
    case BinaryOp::Greater: return ">";
    case BinaryOp::GreaterEqual: return ">=";
    case BinaryOp::Contains: return "$";
  }
  return "";
}

constexpr int kZeroDivisorSubCode = 1340;

// A failed operation; `declined` once the substitute source gave no value for it, so that the
// levels around it pass it on without asking again.
struct Failure {
  EvaluationError error;
  bool declined = false;
};

// Every failure leaves its operation through Fail; Evaluator::Eval of the failed node then goes
// on with a substitute or passes the failure on.
[[noreturn]] void Fail(int genCode, int subCode, std::string operation, std::vector<Value> args) {
  // Thrown by value and caught by reference in Eval, so setting declined there marks the same
  // object that is rethrown to the outer levels.
  throw Failure{{genCode, subCode, std::move(operation), std::move(args)}, false};
}

[[noreturn]] void ArgumentError(BinaryOp op, const Value& a, const Value& b) {
  Fail(gencode::kArgument, OperatorSubCode(op), OperatorName(op), {a, b});
}

int Sign(double d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

// Two integers compare exactly; any other pair compares by the sign of the double difference, so 3
// against 3.0 gives 0.
int CompareNumbers(const Value& a, const Value& b) {
  if (a.isInteger() && b.isInteger()) {
    return a.integer() < b.integer() ? -1 : (a.integer() > b.integer() ? 1 : 0);
  }
  return Sign(a.number() - b.number());
}

Value NumberResult(double value, int decimals) {
  if (std::isfinite(value) && std::trunc(value) == value && decimals == 0 &&
      std::fabs(value) < 9.0e18) {
    return Value::Integer(static_cast<std::int64_t>(value));
  }
  return Value::Double(value, 0, decimals);
}

Value TextOrOverflow(std::string text, const char* op, const Value& a, const Value& b) {
  // Both operands go into the error so that a substitute source can see what overflowed.
  if (text.size() > kMaxTextLength) Fail(gencode::kStringOverflow, 1209, op, {a, b});
  return Value::Text(std::move(text));
}

// A date moved by whole days; the empty date stays empty, and so does a date moved out of
// the calendar.
Value DateShifted(const Value& date, double days) {
  if (date.julianDay() <= 0) return Value::Date(0);
  // Days are truncated toward zero, so adding 1.9 moves one day forward and adding -1.9 moves one
  // day back.
  const double shifted = static_cast<double>(date.julianDay()) + std::trunc(days);
  // The negated test also sends a NaN shift to the empty date.
  if (!(shifted > 0 && shifted < 1.0e8)) return Value::Date(0);
  return Value::Date(static_cast<std::int32_t>(shifted));
}

class Evaluator {
 public:
  Evaluator(const RecordContext& record, const SubstituteSource& substitutes)
      : record_(record), substitutes_(substitutes) {}

  // The node's value; when the node's own operation fails, the substitute source's value
  // stands for it, so that the operations around it go on.
  Value Eval(const Node& n) {
    try {
      return Operate(n);
    } catch (Failure& failure) {
      // Without a source, or once an inner level's source declined this same failure, it goes up
      // unchanged; a substituted failure never reaches the outer levels.
      if (!substitutes_ || failure.declined) throw;
      std::optional<Value> substitute = substitutes_(failure.error);
      if (!substitute) {
        // Marked before rethrowing so that each enclosing Eval rethrows at once instead of asking
        // the source again.
        failure.declined = true;
        throw;
      }
      return std::move(*substitute);
    }
  }

 private:
  // Children go through Eval, so a failure below is substituted at its own node before this node's
  // operation sees the value.
  Value Operate(const Node& n) {
    switch (n.kind) {
      case NodeKind::Literal: return n.literal;
      case NodeKind::Field: return record_.FieldValue(n.field);
      case NodeKind::Deleted: return Value::Logical(record_.Deleted());
      case NodeKind::RecNo: return Value::Integer(record_.RecordNumber());
      case NodeKind::Call: return Call(n);
      case NodeKind::Iif: {
        // Only the chosen branch is evaluated; failures in the other branch never happen.
        const Value condition = Eval(n.args[0]);
        if (!condition.isLogical()) Fail(gencode::kArgument, 1066, "IIF", {condition});
        return Eval(n.args[condition.logical() ? 1 : 2]);
      }
      case NodeKind::Negate: {
        const Value v = Eval(n.args[0]);
        if (!v.isNumber()) Fail(gencode::kArgument, 1080, "-", {v});
        // Negating INT64_MIN would overflow, so that one value takes the double path; width and
        // decimals are kept either way.
        if (v.isInteger() && v.integer() != std::numeric_limits<std::int64_t>::min()) {
          return Value::Integer(-v.integer(), v.width(), v.decimals());
        }
        return Value::Double(-v.number(), v.width(), v.decimals());
      }
      case NodeKind::Not: {
        const Value v = Eval(n.args[0]);
        if (!v.isLogical()) Fail(gencode::kArgument, 1077, ".NOT.", {v});
        return Value::Logical(!v.logical());
      }
      case NodeKind::And:
      case NodeKind::Or: {
        const bool isAnd = n.kind == NodeKind::And;
        const Value left = Eval(n.args[0]);
        if (!left.isLogical()) Fail(gencode::kArgument, isAnd ? 1078 : 1079, isAnd ? ".AND." : ".OR.", {left});
        // A false left for .AND. or a true left for .OR. is the result, and the right side is
        // never evaluated.
        if (left.logical() != isAnd) return left;
        const Value right = Eval(n.args[1]);
        if (!right.isLogical()) {
          Fail(gencode::kArgument, isAnd ? 1078 : 1079, isAnd ? ".AND." : ".OR.", {left, right});
        }
        return right;
      }
      // Both operands are evaluated before Binary checks their kinds; as function arguments, they
      // have no fixed evaluation order.
      case NodeKind::Binary: return Binary(n.op, Eval(n.args[0]), Eval(n.args[1]));
    }
    return Value();
  }

  // Every argument is evaluated first, then checked against the function's declared kinds; a kind
  // mismatch fails with the argument general code, and a nonzero apply result fails with that
  // result as general code, both under the function's subcode.
  Value Call(const Node& n) {
    std::vector<Value> args;
    args.reserve(n.args.size());
    for (const Node& a : n.args) args.push_back(Eval(a));
    const FunctionSpec& f = *n.function;
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (args[i].kind() != f.argKinds[i]) Fail(gencode::kArgument, f.subCode, f.name, args);
    }
    Value result;
    // Zero means success with result filled in.
    const int failure = f.apply(args, result);
    if (failure != 0) Fail(failure, f.subCode, f.name, args);
    return result;
  }

  static Value Binary(BinaryOp op, const Value& a, const Value& b) {
    const char* name = OperatorName(op);
    switch (op) {
      case BinaryOp::Add:
        if (a.isText() && b.isText()) return TextOrOverflow(a.text() + b.text(), name, a, b);
        if (a.isNumber() && b.isNumber()) return Add(a, b, false);
        if (a.isDate() && b.isNumber()) return DateShifted(a, b.number());
        if (a.isNumber() && b.isDate()) return DateShifted(b, a.number());
        // ArgumentError never returns, so no case falls into the next.
        ArgumentError(op, a, b);
      case BinaryOp::Subtract:
        if (a.isText() && b.isText()) {
          // The left operand's trailing blanks move to the end of the result.
          const std::size_t end = a.text().find_last_not_of(' ');
          // For example, "ab  " - "cd" gives "abcd  "; an all-blank left keeps no characters and
          // moves all its blanks to the end.
          const std::size_t kept = end == std::string::npos ? 0 : end + 1;
          return TextOrOverflow(a.text().substr(0, kept) + b.text() + std::string(a.text().size() - kept, ' '),
                                name, a, b);
        }
        if (a.isNumber() && b.isNumber()) return Add(a, b, true);
        if (a.isDate() && b.isNumber()) return DateShifted(a, -b.number());
        // Two dates give their distance in days as an integer.
        if (a.isDate() && b.isDate()) return Value::Integer(a.julianDay() - b.julianDay());
        ArgumentError(op, a, b);
      case BinaryOp::Multiply:
        if (!a.isNumber() || !b.isNumber()) ArgumentError(op, a, b);
        if (a.isInteger() && b.isInteger()) {
          std::int64_t product = 0;
          // An integer product that overflows int64 falls through to double arithmetic.
          if (!__builtin_mul_overflow(a.integer(), b.integer(), &product)) return Value::Integer(product);
        }
        return NumberResult(a.number() * b.number(), a.decimals() + b.decimals());
      case BinaryOp::Divide:
        if (!a.isNumber() || !b.isNumber()) ArgumentError(op, a, b);
        // Tested on number(), so both an integer 0 and 0.0 divisor fail here, before any division.
        if (b.number() == 0) Fail(gencode::kZeroDivisor, kZeroDivisorSubCode, name, {a, b});
        // Exact integer division stays an integer, so 6 / 3 gives 2 while 7 / 2 gives 3.5 as a
        // double; -1 is excluded because INT64_MIN / -1 overflows.
        if (a.isInteger() && b.isInteger() && b.integer() != -1 && a.integer() % b.integer() == 0) {
          return Value::Integer(a.integer() / b.integer());
        }
        return Value::Double(a.number() / b.number(), 0, std::max(a.decimals(), b.decimals()));
      case BinaryOp::Contains:
        if (!a.isText() || !b.isText()) ArgumentError(op, a, b);
        // An empty left text is contained nowhere: "" $ "abc" is false.
        return Value::Logical(!a.text().empty() && b.text().find(a.text()) != std::string::npos);
      default:
        break;
    }
    // Comparisons need equal kinds; integers and doubles share the Number kind, so they compare
    // with each other.
    if (a.kind() != b.kind()) ArgumentError(op, a, b);
    int order = 0;
    switch (a.kind()) {
      case ValueKind::Text:
        // == compares the texts byte for byte; the other comparisons go through CompareTexts.
        if (op == BinaryOp::ExactEqual) return Value::Logical(a.text() == b.text());
        order = CompareTexts(a.text(), b.text(), true);
        break;
      case ValueKind::Number: order = CompareNumbers(a, b); break;
      case ValueKind::Date: order = a.julianDay() < b.julianDay() ? -1 : (a.julianDay() > b.julianDay() ? 1 : 0); break;
      // False orders before true.
      case ValueKind::Logical: order = static_cast<int>(a.logical()) - static_cast<int>(b.logical()); break;
      default: ArgumentError(op, a, b);
    }
    switch (op) {
      case BinaryOp::Equal:
      case BinaryOp::ExactEqual: return Value::Logical(order == 0);
      case BinaryOp::NotEqual: return Value::Logical(order != 0);
      case BinaryOp::Less: return Value::Logical(order < 0);
      case BinaryOp::LessEqual: return Value::Logical(order <= 0);
      case BinaryOp::Greater: return Value::Logical(order > 0);
      case BinaryOp::GreaterEqual: return Value::Logical(order >= 0);
      // Reached only for an operator handled in the first switch, which has already returned.
      default: return Value();
    }
  }

  // Integer pairs stay integers unless the result overflows; then both go as doubles, keeping the
  // larger decimal count.
  static Value Add(const Value& a, const Value& b, bool subtract) {
    if (a.isInteger() && b.isInteger()) {
      std::int64_t sum = 0;
      const bool overflow = subtract ? __builtin_sub_overflow(a.integer(), b.integer(), &sum)
                                     : __builtin_add_overflow(a.integer(), b.integer(), &sum);
      if (!overflow) return Value::Integer(sum);
    }
    const double sum = subtract ? a.number() - b.number() : a.number() + b.number();
    return Value::Double(sum, 0, std::max(a.decimals(), b.decimals()));
  }

  const RecordContext& record_;
  const SubstituteSource& substitutes_;
};

}  // namespace

// A failure that no Eval level substituted ends here as result.error, with value left default;
// exceptions thrown by the substitute source itself are not Failure and pass through to the
// caller.
Evaluation Evaluate(const CompiledExpression& expression, const RecordContext& record,
                    const SubstituteSource& substitutes) {
  Evaluation result;
  try {
    Evaluator evaluator(record, substitutes);
    result.value = evaluator.Eval(expression.root());
  } catch (Failure& failure) {
    result.error = std::move(failure.error);
  }
  return result;
}

}  // namespace quorvel::expr
