// Replays the inputs the fuzz targets once failed on (fuzz/regressions/<target>/), and the
// seeds of the base files, through the same target functions. A target aborts on a wrong
// outcome; under the sanitizer build a memory fault fails the replay as well.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/targets/fuzz_targets.h"
#include "fuzz/targets/seed_tables.h"
#include "tests/support/scratch_dir.h"

namespace quorvel::fuzz {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> SavedInputs(const std::string& target) {
  std::vector<fs::path> files;
  const fs::path dir = testing::SourceDir() / "fuzz" / "regressions" / target;
  if (!fs::is_directory(dir)) return files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

class SavedInputsReplay : public ::testing::TestWithParam<FuzzTarget> {};

TEST_P(SavedInputsReplay, EachInputEndsCleanly) {
  const FuzzTarget& target = GetParam();
  for (const fs::path& file : SavedInputs(target.name)) {
    SCOPED_TRACE(file.filename().string());
    const std::vector<std::uint8_t> bytes = Bytes(testing::ReadFileBytes(file));
    target.run(bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, SavedInputsReplay, ::testing::ValuesIn(kFuzzTargets),
                         [](const ::testing::TestParamInfo<FuzzTarget>& p) { return std::string(p.param.name); });

// The unchanged base files go through every check of their targets: the targets' own
// findings do not fire on sound input.
TEST(FuzzTargetsOnSoundInput, BaseFilesPass) {
  const BaseIndex& base = SmallIndex();
  FuzzIndexPages(std::span<const std::uint8_t>(base.bytes).subspan(base.headersEnd));
  FuzzTagDirectory(base.bytes);
  for (const char* name : {"Libros", "LogTest", "ent"}) {
    const auto bytes = Bytes(testing::ReadFileBytes(testing::IndependentFixtures() / "datos" / (std::string(name) + ".dbf")));
    FuzzTableHeader(bytes);
    const auto index = Bytes(testing::ReadFileBytes(testing::IndependentFixtures() / "datos" / (std::string(name) + ".cdx")));
    FuzzTagDirectory(index);
  }
  FuzzTableIndex(LogTableWithIndex().index);
  FuzzTableHeader(LogTableWithIndex().table);
  FuzzExpression(Bytes(std::string("DTOS(FECHA)+UPPER(CALL)\0!DELETED()", 35)));
  FuzzTerminalInput(Bytes("\x07\x1b[1;5C\x1b[<0;10;5Mabc\xc3\xa9\x1b"));
}

}  // namespace
}  // namespace quorvel::fuzz
