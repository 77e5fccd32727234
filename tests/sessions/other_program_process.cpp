/*
 * Starts the other program beside a session, either directly or through env and Wine, and talks to
 * it over its standard input and output. It reports the first line the program prints, with a
 * trailing CR dropped. When told, it sends "go", closes the program's input and returns its exit
 * status. It also checks whether this tree's table engine, opening the demo entity table, ends up
 * with a controlling tag.
 */
#include "tests/sessions/other_program_process.h"

#include "engine/index_hooks.h"
#include "engine/table_engine.h"
#include "platform/native_platform.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/scripted_raiser.h"

namespace quorvel::testing {

namespace fs = std::filesystem;

namespace {

// Under Wine, env is what runs, so LaunchArguments puts env's words ahead of the Wine program.
fs::path Launcher(Build build) { return build == Build::Linux ? OtherProgramPath(build) : fs::path("/usr/bin/env"); }

std::vector<std::string> LaunchArguments(Build build, const std::vector<std::string>& arguments) {
  if (build == Build::Linux) return arguments;
  // These unset both display variables and set Wine's prefix, debug and DLL overrides, then name
  // the Wine program and the other program's path.
  std::vector<std::string> words = {"-u",
                                    "DISPLAY",
                                    "-u",
                                    "WAYLAND_DISPLAY",
                                    "WINEPREFIX=" + WinePrefix().string(),
                                    "WINEDEBUG=-all",
                                    "WINEDLLOVERRIDES=mscoree,mshtml=",
                                    WineProgram().string(),
                                    OtherProgramPath(build).string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return words;
}

}  // namespace

OtherProgramProcess::OtherProgramProcess(Build build, const fs::path& directory, const std::vector<std::string>& arguments)
    : child_(Launcher(build), LaunchArguments(build, arguments), directory) {}

std::optional<std::string> OtherProgramProcess::FirstLine(std::chrono::milliseconds limit) {
  std::optional<std::string> line = child_.ReadLine(limit);
  // The Windows build ends its lines with CR LF, so "ready\r" becomes "ready" and compares equal
  // to the native build's line.
  if (line && !line->empty() && line->back() == '\r') line->pop_back();
  return line;
}

int OtherProgramProcess::LetGo() {
  child_.Write("go\n");
  child_.CloseInput();
  return child_.Wait();
}

bool EngineOpensProductionIndexes() {
  Settings settings;
  ProcessState process;
  CallStack calls;
  ScriptedRaiser raiser;
  const auto files = platform::MakeNativeFileSystem();
  const auto system = platform::MakeNativeSystem();
  engine::TableEngine tables(settings, process, calls, raiser, *files, *system);
  // AutoOrder is 1 before the open, so the controlling tag checked below comes from the production
  // index opened with the table.
  tables.ChangeSetting(engine::SettingId::AutoOrder, Value::Integer(1));
  const fs::path ent = SourceDir() / "examples" / "datos" / "ent.dbf";
  if (!tables.OpenTable(true, "DBFCDX", ent.string(), "ENT", true, true)) return false;
  const engine::WorkArea* area = tables.CurrentWorkArea();
  const bool indexed = area != nullptr && engine::HasControllingTag(*area);
  tables.CloseAllWorkAreas();
  return indexed;
}

}  // namespace quorvel::testing
