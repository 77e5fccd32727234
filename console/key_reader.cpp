/*
 * Reads one key per call from a batch of up to kRecordsAtOnce console input records. The batch is
 * refilled only when every record in it is used, and each record is passed to the decoder.
 */
#include "console/key_reader.h"

#include <algorithm>
#include <span>

namespace quorvel::console {

std::optional<Key> KeyReader::ReadOne(unsigned mask) {
  if (breakFlag_.exchange(false)) return Key::Break();

  if (next_ >= count_) {
    std::uint32_t waiting = 0;
    if (!device_.CountInputRecords(waiting) || waiting == 0) return std::nullopt;
    const std::size_t wanted = std::min<std::size_t>(waiting, kRecordsAtOnce);
    std::uint32_t read = 0;
    if (!device_.ReadInputRecords(std::span(records_.data(), wanted), read)) read = 0;
    count_ = std::min<std::size_t>(read, wanted);
    next_ = 0;
    repeatsLeft_ = 0;
    if (count_ == 0) return std::nullopt;
  }

  const platform::InputRecord& record = records_[next_];
  switch (record.type) {
    case platform::InputRecord::Type::Key:
      if (record.key.keyDown) {
        // A repeat count of 0 counts as 1. With a count of 3 the record stays current for three
        // readings, each returning its key, and next_ moves on only at the third.
        if (repeatsLeft_ == 0) repeatsLeft_ = std::max<unsigned>(record.key.repeatCount, 1);
        if (--repeatsLeft_ == 0) ++next_;
        return decoder_.DecodeKey(record.key);
      }
      ++next_;
      return decoder_.DecodeKey(record.key);
    case platform::InputRecord::Type::Mouse:
      ++next_;
      return decoder_.DecodeMouse(record.mouse, mask);
    default:
      ++next_;
      return std::nullopt;
  }
}

}  // namespace quorvel::console
