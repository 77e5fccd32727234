// Compiles an expression text into a tree, checking the kinds of every operand.

#include <memory>

#include "engine/expr/expression.h"
#include "engine/expr/expression_facts.h"
#include "engine/expr/lexer.h"
#include "engine/expr/syntax_tree.h"

namespace quorvel::expr {

namespace {

// Deeper nesting than this does not compile (it guards the recursion of the parser and of
// the evaluation).
constexpr int kMaxDepth = 64;

// Thrown by Fail anywhere in the parser and caught only in Compile, which keeps its reason as the
// error text.
struct CompileFailure {
  std::string reason;
};

// Recursive-descent parser that checks kinds as it builds, so every node leaves with its ValueKind
// set and only well-typed trees come out. Precedence from lowest: .OR., .AND., .NOT., comparisons,
// + and -, * and /, a unary sign, then literals, parentheses, names and calls.
class Parser {
 public:
  Parser(std::vector<Token> tokens, const FieldResolver& fields) : tokens_(std::move(tokens)), fields_(fields) {}

  // All tokens must be used; anything left after one full expression fails.
  Node ParseAll() {
    Node root = ParseOr();
    if (Peek().kind != TokenKind::End) Fail("unexpected '" + Peek().text + "'");
    return root;
  }

 private:
  [[noreturn]] static void Fail(std::string reason) { throw CompileFailure{std::move(reason)}; }

  // Looking past the end returns the last token, which Tokenize makes End, so lookahead never
  // leaves the vector.
  const Token& Peek(std::size_t ahead = 0) const {
    const std::size_t at = pos_ + ahead < tokens_.size() ? pos_ + ahead : tokens_.size() - 1;
    return tokens_[at];
  }
  // Never moves past the last token, so further Takes keep returning End.
  const Token& Take() {
    const Token& t = tokens_[pos_];
    if (pos_ + 1 < tokens_.size()) ++pos_;
    return t;
  }
  bool Accept(TokenKind kind) {
    if (Peek().kind != kind) return false;
    Take();
    return true;
  }
  void Expect(TokenKind kind, const char* what) {
    if (!Accept(kind)) Fail(std::string("expected ") + what);
  }

  // Counts nesting on the way in and out. Only ParseNot, ParseUnary and ParsePrimary open a level,
  // so a flat chain such as a+b+c stays shallow while parentheses, calls and repeated signs deepen
  // it.
  struct Depth {
    explicit Depth(int& d) : depth(d) {
      if (++depth > kMaxDepth) Fail("nested too deeply");
    }
    ~Depth() { --depth; }
    int& depth;
  };

  static Node Make(NodeKind kind, ValueKind type, std::vector<Node> args) {
    Node n;
    n.kind = kind;
    n.type = type;
    n.args = std::move(args);
    return n;
  }

  static void RequireLogical(const Node& n, const char* op) {
    if (n.type != ValueKind::Logical) Fail(std::string(op) + " needs logical operands");
  }

  // Left-associative: a .OR. b .OR. c builds Or(Or(a, b), c); both sides are parsed before their
  // kinds are checked.
  Node ParseOr() {
    Node left = ParseAnd();
    while (Accept(TokenKind::Or)) {
      Node right = ParseAnd();
      RequireLogical(left, ".OR.");
      RequireLogical(right, ".OR.");
      left = Make(NodeKind::Or, ValueKind::Logical, {std::move(left), std::move(right)});
    }
    return left;
  }

  Node ParseAnd() {
    Node left = ParseNot();
    while (Accept(TokenKind::And)) {
      Node right = ParseNot();
      RequireLogical(left, ".AND.");
      RequireLogical(right, ".AND.");
      left = Make(NodeKind::And, ValueKind::Logical, {std::move(left), std::move(right)});
    }
    return left;
  }

  // Right-recursive, so .NOT. .NOT. x nests, and each level counts toward kMaxDepth.
  Node ParseNot() {
    if (Accept(TokenKind::Not)) {
      Depth d(depth_);
      Node operand = ParseNot();
      RequireLogical(operand, ".NOT.");
      return Make(NodeKind::Not, ValueKind::Logical, {std::move(operand)});
    }
    return ParseComparison();
  }

  static std::optional<BinaryOp> ComparisonOp(TokenKind kind) {
    switch (kind) {
      case TokenKind::Equal: return BinaryOp::Equal;
      case TokenKind::ExactEqual: return BinaryOp::ExactEqual;
      case TokenKind::NotEqual: return BinaryOp::NotEqual;
      case TokenKind::Less: return BinaryOp::Less;
      case TokenKind::LessEqual: return BinaryOp::LessEqual;
      case TokenKind::Greater: return BinaryOp::Greater;
      case TokenKind::GreaterEqual: return BinaryOp::GreaterEqual;
      case TokenKind::Dollar: return BinaryOp::Contains;
      default: return std::nullopt;
    }
  }

  static bool Comparable(ValueKind k) {
    return k == ValueKind::Text || k == ValueKind::Number || k == ValueKind::Date || k == ValueKind::Logical;
  }

  // Comparisons chain left to right and each gives Logical, so a = b = c compares the logical a =
  // b with c, and c must be logical.
  Node ParseComparison() {
    Node left = ParseSum();
    while (const std::optional<BinaryOp> op = ComparisonOp(Peek().kind)) {
      Take();
      Node right = ParseSum();
      if (*op == BinaryOp::Contains) {
        if (left.type != ValueKind::Text || right.type != ValueKind::Text) Fail("$ needs texts");
      } else if (left.type != right.type || !Comparable(left.type)) {
        Fail("comparison of different kinds");
      }
      left = Binary(*op, ValueKind::Logical, std::move(left), std::move(right));
    }
    return left;
  }

  static Node Binary(BinaryOp op, ValueKind type, Node left, Node right) {
    Node n = Make(NodeKind::Binary, type, {std::move(left), std::move(right)});
    n.op = op;
    return n;
  }

  // The kind of a + b or a - b, or Nil when the operands do not go together.
  static ValueKind SumKind(bool add, ValueKind a, ValueKind b) {
    using K = ValueKind;
    // Example: date + number and number + date give a date, date - date gives a number, and number
    // - date gives Nil, which fails.
    if (a == K::Text && b == K::Text) return K::Text;
    if (a == K::Number && b == K::Number) return K::Number;
    if (a == K::Date && b == K::Number) return K::Date;
    if (add && a == K::Number && b == K::Date) return K::Date;
    if (!add && a == K::Date && b == K::Date) return K::Number;
    return K::Nil;
  }

  Node ParseSum() {
    Node left = ParseProduct();
    for (;;) {
      const bool add = Peek().kind == TokenKind::Plus;
      if (!add && Peek().kind != TokenKind::Minus) return left;
      Take();
      Node right = ParseProduct();
      const ValueKind type = SumKind(add, left.type, right.type);
      if (type == ValueKind::Nil) Fail(add ? "+ of these kinds" : "- of these kinds");
      left = Binary(add ? BinaryOp::Add : BinaryOp::Subtract, type, std::move(left), std::move(right));
    }
  }

  Node ParseProduct() {
    Node left = ParseUnary();
    for (;;) {
      const bool multiply = Peek().kind == TokenKind::Star;
      if (!multiply && Peek().kind != TokenKind::Slash) return left;
      Take();
      Node right = ParseUnary();
      // * and / take numbers only, and the result is always Number.
      if (left.type != ValueKind::Number || right.type != ValueKind::Number) Fail("* and / need numbers");
      left = Binary(multiply ? BinaryOp::Multiply : BinaryOp::Divide, ValueKind::Number, std::move(left),
                    std::move(right));
    }
  }

  // A leading + is dropped once its operand is checked to be a number; only - builds a Negate
  // node, so - - x nests two Negates.
  Node ParseUnary() {
    const bool minus = Peek().kind == TokenKind::Minus;
    if (minus || Peek().kind == TokenKind::Plus) {
      Take();
      Depth d(depth_);
      Node operand = ParseUnary();
      if (operand.type != ValueKind::Number) Fail("sign before a value that is no number");
      if (!minus) return operand;
      return Make(NodeKind::Negate, ValueKind::Number, {std::move(operand)});
    }
    return ParsePrimary();
  }

  Node ParsePrimary() {
    Depth d(depth_);
    const Token& t = Take();
    switch (t.kind) {
      case TokenKind::Literal: {
        // The node takes its kind from the literal's value, so a text literal is Text, .T. is
        // Logical and so on.
        Node n = Make(NodeKind::Literal, t.value.kind(), {});
        n.literal = t.value;
        return n;
      }
      case TokenKind::LeftParen: {
        Node inner = ParseOr();
        Expect(TokenKind::RightParen, "')'");
        return inner;
      }
      case TokenKind::Identifier:
        return ParseName(t.text);
      default:
        Fail("unexpected '" + t.text + "'");
    }
  }

  // A name followed by ( is a call, one followed by -> is an aliased field, and any other name is
  // a field of this table.
  Node ParseName(const std::string& name) {
    if (Accept(TokenKind::LeftParen)) return ParseCall(name);
    if (Accept(TokenKind::Arrow)) {
      if (Peek().kind != TokenKind::Identifier) Fail("field name expected after ->");
      const std::string field = Take().text;
      // The alias FIELD is always accepted; any other alias must be one the resolver calls this
      // table's own.
      if (name != "FIELD" && !fields_.IsOwnAlias(name)) Fail("alias " + name + " is not this table's");
      return FieldNode(field);
    }
    return FieldNode(name);
  }

  // The resolver fixes the node's kind, field number and text length; fieldTextLength feeds the
  // length bound behind MayFail.
  Node FieldNode(const std::string& name) {
    const std::optional<FieldRef> ref = fields_.FindField(name);
    if (!ref) Fail("no field " + name);
    Node n = Make(NodeKind::Field, ref->kind, {});
    n.field = ref->index;
    n.fieldTextLength = ref->textLength;
    return n;
  }

  std::vector<Node> ParseArguments() {
    std::vector<Node> args;
    // An empty list () is accepted here, and ParseCall then checks the count.
    if (Accept(TokenKind::RightParen)) return args;
    do {
      args.push_back(ParseOr());
    } while (Accept(TokenKind::Comma));
    Expect(TokenKind::RightParen, "')'");
    return args;
  }

  Node ParseCall(const std::string& name) {
    std::vector<Node> args = ParseArguments();
    // DELETED gives Logical and RECNO gives Number, and both accept only ().
    if (name == "DELETED" || name == "RECNO") {
      if (!args.empty()) Fail(name + " takes no arguments");
      return Make(name == "DELETED" ? NodeKind::Deleted : NodeKind::RecNo,
                  name == "DELETED" ? ValueKind::Logical : ValueKind::Number, {});
    }
    if (name == "IIF") {
      if (args.size() != 3) Fail("IIF takes three arguments");
      RequireLogical(args[0], "IIF");
      // Both branches must share one kind, which becomes the kind of the IIF node; the condition
      // must be logical.
      if (args[1].type != args[2].type) Fail("IIF branches of different kinds");
      const ValueKind type = args[1].type;
      return Make(NodeKind::Iif, type, std::move(args));
    }
    const FunctionSpec* f = FindFunction(name);
    if (f == nullptr) Fail("unknown function " + name);
    const int count = static_cast<int>(args.size());
    if (count < f->minArgs || count > f->maxArgs) Fail("wrong argument count for " + name);
    // Indexing argKinds stays in range because count already lies within maxArgs, at most 3 in the
    // table.
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (args[i].type != f->argKinds[i]) Fail("wrong argument kind for " + name);
    }
    Node n = Make(NodeKind::Call, f->result, std::move(args));
    n.function = f;
    return n;
  }

  std::vector<Token> tokens_;
  std::size_t pos_ = 0;
  const FieldResolver& fields_;
  int depth_ = 0;
};

}  // namespace

// The reads and the failure fact are worked out once here from the finished tree, so later queries
// do not walk it again.
CompiledExpression::CompiledExpression(std::shared_ptr<const Node> root) : root_(std::move(root)) {
  const ExpressionReads reads = ReadsOf(*root_);
  fieldsRead_ = reads.fields;
  readsDeletedFlag_ = reads.deletedFlag;
  mayFail_ = MayFail(*root_);
}

ValueKind CompiledExpression::resultKind() const { return root_->type; }

// Gives a field number only when the whole expression is one field reference, such as NAME or
// FIELD->NAME.
std::optional<int> CompiledExpression::singleField() const {
  if (root_->kind == NodeKind::Field) return root_->field;
  return std::nullopt;
}

// A tokenizer error returns at once with its reason; a single token can only be End, so blank text
// is refused before parsing.
CompileResult Compile(std::string_view text, const FieldResolver& fields) {
  CompileResult result;
  std::optional<std::vector<Token>> tokens = Tokenize(text, result.error);
  if (!tokens) return result;
  if (tokens->size() == 1) {
    result.error = "empty expression";
    return result;
  }
  try {
    Parser parser(std::move(*tokens), fields);
    // The tree is held as a shared const node, so copies of the CompiledExpression refer to one
    // tree.
    result.expression = CompiledExpression(std::make_shared<const Node>(parser.ParseAll()));
  } catch (const CompileFailure& failure) {
    result.error = failure.reason;
  }
  return result;
}

}  // namespace quorvel::expr
