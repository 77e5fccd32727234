#pragma once
// A table engine over in-memory files, as the table targets drive it: deleted records hidden,
// every error answered "Default" where it may be.

#include <cstdint>
#include <span>
#include <string>

#include "engine/table_engine.h"
#include "fuzz/targets/default_raiser.h"
#include "fuzz/targets/memory_files.h"
#include "process/call_stack.h"
#include "process/process_state.h"
#include "process/settings.h"

namespace quorvel::fuzz {

struct EngineRig {
  EngineRig();
  ~EngineRig();
  EngineRig(const EngineRig&) = delete;
  EngineRig& operator=(const EngineRig&) = delete;

  // Opens the table in a new work area, shared and read-write, under the alias "T".
  bool Open(const std::string& path);

  Settings settings;
  ProcessState process;
  CallStack calls;
  DefaultRaiser raiser;
  MemoryFileSystem files;
  StillSystem system;
  engine::TableEngine engine;
};

// A valid FPT memo header: 512 bytes, the next free block and a block size of 64.
std::span<const std::uint8_t> ValidMemoHeader();

}  // namespace quorvel::fuzz
