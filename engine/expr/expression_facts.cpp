/*
 * Works out, without evaluating a compiled tree, which fields and whether the deleted flag it
 * reads, and whether some record can make its evaluation fail. ReadsOf walks every node, then
 * sorts and dedupes the field numbers. MayFail asks LongestText for a bound on the root's text and
 * treats a missing bound as possible failure.
 */
#include "engine/expr/expression_facts.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "engine/expr/value_text.h"

namespace quorvel::expr {

namespace {

constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

// Preorder walk that pushes field numbers with repeats; ReadsOf sorts and dedupes them afterwards.
void CollectReads(const Node& n, ExpressionReads& reads) {
  if (n.kind == NodeKind::Field) reads.fields.push_back(n.field);
  if (n.kind == NodeKind::Deleted) reads.deletedFlag = true;
  for (const Node& a : n.args) CollectReads(a, reads);
}

// Adds without wrapping: a sum past kUnbounded sticks at kUnbounded, so an unknown-length field
// plus anything still exceeds kMaxTextLength below.
std::size_t SaturatingSum(std::size_t a, std::size_t b) { return a > kUnbounded - b ? kUnbounded : a + b; }

// The longest text the node can give (0 for a node that gives none), or nullopt when some
// record can make its evaluation fail.
std::optional<std::size_t> LongestText(const Node& n) {
  switch (n.kind) {
    case NodeKind::Literal: return n.literal.isText() ? n.literal.text().size() : 0;
    // A text field of unknown length gives kUnbounded, which is still a value, so a bare field
    // never counts as failing; only concatenation or a function bound turns it into nullopt.
    case NodeKind::Field:
      if (n.type != ValueKind::Text) return 0;
      return n.fieldTextLength.value_or(kUnbounded);
    case NodeKind::Deleted:
    case NodeKind::RecNo: return 0;
    case NodeKind::Call: {
      std::optional<std::size_t> first;
      // Every argument must itself be failure-free; the first argument's bound is kept for
      // NoLongerThanFirstArg.
      for (const Node& a : n.args) {
        const std::optional<std::size_t> longest = LongestText(a);
        if (!longest) return std::nullopt;
        if (!first) first = longest;
      }
      switch (n.function->bound) {
        case CallBound::MayFail: return std::nullopt;
        case CallBound::NoLongerThanFirstArg:
          if (!first || *first > kMaxTextLength) return std::nullopt;
          return first;
        case CallBound::ShortText: return kShortResultLength;
        case CallBound::NotText: return 0;
      }
      return std::nullopt;
    }
    case NodeKind::Binary: {
      // Text concatenation, with or without moving the left operand's trailing blanks.
      const bool concatenation = (n.op == BinaryOp::Add || n.op == BinaryOp::Subtract) && n.type == ValueKind::Text;
      if (!concatenation) return std::nullopt;
      const std::optional<std::size_t> left = LongestText(n.args[0]);
      const std::optional<std::size_t> right = LongestText(n.args[1]);
      if (!left || !right) return std::nullopt;
      const std::size_t longest = SaturatingSum(*left, *right);
      if (longest > kMaxTextLength) return std::nullopt;
      return longest;
    }
    // These nodes always count as possibly failing, as does any Binary that is not a text
    // concatenation, comparisons and arithmetic included.
    case NodeKind::Iif:
    case NodeKind::Negate:
    case NodeKind::Not:
    case NodeKind::And:
    case NodeKind::Or: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

ExpressionReads ReadsOf(const Node& root) {
  ExpressionReads reads;
  CollectReads(root, reads);
  std::sort(reads.fields.begin(), reads.fields.end());
  reads.fields.erase(std::unique(reads.fields.begin(), reads.fields.end()), reads.fields.end());
  return reads;
}

bool MayFail(const Node& root) { return !LongestText(root).has_value(); }

}  // namespace quorvel::expr
