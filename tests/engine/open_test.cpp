// Opening tables: file names, modes, header and descriptor checks, memo files, failed opens.

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/format/byte_codec.h"
#include "tests/engine/engine_harness.h"
#include "tests/engine/table_bytes.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

// Runs a test from inside its scratch directory, so that the run's relative names apply.
class InDirectory {
 public:
  // Saves the current directory before switching into dir, and the destructor switches back to it.
  // Copying is deleted so that the saved directory is restored only once.
  explicit InDirectory(const fs::path& dir) : before_(fs::current_path()) { fs::current_path(dir); }
  ~InDirectory() { fs::current_path(before_); }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  fs::path before_;
};

// Opens a table by a name passed as plain text, which may be relative, with the "DBFCDX" driver
// under the "DBUSEAREA" trace. The other arguments are passed as they stand.
bool OpenRelative(EngineHarness& h, const std::string& name, const std::string& alias) {
  TraceScope trace(h.calls, "DBUSEAREA");
  return h.engine.OpenTable(true, "DBFCDX", name, alias, true, false);
}

// Builds a memo-file header of length bytes, all zero except a big-endian 32-bit block size at
// offset 4. For example, FptHeader(64) gives 512 bytes whose bytes 4 to 7 are 00 00 00 40, and
// FptHeader(64, 300) gives a header that is too short.
std::string FptHeader(std::uint32_t blockSize, std::size_t length = 512) {
  std::vector<std::uint8_t> bytes(length, 0);
  engine::format::PutBe32(bytes, 4, blockSize);
  return std::string(bytes.begin(), bytes.end());
}

// Expects exactly one raised error and returns the record of the last one raised, so the caller
// can check its fields.
const ErrorRecord& OnlyError(const EngineHarness& h) {
  EXPECT_EQ(h.raiser.raised().size(), 1u);
  return h.raiser.raised().back().record;
}

// A table under a missing "datos" directory and a missing file in an existing directory fail in
// the same way, with the same record. The only difference is osCode: 3 for the first case and 2
// for the second.
TEST(OpenFiles, MissingDirectoryAndMissingFile) {
  EngineHarness h;
  struct Case {
    fs::path path;
    int osCode;
  };
  const Case cases[] = {{h.dir.path() / "datos" / "Libros.dbf", 3}, {h.dir.path() / "Logx.dbf", 2}};
  for (const Case& c : cases) {
    // Clearing the raiser before each case lets OnlyError see this case's error alone.
    h.raiser.Clear();
    EXPECT_FALSE(h.Open(c.path, "LiBros"));
    const ErrorRecord& e = OnlyError(h);
    EXPECT_EQ(e.subsystem, "DBFCDX");
    EXPECT_EQ(e.subCode, 1001);
    EXPECT_EQ(e.genCode, gencode::kOpen);
    EXPECT_EQ(e.description, "Open error");
    EXPECT_EQ(e.fileName, PathText(c.path));
    EXPECT_EQ(e.osCode, c.osCode);
    EXPECT_TRUE(e.canRetry && e.canDefault);
    // Alias lookup ignores case, so this checks that the failed open did not register "LiBros".
    EXPECT_FALSE(h.engine.FindAliasArea("LIBROS"));
  }
}

// Two scripted Retry answers lead to three tries. Each try raises its own record, the third
// carries tries 3, and the open still fails.
TEST(OpenFiles, RetryOpensAgainWithOneRecord) {
  EngineHarness h;
  h.raiser.Answer(ErrorAnswer::Retry);
  h.raiser.Answer(ErrorAnswer::Retry);
  EXPECT_FALSE(h.Open(h.dir.path() / "Log.dbf", "log1"));
  ASSERT_EQ(h.raiser.raised().size(), 3u);
  EXPECT_EQ(h.raiser.raised()[2].record.tries, 3);
}

// Puts the missing table in place while the first error is shown, and answers "Retry".
class PutFileInPlace : public ScriptedRaiser {
 public:
  PutFileInPlace(fs::path path, std::string bytes) : path_(std::move(path)), bytes_(std::move(bytes)) {}
  // Records the error through the base class first so that raised() counts it, then writes the
  // table and answers Retry, so the engine's next try finds the file.
  ErrorAnswer RaiseDriver(ErrorRecord& error, std::string_view driverName) override {
    ScriptedRaiser::RaiseDriver(error, driverName);
    WriteBytes(path_, bytes_);
    return ErrorAnswer::Retry;
  }

 private:
  fs::path path_;
  std::string bytes_;
};

// The engine is built by hand here so that it raises through the PutFileInPlace double rather than
// a harness raiser.
TEST(OpenFiles, RetrySucceedsOnceTheFileIsInPlace) {
  ScratchDir dir;
  const fs::path table = dir.path() / "Libros.dbf";
  PutFileInPlace raiser(table, TableBytes(LogSpec({{"EA4AW", "0001", "281"}})));
  Settings settings;
  ProcessState process;
  CallStack calls;
  auto files = platform::MakeNativeFileSystem();
  auto system = platform::MakeNativeSystem();
  engine::TableEngine engine(settings, process, calls, raiser, *files, *system);
  // The first try fails, the raiser writes the table and answers Retry, and the second try
  // succeeds, so exactly one error is recorded.
  EXPECT_TRUE(engine.OpenTable(true, "DBFCDX", PathText(table), "LiBros", true, false));
  EXPECT_EQ(raiser.raised().size(), 1u);
  EXPECT_EQ(engine.FindAliasArea("libros"), 1);
  // CALL is 8 bytes wide, so "EA4AW" comes back padded with blanks to 8.
  EXPECT_EQ(engine.ReadField("CALL"), Value::Text("EA4AW   "));
  engine.CloseAllWorkAreas();
}

TEST(OpenFiles, FileHeldExclusivelyFailsQuietlyWith32) {
  EngineHarness h;
  const fs::path table = h.dir.path() / "Log.dbf";
  WriteTable(table, LogSpec({{"EA4AW", "0001", "281"}}));
  // Holds the table open exclusively through the native file system, so the engine's open meets a
  // file it cannot share.
  auto holder = h.native->OpenExisting(PathText(table), platform::ShareMode::Exclusive, platform::Access::ReadWrite);
  ASSERT_TRUE(holder.file);
  // The default handler answers an open error with 32 by "default", showing nothing.
  EXPECT_FALSE(h.Open(table, "log1"));
  const ErrorRecord& e = OnlyError(h);
  EXPECT_EQ(e.subCode, 1001);
  EXPECT_EQ(e.osCode, 32);
  EXPECT_TRUE(e.canDefault);
  // sharedOpenFailed is set by this failed open and cleared again by the successful open after the
  // holder lets go.
  EXPECT_TRUE(h.engine.sharedOpenFailed());
  EXPECT_FALSE(h.engine.FindAliasArea("log1"));
  // Dropping the holder's file ends the exclusive hold, so the next open succeeds.
  holder.file.reset();
  EXPECT_TRUE(h.Open(table, "log1"));
  EXPECT_FALSE(h.engine.sharedOpenFailed());
}

TEST(OpenFiles, ReadOnlyFileFailsWith32) {
  EngineHarness h;
  const fs::path table = h.dir.path() / "Log.dbf";
  WriteTable(table, LogSpec({{"EA4AW", "0001", "281"}}));
  // Leaves only read permission for owner, group and others.
  fs::permissions(table, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // A privileged user such as root can still open a read-only file for writing, and then the
  // engine's open would succeed, so the test is skipped.
  if (h.native->OpenExisting(PathText(table), platform::ShareMode::Shared, platform::Access::ReadWrite).file) {
    GTEST_SKIP() << "this user may write read-only files";
  }
  EXPECT_FALSE(h.Open(table, "log1"));
  // A read-only table is reported with the same osCode, 32, as a table held by someone else.
  EXPECT_EQ(OnlyError(h).osCode, 32);
}

TEST(OpenFiles, ExclusiveOpenShutsOutASecondOpen) {
  EngineHarness h;
  const fs::path table = h.dir.path() / "Log.dbf";
  WriteTable(table, LogSpec({{"EA4AW", "0001", "281"}}));
  // The first open runs with autoSharing 2 and the second with 0. While the first holds the file,
  // the second is expected to fail with osCode 32.
  h.settings.autoSharing = 2;
  ASSERT_TRUE(h.Open(table, "log1"));
  h.settings.autoSharing = 0;
  EXPECT_FALSE(h.Open(table, "log2"));
  EXPECT_EQ(OnlyError(h).osCode, 32);
}

TEST(OpenFiles, BookNamesBecomeFileNames) {
  EngineHarness h;
  // Switches into the scratch directory so that the ".\\datos\\..." names resolve against it. The
  // guard switches back when the test ends.
  InDirectory here(h.dir.path());
  const fs::path datos = h.dir.path() / "datos";
  TableSpec memoTable = LogSpec({{"EA4AW", "0001", "281"}});
  // With version 0xF5 the engine opens a memo file beside this table even though none of its
  // fields is a memo, as the checks on area 1 below expect.
  memoTable.version = 0xF5;
  // The table keeps its own ".Smith" extension, and its memo file takes the part of the name
  // before the dot, giving "LogJ.fpt".
  WriteTable(datos / "LogJ.Smith", memoTable);
  WriteBytes(datos / "LogJ.fpt", FptHeader(64));
  WriteTable(datos / "Log2013" / "CQ.dbf", LogSpec({{"A", "1", "2"}}));
  WriteTable(datos / "Log  X Y.dbf", LogSpec({{"A", "1", "2"}}));
  WriteTable(datos / "Log.dbf", LogSpec({{"A", "1", "2"}}));

  struct Case {
    std::string name;
    std::string opened;
  };
  // Each case pairs the name given with the name the work area records. A name with an extension
  // is kept as it is. Otherwise ".dbf" is appended, even after a mixed "/" separator or embedded
  // blanks. The last two cases open the same file twice under different aliases.
  const Case cases[] = {
      {".\\datos\\LogJ.Smith", ".\\datos\\LogJ.Smith"},
      {".\\datos\\Log2013/CQ", ".\\datos\\Log2013/CQ.dbf"},
      {".\\datos\\Log  X Y", ".\\datos\\Log  X Y.dbf"},
      {".\\datos\\Log", ".\\datos\\Log.dbf"},
      {".\\datos\\Log", ".\\datos\\Log.dbf"},  // a second book naming the same file
  };
  int n = 0;
  for (const Case& c : cases) {
    // The aliases run log1 to log5, each open takes the next area number, and the stored alias is
    // in upper case.
    const std::string alias = "log" + std::to_string(++n);
    ASSERT_TRUE(OpenRelative(h, c.name, alias)) << c.name;
    const engine::WorkArea* area = h.engine.CurrentWorkArea();
    EXPECT_EQ(area->number, n);
    EXPECT_EQ(area->fileName, c.opened);
    EXPECT_EQ(area->alias, "LOG" + std::to_string(n));
  }
  // Area 1 holds "LogJ.Smith", the 0xF5 table whose memo header declares 64-byte blocks.
  const engine::WorkArea* dotted = h.engine.AreaByNumber(1);
  ASSERT_TRUE(dotted->memo);
  EXPECT_EQ(dotted->memo->name, ".\\datos\\LogJ.fpt");
  EXPECT_EQ(dotted->memo->blockSize, 64u);
  EXPECT_TRUE(h.raiser.raised().empty());
}

TEST(OpenFiles, NameWithoutDirectoryUsesDefaultDirectoryThenSearchPath) {
  EngineHarness h;
  WriteTable(h.dir.path() / "sp2" / "ent.dbf", LogSpec({{"A", "1", "2"}}));
  // The default directory "dd" is never created, and the table exists only under the second of the
  // two ';'-separated search-path entries.
  h.settings.defaultDirectory = PathText(h.dir.path() / "dd");
  h.settings.searchPath = PathText(h.dir.path() / "sp1") + ";" + PathText(h.dir.path() / "sp2");
  TraceScope trace(h.calls, "DBUSEAREA");
  // The bare name "ent" is not found in the default directory, so the search path is tried. The
  // table is found in sp2, and the recorded name joins that directory to "ent.dbf" with a
  // backslash.
  ASSERT_TRUE(h.engine.OpenTable(true, "", "ent", "Ent", true, false));
  EXPECT_EQ(h.engine.CurrentWorkArea()->fileName, PathText(h.dir.path() / "sp2") + "\\ent.dbf");
  // Missing everywhere: the default-directory form is tried and reported.
  EXPECT_FALSE(h.engine.OpenTable(true, "", "nothere", "X", true, false));
  EXPECT_EQ(OnlyError(h).fileName, PathText(h.dir.path() / "dd") + "\\nothere.dbf");
}

TEST(OpenFiles, RecordCountComesFromTheFileSize) {
  EngineHarness h;
  TableSpec blueprint = LogSpec({{"A", "1", "1"}, {"B", "2", "2"}, {"C", "3", "3"}});
  // The header claims one record, but the file holds three full 16-byte records plus 7 stray bytes
  // and no end-of-file byte. The count comes from the size: (3 * 16 + 7) / 16 = 3.
  blueprint.headerRecordCount = 1;
  blueprint.endOfFileByte = false;
  std::string bytes = TableBytes(blueprint) + "partial";
  WriteBytes(h.dir.path() / "t.dbf", bytes);
  ASSERT_TRUE(h.Open(h.dir.path() / "t.dbf", "T"));
  const engine::WorkArea* area = h.engine.CurrentWorkArea();
  EXPECT_EQ(area->recordCount, 3u);
  EXPECT_EQ(area->headerLength, HeaderLength(blueprint));
  // 16 = 1 deletion byte + CALL 8 + CODENT 4 + DXCC 3.
  EXPECT_EQ(area->recordLength, 16u);
  EXPECT_EQ(area->recordNumber, 1u);
  EXPECT_EQ(area->positionRule(), engine::PositionRule::Offset);
}

// One damaged table image together with the error expected for it: the subCode, and whether the
// record allows Retry and Default.
struct BadTable {
  const char* what;
  std::string bytes;
  int subCode;
  bool retry;
  bool withDefault;
};

TEST(OpenFiles, DamagedTablesRaiseTheirErrorAndFail) {
  TableSpec good = LogSpec({{"A", "1", "1"}});
  const std::string goodBytes = TableBytes(good);
  std::string badVersion = goodBytes;
  // Byte 0 holds the version, and 0x02 is not accepted.
  badVersion[0] = 0x02;
  std::string badType = goodBytes;
  // Byte 43 is the type byte of the first field descriptor: it follows the 32-byte table header
  // and sits at offset 11, after the 11-byte name.
  badType[32 + 11] = 'X';
  // Keeps the 32-byte table header and 40 more bytes, so the first descriptor is whole and the
  // second of the three is cut after 8 bytes.
  std::string shortDescriptors = goodBytes.substr(0, 32 + 40);
  std::string emptyName = goodBytes;
  // Blanks the first ten bytes of the first descriptor's name.
  std::fill_n(emptyName.begin() + 32, 10, ' ');
  // A header shorter than 32 bytes is a read error, 1010, and the other cases are 1012. Retry is
  // allowed for the first three cases but not for a bad type byte or an empty name.
  const BadTable cases[] = {
      {"short header", goodBytes.substr(0, 20), 1010, true, true},
      {"version byte", badVersion, 1012, true, true},
      {"descriptors cut short", shortDescriptors, 1012, true, true},
      {"type byte", badType, 1012, false, true},
      {"empty name", emptyName, 1012, false, true},
  };
  for (const BadTable& c : cases) {
    // Each case gets a fresh harness, so its error stands alone and area numbering starts again at
    // 1.
    EngineHarness h;
    WriteBytes(h.dir.path() / "t.dbf", c.bytes);
    EXPECT_FALSE(h.Open(h.dir.path() / "t.dbf", "T")) << c.what;
    const ErrorRecord& e = OnlyError(h);
    EXPECT_EQ(e.subsystem, "DBFCDX") << c.what;
    EXPECT_EQ(e.subCode, c.subCode) << c.what;
    EXPECT_EQ(e.fileName, PathText(h.dir.path() / "t.dbf")) << c.what;
    EXPECT_EQ(e.osCode, 0) << c.what;
    EXPECT_EQ(e.canRetry, c.retry) << c.what;
    EXPECT_EQ(e.canDefault, c.withDefault) << c.what;
    // After the failed open no work area is in use, but area 1 stays selected.
    EXPECT_FALSE(h.engine.CurrentWorkArea()) << c.what;
    EXPECT_EQ(h.engine.CurrentArea(), 1) << c.what;
  }
}

TEST(OpenFiles, RetriedHeaderReadCountsTries) {
  EngineHarness h;
  // Ten bytes are fewer than the 32-byte table header. With one Retry answer the read is tried
  // twice, and the second record has tries 2 and "Read error".
  WriteBytes(h.dir.path() / "t.dbf", std::string(10, '\x03'));
  h.raiser.Answer(ErrorAnswer::Retry);
  EXPECT_FALSE(h.Open(h.dir.path() / "t.dbf", "T"));
  ASSERT_EQ(h.raiser.raised().size(), 2u);
  EXPECT_EQ(h.raiser.raised()[1].record.tries, 2);
  EXPECT_EQ(h.raiser.raised()[1].record.description, "Read error");
}

TEST(OpenFiles, MemoProblems) {
  struct Case {
    const char* what;
    std::uint8_t version;
    std::optional<std::string> memo;
    int subCode;
    std::string fileName;
  };
  TableSpec withMemo = LogSpec({{"A", "1", "1"}});
  // Adds a 10-byte memo field, so the record is rebuilt from four values to match the longer field
  // list.
  withMemo.fields.push_back({"NOTES", 'M', 10});
  withMemo.records = {Record(withMemo, {"A", "1", "1", "         1"})};
  // Under 0x03 a memo field is refused with 1056, reported against "t" with no extension. Under
  // 0xF5 a 300-byte memo header or a zero block size gives 1012 against "t.fpt". In every case the
  // run ends by QuitUnwind, with neither Retry nor Default allowed.
  const Case cases[] = {
      {"memo field under 0x03", 0x03, std::nullopt, 1056, "t"},
      {"short FPT header", 0xF5, FptHeader(64, 300), 1012, "t.fpt"},
      {"block size 0", 0xF5, FptHeader(0), 1012, "t.fpt"},
  };
  for (const Case& c : cases) {
    EngineHarness h;
    // withMemo is shared across the cases, so each case sets its own version before the table is
    // written.
    withMemo.version = c.version;
    WriteTable(h.dir.path() / "t.dbf", withMemo);
    if (c.memo) WriteBytes(h.dir.path() / "t.fpt", *c.memo);
    EXPECT_THROW(h.Open(h.dir.path() / "t.dbf", "T"), QuitUnwind) << c.what;
    const ErrorRecord& e = OnlyError(h);
    EXPECT_EQ(e.subCode, c.subCode) << c.what;
    EXPECT_EQ(e.fileName, PathText(h.dir.path() / c.fileName)) << c.what;
    EXPECT_FALSE(e.canRetry || e.canDefault) << c.what;
    // The failed open left nothing behind.
    EXPECT_FALSE(h.engine.FindAliasArea("T")) << c.what;
    EXPECT_FALSE(h.engine.CurrentWorkArea()) << c.what;
  }
  // An 0xF5 table with no t.fpt beside it fails without a throw: the error is 1002 with osCode 2,
  // reported against the memo file's name.
  EngineHarness h;
  withMemo.version = 0xF5;
  WriteTable(h.dir.path() / "t.dbf", withMemo);
  EXPECT_FALSE(h.Open(h.dir.path() / "t.dbf", "T"));
  EXPECT_EQ(OnlyError(h).subCode, 1002);
  EXPECT_EQ(OnlyError(h).osCode, 2);
  EXPECT_EQ(OnlyError(h).fileName, PathText(h.dir.path() / "t.fpt"));
}

TEST(OpenFiles, IndependentTablesOpenWithTheirFields) {
  EngineHarness h;
  // Copies the fixture "datos" directory into the scratch directory, so the opens work on copies
  // of the fixture files.
  const fs::path datos = h.dir.Copy(IndependentFixtures() / "datos", "datos");
  ASSERT_TRUE(h.Open(datos / "LogTest.dbf", "log1"));
  const engine::WorkArea* area = h.engine.CurrentWorkArea();
  EXPECT_EQ(area->recordCount, 2000u);
  ASSERT_EQ(area->fields.size(), 4u);
  EXPECT_EQ(area->fields[3].name, "FECHA");
  EXPECT_EQ(area->fields[3].type, 'D');
  ASSERT_TRUE(h.Open(datos / "ent.dbf", "Ent"));
  EXPECT_EQ(h.engine.CurrentWorkArea()->recordCount, 344u);
  EXPECT_TRUE(h.raiser.raised().empty());
}

}  // namespace
}  // namespace quorvel::testing
