#include "tests/e2e/allocation_faults.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace quorvel::e2e {
namespace {

// Allocations still to come before the refused one; 0 when disarmed. The replaced operator new
// is global by nature, and so is this count.
std::atomic<long> g_countdown{0};
std::atomic<bool> g_fired{false};
std::atomic<long> g_allocations{0};
std::atomic<bool> g_keepRefusing{false};

bool RefuseThisOne() {
  ++g_allocations;
  if (g_keepRefusing && g_fired) return true;
  long left = g_countdown.load();
  while (left > 0) {
    if (g_countdown.compare_exchange_weak(left, left - 1)) {
      if (left != 1) return false;
      g_fired = true;
      return true;
    }
  }
  return false;
}

}  // namespace

void FailAllocation(long nth) {
  g_fired = false;
  g_keepRefusing = false;
  g_countdown = nth;
}

void FailAllocationsFrom(long nth) {
  FailAllocation(nth);
  g_keepRefusing = true;
}

void DisarmAllocationFailure() {
  g_countdown = 0;
  g_keepRefusing = false;
}

bool AllocationFailureFired() { return g_fired; }

long AllocationsSoFar() { return g_allocations; }

}  // namespace quorvel::e2e

// As the library's operator new, with the refusal planted in front of the system's answer.
void* operator new(std::size_t size) {
  if (size == 0) size = 1;
  for (;;) {
    void* block = quorvel::e2e::RefuseThisOne() ? nullptr : std::malloc(size);
    if (block != nullptr) return block;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

// The nothrow forms are never refused here; they are replaced so that every block of this
// binary is taken with malloc and given back with free.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
