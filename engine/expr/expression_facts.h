#pragma once
// What can be told of a compiled tree without evaluating it: what it reads of a record, and
// whether some record can make its evaluation fail.

#include <vector>

#include "engine/expr/syntax_tree.h"

namespace quorvel::expr {

struct ExpressionReads {
  std::vector<int> fields;   // field numbers, ascending, each once
  bool deletedFlag = false;  // DELETED() appears
};

ExpressionReads ReadsOf(const Node& root);

// True unless the tree is made only of what cannot fail (see CompiledExpression::mayFail).
bool MayFail(const Node& root);

}  // namespace quorvel::expr
