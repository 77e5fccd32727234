#pragma once
// A table engine on the machine's real files in a scratch directory, with a scripted error
// raiser, planted file faults and counted flushes.

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "engine/table_engine.h"
#include "platform/file_system.h"
#include "platform/doubles/fault_file_system.h"
#include "platform/native_platform.h"
#include "runtime/call_stack.h"
#include "runtime/process_state.h"
#include "runtime/settings.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/scripted_raiser.h"

namespace quorvel::testing {

// The path as the program passes it: code page 437 bytes.
std::string PathText(const std::filesystem::path& path);

// Passes every call on; counts the reads, the writes and the flushes per file name.
class CountingFileSystem : public platform::FileSystem {
 public:
  explicit CountingFileSystem(platform::FileSystem& inner) : inner_(inner) {}
  platform::OpenResult OpenExisting(std::string_view path, platform::ShareMode share,
                                    platform::Access access) override;
  bool IsRegularFile(std::string_view path) override { return inner_.IsRegularFile(path); }
  platform::OpenResult OpenForAppend(std::string_view path) override { return inner_.OpenForAppend(path); }

  int flushes(const std::string& path) const;
  int reads(const std::string& path) const;
  int writes(const std::string& path) const;

 private:
  friend class CountingFile;
  platform::FileSystem& inner_;
  std::map<std::string, int> flushes_;
  std::map<std::string, int> reads_;
  std::map<std::string, int> writes_;
};

struct EngineHarness {
  EngineHarness();
  ~EngineHarness();

  // Opens in a new area, shared read-write unless told otherwise.
  bool Open(const std::filesystem::path& table, const std::string& alias, bool shared = true,
            bool readOnly = false);
  std::string Path(const std::string& name) const { return PathText(dir.path() / name); }
  // The record's bytes as they are in the file now.
  std::string RecordInFile(const std::filesystem::path& table, std::uint32_t headerLength,
                           std::uint32_t recordLength, std::uint32_t n) const;

  ScratchDir dir;
  Settings settings;
  ProcessState process;
  CallStack calls;
  ScriptedRaiser raiser;
  std::unique_ptr<platform::FileSystem> native;  // for the test's own opens
  platform::FaultFileSystem faults;
  std::unique_ptr<platform::System> system;
  CountingFileSystem files;
  engine::TableEngine engine;
};

// The holder of a lock in another process: it opens the file shared, takes an exclusive lock
// on the range and keeps it until Release (or its destruction).
class LockHolder {
 public:
  LockHolder(const std::filesystem::path& file, std::uint64_t start, std::uint64_t length);
  bool holding() const { return holding_; }
  void Release();

 private:
  ChildProcess child_;
  bool holding_ = false;
};

}  // namespace quorvel::testing
