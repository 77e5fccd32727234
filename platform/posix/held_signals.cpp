#include "platform/posix/held_signals.h"

#include <pthread.h>

#include <ctime>
#include <initializer_list>

namespace quorvel::platform {
namespace {

enum class Kind { HangUp, End, Stop, Continue, Resize, WriteFailure };

Kind KindOf(int signal) {
  switch (signal) {
    case SIGHUP: return Kind::HangUp;
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU: return Kind::Stop;
    case SIGCONT: return Kind::Continue;
    case SIGWINCH: return Kind::Resize;
    case SIGPIPE:
    case SIGXFSZ: return Kind::WriteFailure;
    default: return Kind::End;
  }
}

// The ending group: every signal that ends or stops a process by its own action and does not
// come from a fault of the program itself (SIGSEGV and its like stay as they are), and SIGCONT.
sigset_t EndingGroup() {
  sigset_t group;
  sigemptyset(&group);
  for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO,
                     SIGXCPU, SIGPWR, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT, SIGPIPE, SIGXFSZ}) {
    sigaddset(&group, signal);
  }
#ifdef SIGSTKFLT
  sigaddset(&group, SIGSTKFLT);
#endif
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&group, signal);
  return group;
}

// A signal that would end or stop the process is held only while its action is the system's
// own: one the process was started ignoring stays ignored.
bool Holdable(int signal) {
  const Kind kind = KindOf(signal);
  if (kind == Kind::Continue || kind == Kind::Resize) return true;
  struct sigaction action {};
  if (sigaction(signal, nullptr, &action) != 0) return false;
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL;
}

// Takes the pending instances of one signal (a real-time signal may be queued several times).
bool TakePending(int signal) {
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  const timespec now{0, 0};
  bool taken = false;
  for (int i = 0; i < 64 && sigtimedwait(&one, nullptr, &now) == signal; ++i) taken = true;
  return taken;
}

}  // namespace

TakenSignals& TakenSignals::operator|=(const TakenSignals& other) {
  hangUp = hangUp || other.hangUp;
  end = end || other.end;
  stop = stop || other.stop;
  resumed = resumed || other.resumed;
  resized = resized || other.resized;
  return *this;
}

HeldSignals::HeldSignals() {
  for (int i = 0; i < 2; ++i) {
    sigemptyset(&held_[i]);
    sigemptyset(&heldBefore_[i]);
  }
}

HeldSignals::~HeldSignals() {
  Release(Group::Ending);
  Release(Group::Resize);
}

void HeldSignals::Hold(Group group) {
  const int i = Index(group);
  if (holding_[i]) return;
  sigset_t candidates;
  if (group == Group::Ending) {
    candidates = EndingGroup();
  } else {
    sigemptyset(&candidates);
    sigaddset(&candidates, SIGWINCH);
  }
  sigemptyset(&held_[i]);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&candidates, signal) == 1 && Holdable(signal)) sigaddset(&held_[i], signal);
  }
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &held_[i], &previous);
  sigemptyset(&heldBefore_[i]);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&held_[i], signal) == 1 && sigismember(&previous, signal) == 1) sigaddset(&heldBefore_[i], signal);
  }
  holding_[i] = true;
}

void HeldSignals::Drop(Group group) {
  const int i = Index(group);
  if (!holding_[i]) return;
  sigset_t pending;
  if (sigpending(&pending) != 0) return;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&held_[i], signal) == 1 && sigismember(&pending, signal) == 1) TakePending(signal);
  }
}

void HeldSignals::Release(Group group) {
  const int i = Index(group);
  if (!holding_[i]) return;
  Drop(group);
  sigset_t letThrough;
  sigemptyset(&letThrough);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&held_[i], signal) == 1 && sigismember(&heldBefore_[i], signal) != 1) sigaddset(&letThrough, signal);
  }
  pthread_sigmask(SIG_UNBLOCK, &letThrough, nullptr);
  holding_[i] = false;
}

TakenSignals HeldSignals::Take() {
  TakenSignals taken;
  if (!holding_[0] && !holding_[1]) return taken;
  sigset_t pending;
  if (sigpending(&pending) != 0 || sigisemptyset(&pending) == 1) return taken;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&pending, signal) != 1) continue;
    const bool held = (holding_[0] && sigismember(&held_[0], signal) == 1) ||
                      (holding_[1] && sigismember(&held_[1], signal) == 1);
    if (!held || !TakePending(signal)) continue;
    switch (KindOf(signal)) {
      case Kind::HangUp: taken.hangUp = true; break;
      case Kind::End: taken.end = true; break;
      case Kind::Stop: taken.stop = true; break;
      case Kind::Continue: taken.resumed = true; break;
      case Kind::Resize: taken.resized = true; break;
      case Kind::WriteFailure: break;  // the write that raised it failed and says so itself
    }
  }
  return taken;
}

void HeldSignals::StopProcess() {
  // SIGTSTP with its own action, raised while it is held and then let through: the process
  // stops inside the call that lets it through, and goes on from there once continued.
  struct sigaction systemAction {};
  struct sigaction previousAction {};
  systemAction.sa_handler = SIG_DFL;
  sigemptyset(&systemAction.sa_mask);
  sigaction(SIGTSTP, &systemAction, &previousAction);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigset_t previousMask;
  pthread_sigmask(SIG_BLOCK, &stop, &previousMask);
  raise(SIGTSTP);
  pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
  pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  sigaction(SIGTSTP, &previousAction, nullptr);
}

}  // namespace quorvel::platform
