#pragma once
// Call levels as traces show them: MAIN with the line of the statement under way, and above
// it the operation under way, named by its trace name at line 0.

#include <string>
#include <vector>

namespace quorvel {

struct CallLevel {
  std::string name;
  int line = 0;
  bool ownModule = false;  // a procedure of the program's own source module (Source\Quorvel)
};

class CallStack {
 public:
  // The name is copied once, into the new level in place.
  void Push(const char* name, int line, bool ownModule) {
    CallLevel& level = levels_.emplace_back();
    level.name.assign(name);
    level.line = line;
    level.ownModule = ownModule;
  }
  void Pop() {
    if (!levels_.empty()) levels_.pop_back();
  }
  // Sets the line of the innermost level (MAIN does so at each statement).
  void SetLine(int line) {
    if (!levels_.empty()) levels_.back().line = line;
  }
  bool empty() const { return levels_.empty(); }
  const CallLevel& innermost() const { return levels_.back(); }
  // Outermost first; read it backwards for "innermost first".
  const std::vector<CallLevel>& levels() const { return levels_; }
  std::size_t depth() const { return levels_.size(); }

 private:
  std::vector<CallLevel> levels_;
};

// A call level for the duration of an operation that has a trace name (line 0).
class TraceScope {
 public:
  TraceScope(CallStack& stack, const char* traceName, bool ownModule = false) : stack_(stack) {
    stack_.Push(traceName, 0, ownModule);
  }
  ~TraceScope() { stack_.Pop(); }
  TraceScope(const TraceScope&) = delete;
  TraceScope& operator=(const TraceScope&) = delete;

 private:
  CallStack& stack_;
};

// The program's own module, as cancel and unrecoverable traces name it.
inline constexpr const char* kOwnModuleName = "Source\\Quorvel";

}  // namespace quorvel
