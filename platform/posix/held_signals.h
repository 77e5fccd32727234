#pragma once
// Signals that would end or stop the process wherever it stands, held back for the process's
// one thread and taken only where the terminal console reads input or begins output. So no
// signal that can be caught ends or stops the process between two writes that belong together
// (a record and its index entries), and none leaves the terminal as the program set it.
//
// Two groups, held separately: the ending group (hang-up; the signals that end a process,
// SIGTERM, SIGINT, SIGQUIT and the rest; the stop signals; SIGCONT; SIGPIPE and SIGXFSZ, whose
// writes then fail with an error of their own instead) and the resize (SIGWINCH). A signal that
// the process was started ignoring and that would otherwise end or stop it stays ignored.

#include <signal.h>

namespace quorvel::platform {

// What came since the last look; several of one kind count once.
struct TakenSignals {
  bool hangUp = false;   // SIGHUP: the terminal went away
  bool end = false;      // asked to end: SIGTERM, SIGINT, SIGQUIT, SIGUSR1, SIGALRM, ...
  bool stop = false;     // asked to stop: SIGTSTP, SIGTTIN, SIGTTOU
  bool resumed = false;  // SIGCONT: continued after a stop
  bool resized = false;  // SIGWINCH

  TakenSignals& operator|=(const TakenSignals& other);
};

class HeldSignals {
 public:
  enum class Group { Ending, Resize };

  HeldSignals();
  // Lets through again whatever is still held.
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

  // Holds the group's signals back; nothing when they are held already.
  void Hold(Group group);
  // Drops what is pending of the group and lets its signals through again, except those that
  // were held back before Hold.
  void Release(Group group);
  // Drops what is pending of the group (it came before anything could depend on it).
  void Drop(Group group);
  bool holding(Group group) const { return holding_[Index(group)]; }

  // Takes every held signal that is pending, without waiting.
  TakenSignals Take();

  // Stops the process as SIGTSTP does and returns once it is continued (at once when the
  // system refuses the stop: a process group with no shell left to continue it).
  static void StopProcess();

 private:
  static int Index(Group group) { return group == Group::Ending ? 0 : 1; }
  sigset_t held_[2];
  sigset_t heldBefore_[2];  // what of the group was held back already at Hold
  bool holding_[2] = {false, false};
};

}  // namespace quorvel::platform
