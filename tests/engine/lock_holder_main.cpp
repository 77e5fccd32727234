// Another program for the engine's tests: opens a file shared, takes an exclusive lock on a
// byte range and holds it until its standard input ends.
//   engine_lock_holder FILE START LENGTH
// Prints "holding" once the lock is granted, "refused" when it is not.

#include <cstdio>
#include <cstdlib>

#include "platform/native_platform.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  auto files = quorvel::platform::MakeNativeFileSystem();
  auto opened = files->OpenExisting(argv[1], quorvel::platform::ShareMode::Shared,
                                    quorvel::platform::Access::ReadWrite);
  if (!opened.file) {
    std::printf("refused open %d\n", opened.osError);
    return 1;
  }
  const std::uint64_t start = std::strtoull(argv[2], nullptr, 10);
  const std::uint64_t length = std::strtoull(argv[3], nullptr, 10);
  if (!opened.file->Lock(start, length, quorvel::platform::LockKind::Exclusive, quorvel::platform::LockWait::Once)) {
    std::printf("refused\n");
    std::fflush(stdout);
    return 1;
  }
  std::printf("holding\n");
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  return 0;
}
