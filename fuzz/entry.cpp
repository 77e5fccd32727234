// The libFuzzer entry of one target; QUORVEL_FUZZ_FUNCTION names its function.

#include <cstddef>
#include <cstdint>

#include "fuzz/targets/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quorvel::fuzz::QUORVEL_FUZZ_FUNCTION(std::span<const std::uint8_t>(data, size));
  return 0;
}
