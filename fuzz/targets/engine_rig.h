#pragma once
// A table engine over in-memory files, as the table targets drive it: deleted records hidden,
// every error answered "Default" where it may be.

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "engine/table_engine.h"
#include "fuzz/targets/default_raiser.h"
#include "fuzz/targets/memory_files.h"
#include "runtime/call_stack.h"
#include "runtime/process_state.h"
#include "runtime/settings.h"

namespace quorvel::fuzz {

struct EngineRig {
  EngineRig();
  ~EngineRig();
  EngineRig(const EngineRig&) = delete;
  EngineRig& operator=(const EngineRig&) = delete;

  // Opens the table in a new work area, shared and read-write, under the alias "T".
  bool Open(const std::string& path);

  // Runs the steps as the repair run would: an error answered "Quit" ends them, and the
  // tables are closed afterwards; an unrecoverable error ends them without closing anything.
  // Only index damage may end a run unrecoverably, and only when the tables have an index.
  enum class Unrecoverable { IndexDamageOnly, Never };
  void RunUntilEnd(const std::function<void()>& steps, Unrecoverable allowed = Unrecoverable::IndexDamageOnly);

  Settings settings;
  ProcessState process;
  CallStack calls;
  DefaultRaiser raiser;
  MemoryFileSystem files;
  StillSystem system;
  engine::TableEngine engine;

 private:
  bool endedUnrecoverably_ = false;
};

// A valid FPT memo header: 512 bytes, the next free block and a block size of 64.
std::span<const std::uint8_t> ValidMemoHeader();

}  // namespace quorvel::fuzz
