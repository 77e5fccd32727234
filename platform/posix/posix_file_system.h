#pragma once
// Files on a POSIX system, behaving towards other programs as Windows files do:
// - the share mode of an open is a whole-file flock() (shared for a shared open, exclusive for an
//   exclusive one, never waited for), so cooperating programs refuse each other as Windows does,
//   with error 32;
// - byte-range locks are Linux open-file-description locks, owned by the open and not by the
//   process, so two opens of one file in one process refuse each other like two programs.
// An exclusive byte-range lock needs an open for writing here (Windows also grants one through
// a read-only open); through a read-only open it is refused.
// A file opened for appending takes every write at its end, whatever the offset.
// A name that is missing as given is looked for regardless of letter case, in every part of the
// path, as Windows would find it (name_lookup.h); the exact name always wins.
// Error numbers follow Windows (os_error.h).

#include "platform/file_system.h"

namespace quorvel::platform::posix {

class PosixFileSystem : public FileSystem {
 public:
  OpenResult OpenExisting(std::string_view path, ShareMode share, Access access) override;
  bool IsRegularFile(std::string_view path) override;
  OpenResult OpenForAppend(std::string_view path) override;
};

}  // namespace quorvel::platform::posix
