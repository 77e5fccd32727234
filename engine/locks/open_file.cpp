#include "engine/locks/open_file.h"

#include <algorithm>
#include <limits>

namespace quorvel::engine {

namespace {

// The pause before a waiting request that was refused all the same is asked again.
constexpr int kRetryPauseMilliseconds = 20;

std::uint64_t EndOf(const ByteRange& range) { return range.start + range.length; }

// A range the list can hold: not empty, and its end representable.
bool Valid(const ByteRange& range) {
  return range.length != 0 && range.length <= std::numeric_limits<std::uint64_t>::max() - range.start;
}

}  // namespace

OpenFile::OpenFile(std::unique_ptr<platform::File> file, std::string name, bool shared,
                   platform::System& system)
    : file_(std::move(file)), name_(std::move(name)), shared_(shared), system_(system) {}

bool OpenFile::Lock(ByteRange range, platform::LockKind kind, LockRetry retry) {
  if (!Valid(range)) return false;
  const bool overlaps = std::any_of(held_.begin(), held_.end(), [&](const ByteRange& held) {
    return held.start < EndOf(range) && range.start < EndOf(held);
  });
  if (overlaps) return false;  // refused without asking the operating system

  // An exclusive open: the entry alone stands for the lock. Otherwise the range is entered
  // once the system has granted it.
  if (shared_ && !AskSystem(range, kind, retry)) return false;
  Enter(range);
  return true;
}

bool OpenFile::AskSystem(ByteRange range, platform::LockKind kind, LockRetry retry) {
  if (retry == LockRetry::Once) {
    return file_->Lock(range.start, range.length, kind, platform::LockWait::Once);
  }
  // A waiting request blocks in the operating system; one refused all the same is asked again.
  while (!file_->Lock(range.start, range.length, kind, platform::LockWait::Wait)) {
    system_.Sleep(kRetryPauseMilliseconds);
  }
  return true;
}

void OpenFile::Enter(ByteRange range) {
  // The first held entry that starts after the new range; none overlaps it.
  auto next = std::find_if(held_.begin(), held_.end(),
                           [&](const ByteRange& held) { return held.start > range.start; });
  if (next != held_.end() && next->start == EndOf(range)) {
    range.length += next->length;
    next = held_.erase(next);
  }
  if (next != held_.begin()) {
    auto previous = std::prev(next);
    if (EndOf(*previous) == range.start) {
      previous->length += range.length;
      return;
    }
  }
  held_.insert(next, range);
}

bool OpenFile::Unlock(ByteRange range) {
  if (!Valid(range)) return false;
  const auto entry = std::find_if(held_.begin(), held_.end(), [&](const ByteRange& held) {
    return held.start <= range.start && EndOf(range) <= EndOf(held);
  });
  if (entry == held_.end()) return false;  // not held through this open
  if (shared_ && !file_->Unlock(range.start, range.length)) return false;

  // Cut the held entry: what lies before the released range and what lies after it stay held.
  const ByteRange before{entry->start, range.start - entry->start};
  const ByteRange after{EndOf(range), EndOf(*entry) - EndOf(range)};
  auto at = held_.erase(entry);
  if (after.length != 0) at = held_.insert(at, after);
  if (before.length != 0) held_.insert(at, before);
  return true;
}

}  // namespace quorvel::engine
