#pragma once
// The key buffer: a ring of slots holding keys in the order they were read. One slot always
// stays free, so a buffer of n slots holds at most n - 1 keys; a key that comes while it is
// full is written into the free slot without joining the buffer, and so is lost.

#include <optional>
#include <vector>

#include "console/key.h"

namespace quorvel::console {

class KeyBuffer {
 public:
  explicit KeyBuffer(int slots);

  void Put(const Key& key);
  std::optional<Key> Take();
  const Key* Oldest() const;

  bool empty() const { return head_ == tail_; }
  int size() const;

 private:
  std::size_t Next(std::size_t slot) const { return (slot + 1) % slots_.size(); }

  std::vector<Key> slots_;
  std::size_t head_ = 0;  // oldest key
  std::size_t tail_ = 0;  // the free slot the next key goes into
};

}  // namespace quorvel::console
