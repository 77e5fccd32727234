// A second program for the lock tests: it holds a file open and locked until its standard input
// ends, or shows how the process ends.
//
//   lock_holder hold <file> <shared|exclusive> [<start> <length> <shared|exclusive>]...
//     opens <file> in that share mode, takes each byte-range lock (waiting for it), prints
//     "ready", and lets everything go when its standard input ends. Prints "refused <error>"
//     and ends with status 2 when the open fails.
//   lock_holder end <status>
//     ends the process through the system layer with <status>; a destructor that would print
//     "destructor ran" must not run.

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/native_platform.h"

namespace {

using quorvel::platform::LockKind;
using quorvel::platform::ShareMode;

struct SaysWhenDestroyed {
  ~SaysWhenDestroyed() {
    std::fputs("destructor ran\n", stdout);
    std::fflush(stdout);
  }
};

int Hold(int argc, char** argv) {
  const auto files = quorvel::platform::MakeNativeFileSystem();
  const std::string mode = argv[3];
  auto opened = files->OpenExisting(argv[2], mode == "exclusive" ? ShareMode::Exclusive : ShareMode::Shared,
                                    quorvel::platform::Access::ReadWrite);
  if (opened.file == nullptr) {
    std::cout << "refused " << opened.osError << std::endl;
    return 2;
  }
  for (int at = 4; at + 2 < argc; at += 3) {
    const std::uint64_t start = std::stoull(argv[at], nullptr, 0);
    const std::uint64_t length = std::stoull(argv[at + 1], nullptr, 0);
    const LockKind kind = std::string(argv[at + 2]) == "shared" ? LockKind::Shared : LockKind::Exclusive;
    if (!opened.file->Lock(start, length, kind, quorvel::platform::LockWait::Wait)) {
      std::cout << "lock refused" << std::endl;
      return 3;
    }
  }
  std::cout << "ready" << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
  }
  return 0;  // closing the file lets its locks go
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "hold" && argc >= 4) return Hold(argc, argv);
  if (command == "end" && argc == 3) {
    static SaysWhenDestroyed witness;
    std::cout << "ending" << std::endl;
    quorvel::platform::MakeNativeSystem()->EndProcess(std::stoi(argv[2]));
  }
  std::cerr << "usage: lock_holder hold <file> <shared|exclusive> [<start> <length> <kind>]... | end <status>\n";
  return 64;
}
