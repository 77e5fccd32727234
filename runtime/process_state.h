#pragma once
// Exit status, quit request and the exit-procedures flag: kept once for the process.

namespace quorvel {

class ProcessState {
 public:
  // Stores the status the process ends with; returns the one before.
  int SetExitStatus(int status) {
    const int before = exitStatus_;
    exitStatus_ = status;
    return before;
  }
  int exitStatus() const { return exitStatus_; }

  // Runs the exit procedures if still allowed (the program has none), then sets the request.
  void RequestQuit() {
    exitProceduresAllowed_ = false;
    quitRequest_ = true;
  }
  void SkipExitProcedures() { exitProceduresAllowed_ = false; }
  bool exitProceduresAllowed() const { return exitProceduresAllowed_; }

  bool quitRequested() const { return quitRequest_; }
  // The closing sequence clears it before it closes the tables.
  void ClearQuitRequest() { quitRequest_ = false; }

 private:
  int exitStatus_ = 0;
  bool quitRequest_ = false;
  bool exitProceduresAllowed_ = true;
};

// Thrown when a step gives up because a quit request is pending: it unwinds the run to the
// process level, which then runs the closing sequence. Scoped guards leave every lock and
// pending change consistent on the way.
struct QuitUnwind {};

}  // namespace quorvel
