#pragma once
// One open of a table, memo or index file, with the byte ranges it holds locked.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/system.h"

namespace quorvel::engine {

struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t length = 0;
  bool operator==(const ByteRange&) const = default;
};

// How a lock request treats a conflicting holder: asked once, or asked again after 20 ms
// until granted.
enum class LockRetry { Once, UntilGranted };

class OpenFile {
 public:
  // shared: the file was opened shared (locks go to the operating system); otherwise the
  // held-range list alone stands for a lock.
  OpenFile(std::unique_ptr<platform::File> file, std::string name, bool shared,
           platform::System& system);

  platform::File& file() { return *file_; }
  const std::string& name() const { return name_; }
  bool shared() const { return shared_; }

  // Lock a range: refused without asking the system when it overlaps a held range (or is
  // empty); entered in the held list once granted (at once for an exclusive open). Once asks
  // the system once without waiting; UntilGranted asks it to wait, and asks again after a 20 ms
  // pause each time it is refused all the same, until granted.
  bool Lock(ByteRange range, platform::LockKind kind, LockRetry retry);
  // Unlock a range held through this open (a part of a held entry cuts it). A range not held,
  // or one the system refuses to release, fails and changes nothing.
  bool Unlock(ByteRange range);
  // The held ranges, ordered by start, adjacent ones joined.
  const std::vector<ByteRange>& held() const { return held_; }

 private:
  bool AskSystem(ByteRange range, platform::LockKind kind, LockRetry retry);
  // Enters a range that overlaps no held one, joined with the neighbours it touches.
  void Enter(ByteRange range);

  std::unique_ptr<platform::File> file_;
  std::string name_;
  bool shared_;
  platform::System& system_;
  std::vector<ByteRange> held_;
};

}  // namespace quorvel::engine
