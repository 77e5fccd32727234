#pragma once
// Reading one key: the break flag first, then the pending input records (up to 32 read from
// the console at once), one record per reading; a pressed key with a repeat count of n yields
// its key at n readings in a row.

#include <array>
#include <atomic>
#include <optional>

#include "console/key_decoder.h"
#include "platform/console_device.h"

namespace quorvel::console {

class KeyReader {
 public:
  static constexpr std::size_t kRecordsAtOnce = 32;

  KeyReader(platform::ConsoleDevice& device, std::atomic<bool>& breakFlag)
      : device_(device), breakFlag_(breakFlag) {}

  std::optional<Key> ReadOne(unsigned mask);
  MousePosition mousePosition() const { return decoder_.mousePosition(); }

 private:
  platform::ConsoleDevice& device_;
  std::atomic<bool>& breakFlag_;
  std::array<platform::InputRecord, kRecordsAtOnce> records_{};
  std::size_t count_ = 0;
  std::size_t next_ = 0;
  unsigned repeatsLeft_ = 0;
  KeyDecoder decoder_;
};

}  // namespace quorvel::console
