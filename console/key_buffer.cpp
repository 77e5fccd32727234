/*
 * A ring of keys: Put writes at tail_ and advances it unless that would reach head_, and Take
 * reads at head_. A mouse move that follows another buffered move is dropped.
 */
#include "console/key_buffer.h"

#include <algorithm>

namespace quorvel::console {

KeyBuffer::KeyBuffer(int slots) : slots_(static_cast<std::size_t>(std::max(slots, 1))) {}

int KeyBuffer::size() const {
  // Example: 8 slots, tail 2, head 6 give (2 + 8 - 6) % 8 = 4 keys.
  return static_cast<int>((tail_ + slots_.size() - head_) % slots_.size());
}

void KeyBuffer::Put(const Key& key) {
  const bool move = key.isMouse() && key.mouse == MouseKind::Move;
  if (move && !empty()) {
    const Key& last = slots_[(tail_ + slots_.size() - 1) % slots_.size()];
    if (last.isMouse() && last.mouse == MouseKind::Move) return;
  }
  slots_[tail_] = key;
  if (Next(tail_) != head_) tail_ = Next(tail_);
}

std::optional<Key> KeyBuffer::Take() {
  if (empty()) return std::nullopt;
  const Key key = slots_[head_];
  head_ = Next(head_);
  return key;
}

const Key* KeyBuffer::Oldest() const { return empty() ? nullptr : &slots_[head_]; }

}  // namespace quorvel::console
