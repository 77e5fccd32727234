#pragma once
// One session test, run once per build: a scratch directory with its `datos`, skipped with the
// reason when the build cannot be driven here.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/sessions/other_program_process.h"
#include "tests/sessions/session_driver.h"
#include "tests/support/scratch_dir.h"

namespace quorvel::testing {

// The run's first and last console lines.
inline constexpr const char* kBanner = "Quorvel - reparacion del DXCC de los contactos";
inline constexpr const char* kClosing = "Proceso concluido. <Pulse una tecla para salir>";

// Rows of a screen as one text, a line end after each, for messages.
inline std::string Joined(const std::vector<std::string>& rows) {
  std::string text;
  for (const std::string& row : rows) text += row + "\n";
  return text;
}

inline constexpr const char* kNoIndexSide =
    "the table engine of this tree opens no production index yet: sessions that seek in ent "
    "need the index side";

class SessionTest : public ::testing::TestWithParam<Build> {
 protected:
  void SetUp() override {
    const std::string missing = MissingForBuild(GetParam());
    if (!missing.empty()) GTEST_SKIP() << missing;
    std::filesystem::create_directories(datos());
  }

  Build build() const { return GetParam(); }
  bool underWine() const { return GetParam() == Build::Windows; }
  const std::filesystem::path& directory() const { return scratch_.path(); }
  std::filesystem::path datos() const { return scratch_.path() / "datos"; }
  // examples/datos copied in as datos.
  void CopyDemoTables() {
    std::filesystem::remove_all(datos());
    scratch_.Copy(SourceDir() / "examples" / "datos", "datos");
  }

 private:
  ScratchDir scratch_;
};

inline std::string BuildParamName(const ::testing::TestParamInfo<Build>& info) { return BuildName(info.param); }

// An interactive shell that Linux sessions type their command lines into (SessionOptions::shell).
struct InteractiveShell {
  const char* name;
  const char* path;
};

// The console lines every run begins and ends with.
inline constexpr const char* kRunBanner = "Quorvel - reparacion del DXCC de los contactos";
inline constexpr const char* kRunClosing = "Proceso concluido. <Pulse una tecla para salir>";

// A session of the Linux program under one interactive shell, skipped with the reason when it
// cannot be driven here.
class ShellSessionTest : public ::testing::TestWithParam<InteractiveShell> {
 protected:
  void SetUp() override {
    const std::string missing = MissingForBuild(Build::Linux);
    if (!missing.empty()) GTEST_SKIP() << missing;
    if (!std::filesystem::exists(GetParam().path)) GTEST_SKIP() << GetParam().path << " is not installed";
  }
  const char* shell() const { return GetParam().path; }
  ScratchDir scratch_;
};

inline std::string ShellParamName(const ::testing::TestParamInfo<InteractiveShell>& info) { return info.param.name; }

#define QUORVEL_SESSIONS_UNDER_BOTH_SHELLS(Suite)                                                              \
  INSTANTIATE_TEST_SUITE_P(Shells, Suite,                                                                      \
                           ::testing::Values(InteractiveShell{"bash", "/bin/bash"}, InteractiveShell{"dash", "/bin/dash"}), \
                           ShellParamName)

#define QUORVEL_SESSIONS_FOR_BOTH_BUILDS(Suite)                                                        \
  INSTANTIATE_TEST_SUITE_P(Builds, Suite, ::testing::Values(Build::Linux, Build::Windows), BuildParamName)

#define QUORVEL_NEEDS_INDEX_SIDE() \
  if (!EngineOpensProductionIndexes()) GTEST_SKIP() << kNoIndexSide

}  // namespace quorvel::testing
