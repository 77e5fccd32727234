#pragma once
// Memory running out, wherever an allocation fails: for as long as it lives, the process's
// new handler gives back a reserve kept for the report and ends the process with an
// unrecoverable error, at the place of the failed allocation (nothing unwinds, no table is
// closed). The reserve is what the report itself allocates: the error's line, the call levels,
// the fault report file and the release of the console.

#include <cstddef>
#include <memory>
#include <new>

#include "errors/error_system.h"

namespace quorvel {

namespace unrecoverable {
// An allocation that failed.
inline constexpr int kNoMemory = 9006;
inline constexpr const char* kNoMemoryText = "Out of memory: no memory to be had for an allocation";
// A block too large to be had at all, refused before any allocation was tried.
inline constexpr int kNoMemoryForBlock = 9009;
inline constexpr const char* kNoMemoryForBlockText = "Out of memory: no memory to be had for a block of that size";
}  // namespace unrecoverable

class MemoryExhaustion {
 public:
  static constexpr std::size_t kReserveBytes = std::size_t{4} << 20;

  // Takes the reserve and installs the new handler; there is one for the process.
  explicit MemoryExhaustion(ErrorSystem& errors);
  // Puts the handler before it back.
  ~MemoryExhaustion();
  MemoryExhaustion(const MemoryExhaustion&) = delete;
  MemoryExhaustion& operator=(const MemoryExhaustion&) = delete;

  // A std::bad_alloc that reached the top of the process without the handler.
  [[noreturn]] void EndForBlock();

 private:
  static void OnAllocationFailed();
  [[noreturn]] void End(int code, const char* text);

  ErrorSystem& errors_;
  std::unique_ptr<char[]> reserve_;
  std::new_handler previous_ = nullptr;
};

}  // namespace quorvel
