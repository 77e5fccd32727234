#pragma once
// The compiled form of an expression: a tree whose every node knows the kind of its value.

#include <cstddef>
#include <optional>
#include <vector>

#include "engine/expr/functions.h"
#include "values/value.h"

namespace quorvel::expr {

enum class NodeKind { Literal, Field, Deleted, RecNo, Call, Iif, Negate, Not, And, Or, Binary };

enum class BinaryOp {
  Add,
  Subtract,
  Multiply,
  Divide,
  Equal,       // =  (prefix rule for texts)
  ExactEqual,  // ==
  NotEqual,    // != <> #
  Less,
  LessEqual,
  Greater,
  GreaterEqual,
  Contains,    // $
};

struct Node {
  NodeKind kind = NodeKind::Literal;
  ValueKind type = ValueKind::Nil;  // the kind of the node's value
  Value literal;                    // Literal
  int field = -1;                   // Field
  std::optional<std::size_t> fieldTextLength;  // Field of a text kind: its longest text, if known
  const FunctionSpec* function = nullptr;  // Call
  BinaryOp op = BinaryOp::Add;      // Binary
  std::vector<Node> args;           // operands and arguments, in order
};

}  // namespace quorvel::expr
