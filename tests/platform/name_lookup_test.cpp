// File names found regardless of letter case, as Windows finds them, on real directories: every
// part of the path, the accented letters of code page 437, the exact name before its case
// twins, and the errors of a name that is missing (2) or whose directory is (3).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/native_platform.h"
#include "platform/os_error.h"
#include "tests/platform/platform_test_files.h"
#include "tests/support/scratch_dir.h"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;
using testing::MakeFile;
using testing::PathText;
using testing::ScratchDir;

// A path from UTF-8 text, "/" between its parts.
fs::path Utf8Path(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

struct LookupCase {
  const char* name;
  // Made before the lookup: UTF-8, "/" between parts; a trailing "/" makes a directory. Each
  // file holds its own name, so that a read tells which one opened.
  std::vector<std::string> onDisk;
  std::string asked;  // code page 437 bytes, as the program passes a name
  std::string opens;  // the file of onDisk that opens, or "" when the open fails
  int error = 0;
  // Only a file system that tells letter case apart holds two names that differ only in it.
  bool caseTwins = false;
};

std::ostream& operator<<(std::ostream& out, const LookupCase& c) { return out << c.name; }

const LookupCase kCases[] = {
    {"EveryPartInAnotherCase", {"DATOS/Sub/ENT.DBF"}, "datos\\sub\\ent.dbf", "DATOS/Sub/ENT.DBF"},
    {"TheIndexOfAWindowsDatos", {"datos/ENT.DBF", "datos/Ent.cdx", "datos/LogTest.DBF"},
     "datos\\ent.cdx", "datos/Ent.cdx"},
    {"ExactNameWinsOverItsCapitals", {"datos/ent.dbf", "datos/ENT.DBF"}, "datos\\ent.dbf",
     "datos/ent.dbf", 0, true},
    {"ExactNameWinsOverItsSmallLetters", {"datos/ent.dbf", "datos/ENT.DBF"}, "datos\\ENT.DBF",
     "datos/ENT.DBF", 0, true},
    {"CaseTwinsWithoutTheExactNameAreAMissingFile", {"datos/ent.dbf", "datos/ENT.DBF"},
     "datos\\Ent.dbf", "", kErrorFileNotFound, true},
    {"DirectoryTwinsWithoutTheExactNameAreAMissingDirectory", {"datos/ent.dbf", "DATOS/ent.dbf"},
     "Datos\\ent.dbf", "", kErrorPathNotFound, true},
    {"ExactDirectoryWinsAlsoWhenItLacksTheFile", {"datos/x.dbf", "DATOS/ent.dbf"}, "datos\\ent.dbf",
     "", kErrorFileNotFound, true},
    {"ANameThatIsNotUtf8IsPassedOver", {"datos/\xC3", "datos/\xE2\x94", "datos/ENT.DBF"},
     "datos\\ent.dbf", "datos/ENT.DBF", 0, true},
    {"MissingFileInADirectoryOfAnotherCase", {"DATOS/x.dbf"}, "datos\\ent.dbf", "", kErrorFileNotFound},
    {"MissingDirectory", {"DATOS/x.dbf"}, "nodir\\ent.dbf", "", kErrorPathNotFound},
    {"MissingDirectoryBelowOneOfAnotherCase", {"DATOS/x.dbf"}, "datos\\nodir\\ent.dbf", "",
     kErrorPathNotFound},
    {"AFileOnTheWayIsAMissingDirectory", {"DATOS"}, "datos\\ent.dbf", "", kErrorPathNotFound},
    {"ADirectoryOfThatNameIsNoFile", {"datos/ENT.CDX/"}, "datos\\ent.cdx", "", kErrorSharingViolation},
    // "ñ" is 0xA4 in code page 437, "à" 0x85, "é" 0x82, "ÿ" 0x98, "÷" 0xF6.
    {"AccentedCapitalsOfCodePage437", {"datos/LogESPA\u00d1A.DBF"}, "datos\\LogEspa\xA4" "a.dbf",
     "datos/LogESPA\u00d1A.DBF"},
    {"AnAccentedCapitalCodePage437Lacks", {"datos/Log\u00c0.dbf"}, "datos\\Log\x85.dbf",
     "datos/Log\u00c0.dbf"},
    {"AnAccentedDirectory", {"\u00c9T\u00c9/Log.dbf"}, "\x82t\x82\\LOG.DBF", "\u00c9T\u00c9/Log.dbf"},
    {"YWithDiaeresis", {"datos/Log\u0178.dbf"}, "datos\\Log\x98.dbf", "datos/Log\u0178.dbf"},
    {"AnAccentIsNoCase", {"datos/LogE.dbf"}, "datos\\Log\x82.dbf", "", kErrorFileNotFound},
    {"TheDivisionSignIsNoLetter", {"datos/a\u00d7b.dbf"}, "datos\\a\xF6" "b.dbf", "", kErrorFileNotFound},
};

class NameLookup : public ::testing::TestWithParam<LookupCase> {
 protected:
  NameLookup() : files_(MakeNativeFileSystem()) {}
  std::string Asked(const std::string& name) { return PathText(scratch_.path()) + "\\" + name; }

  ScratchDir scratch_;
  std::unique_ptr<FileSystem> files_;
};

TEST_P(NameLookup, FindsTheFileAsWindowsWould) {
  const LookupCase& c = GetParam();
#ifdef _WIN32
  if (c.caseTwins) GTEST_SKIP() << "Windows holds no two names that differ only in case";
#endif
  for (const std::string& made : c.onDisk) {
    const fs::path path = scratch_.path() / Utf8Path(made);
    if (made.back() == '/') {
      fs::create_directories(path);
    } else {
      if (made.find('/') != std::string::npos) fs::create_directories(path.parent_path());
      MakeFile(path, made);
    }
  }
  for (const Access access : {Access::ReadOnly, Access::ReadWrite}) {
    const OpenResult result = files_->OpenExisting(Asked(c.asked), ShareMode::Shared, access);
    if (c.opens.empty()) {
      EXPECT_EQ(result.file, nullptr);
      EXPECT_EQ(result.osError, c.error);
      continue;
    }
    ASSERT_NE(result.file, nullptr) << result.osError;
    std::array<std::uint8_t, 64> bytes{};
    const IoResult read = result.file->Read(0, bytes);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(read.bytes)), c.opens);
  }
  EXPECT_EQ(files_->IsRegularFile(Asked(c.asked)), !c.opens.empty());
}

INSTANTIATE_TEST_SUITE_P(Names, NameLookup, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LookupCase>& param) { return param.param.name; });

TEST(NameLookupForAppend, AppendsToTheFileOfAnotherCaseAndMakesAMissingOneInTheDirectoryFound) {
  ScratchDir scratch;
  const std::unique_ptr<FileSystem> files = MakeNativeFileSystem();
  fs::create_directories(scratch.path() / "LOGS");
  MakeFile(scratch.path() / "LOGS" / "QUORVEL-FAULT.LOG", "old\n");
  for (const char* name : {"quorvel-fault.log", "new.log"}) {
    const OpenResult result = files->OpenForAppend(PathText(scratch.path()) + "\\logs\\" + name);
    ASSERT_NE(result.file, nullptr) << result.osError;
    const std::string text = "more\n";
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    EXPECT_EQ(result.file->Write(result.file->Size().size, bytes).bytes, bytes.size());
  }
  EXPECT_EQ(testing::ReadFileBytes(scratch.path() / "LOGS" / "QUORVEL-FAULT.LOG"), "old\nmore\n");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(scratch.path() / "LOGS")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"QUORVEL-FAULT.LOG", "new.log"}));
  EXPECT_EQ(testing::ReadFileBytes(scratch.path() / "LOGS" / "new.log"), "more\n");
}

}  // namespace
}  // namespace quorvel::platform
