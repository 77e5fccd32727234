/*
 * Builds a table engine over the native file system, opens the table through the DBFCDX driver,
 * and reports whether its work area came up with tags, closing every work area afterwards.
 */
#include "tests/faults/index_probe.h"

#include "engine/table_engine.h"
#include "platform/native_platform.h"
#include "tests/support/scripted_raiser.h"

namespace quorvel::testing {

bool EngineOpensProductionIndex(const std::filesystem::path& dbf) {
  Settings settings;
  ProcessState process;
  CallStack calls;
  ScriptedRaiser raiser;
  const auto files = platform::MakeNativeFileSystem();
  const auto system = platform::MakeNativeSystem();
  engine::TableEngine tables(settings, process, calls, raiser, *files, *system);
  // A failed open returns false at once, with nothing opened to close.
  if (!tables.OpenTable(true, "DBFCDX", dbf.string(), "PROBE", true, false)) return false;
  // The flag is read before the close, while the work area still exists.
  const bool opened = tables.CurrentWorkArea()->hasTags;
  tables.CloseAllWorkAreas();
  return opened;
}

}  // namespace quorvel::testing
