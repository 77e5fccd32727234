// An allocator put before the C library's (LD_PRELOAD) for the sessions of memory running out
// for good: from the allocation numbered QUORVEL_REFUSE_FROM on (counting malloc, calloc and
// realloc from the start of the process), every one is refused, as a system whose memory is
// gone would, whatever was given back. Without QUORVEL_REFUSE_FROM it refuses none; at the
// process's normal exit it writes how many there were to the file QUORVEL_ALLOCATION_COUNT.

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
}

namespace {

std::atomic<long> g_allocations{0};

// The first refused allocation's number, or 0; read once (getenv allocates nothing).
long RefusedFrom() {
  static const long from = [] {
    const char* text = std::getenv("QUORVEL_REFUSE_FROM");
    return text == nullptr ? 0L : std::strtol(text, nullptr, 10);
  }();
  return from;
}

bool Refused() {
  const long number = ++g_allocations;
  const long from = RefusedFrom();
  if (from <= 0 || number < from) return false;
  errno = ENOMEM;
  return true;
}

__attribute__((destructor)) void WriteCount() {
  const char* path = std::getenv("QUORVEL_ALLOCATION_COUNT");
  if (path == nullptr) return;
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  char text[32];
  const int length = std::snprintf(text, sizeof text, "%ld\n", g_allocations.load());
  if (length > 0) (void)!write(fd, text, static_cast<std::size_t>(length));
  close(fd);
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) { return Refused() ? nullptr : __libc_malloc(size); }

void* calloc(std::size_t count, std::size_t size) { return Refused() ? nullptr : __libc_calloc(count, size); }

void* realloc(void* block, std::size_t size) { return Refused() ? nullptr : __libc_realloc(block, size); }

}
