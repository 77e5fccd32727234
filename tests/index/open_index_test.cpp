// The production index at the end of a table's open: its name, the open errors, a damaged
// index or tag, and the tags as the open leaves them.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "engine/format/byte_codec.h"
#include "engine/index_side.h"
#include "tests/index/index_rig.h"
#include "tools/fixture/index_checker.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
namespace fmt = engine::format;
using fixture::IndexSpec;
using fixture::TableSpec;
using fixture::TagDefinition;

constexpr std::size_t kFirstTag = 1024;  // the fixture maker's first tag header

// Record 2's CALL sorts before record 1's, since '9' is below 'E', so a walk in a CALL tag gives
// 2, 1 while record order gives 1, 2; QSO is numeric for the numeric-key case.
TableSpec SmallLog() {
  TableSpec t;
  t.fields = {{"CALL", 'C', 8}, {"DXCC", 'C', 3}, {"QSO", 'N', 5, 0}};
  t.records.push_back(fixture::ValuesRecord({Value::Text("EA4AW"), Value::Text("281"), Value::Integer(7)}));
  t.records.push_back(fixture::ValuesRecord({Value::Text("9AB"), Value::Text("497"), Value::Integer(3)}));
  return t;
}

// Reads the whole file as bytes so that a case can damage the index in memory before writing it
// back.
std::vector<std::uint8_t> Bytes(const fs::path& p) {
  const std::string s = ReadFileBytes(p);
  return std::vector<std::uint8_t>(s.begin(), s.end());
}

// Truncates the file and writes the damaged bytes; the stream flushes and closes when it leaves
// scope.
void Put(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Overwrites bytes in place from `at`, with no terminator; the caller must keep at + text.size()
// within c.
void PutText(std::vector<std::uint8_t>& c, std::size_t at, const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) c[at + i] = static_cast<std::uint8_t>(text[i]);
}

// Each case writes a sound one-tag index, damages its bytes, and expects the open to fail with the
// listed sub-codes in that order, the last being a corruption error that names the index file and
// allows Default but not Retry.
TEST(ProductionIndex, DamagedIndexOrTagFailsTheOpen) {
  struct Case {
    const char* name;
    TagDefinition tag;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    std::vector<int> subCodes;  // raised in this order
  };
  // Resizing to 1024 bytes ends the file where the first tag header would begin; every other
  // damage patches bytes at or past kFirstTag, or the directory root at offset 0.
  const Case cases[] = {
      {"file of 1024 bytes", {"CALL", "CALL"}, [](auto& c) { c.resize(1024); }, {1012}},
      {"tag root 0", {"CALL", "CALL"}, [](auto& c) { fmt::PutLe32(c, kFirstTag, 0); }, {1012}},
      {"tag root off a page", {"CALL", "CALL"}, [](auto& c) { fmt::PutLe32(c, kFirstTag, fmt::GetLe32(c, kFirstTag) + 10); }, {1012}},
      {"directory root beyond the file", {"CALL", "CALL"},
       [](auto& c) { fmt::PutLe32(c, 0, static_cast<std::uint32_t>(c.size())); }, {1012}},
      {"key expression naming no field", {"CALL", "CALL"}, [](auto& c) { PutText(c, kFirstTag + 512, "XALL"); }, {1012}},
      {"expressions overlapping", {"CALL", "CALL", "DXCC = \"1\""}, [](auto& c) { fmt::PutLe16(c, kFirstTag + 504, 2); }, {1012}},
      {"FOR condition giving a text", {"CALL", "CALL", "DXCC = \"1\""},
       [](auto& c) { PutText(c, kFirstTag + 512 + 5, "DXCC+\"123\""); }, {1053, 1012}},
      {"numeric key of 5 bytes", {"QSO", "QSO"}, [](auto& c) { fmt::PutLe16(c, kFirstTag + 12, 5); }, {1026, 1012}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new rig and so its own harness, so errors raised and areas opened in one
    // case do not carry into the next.
    IndexRig rig;
    const fs::path dbf = rig.h.dir.path() / "Log.dbf";
    IndexSpec blueprint;
    blueprint.tags = {{c.tag}};
    WriteIndexedTable(dbf, SmallLog(), &blueprint);
    std::vector<std::uint8_t> cdx = Bytes(IndexPathOf(dbf));
    c.damage(cdx);
    Put(IndexPathOf(dbf), cdx);
    // The Quit-only errors of a tag's expressions are answered as if "Quit" could go on.
    if (c.subCodes.size() > 1) rig.h.raiser.Answer(ErrorAnswer::Default);
    EXPECT_FALSE(rig.Open(dbf, "log1"));
    // The failed open must leave no work area under the alias.
    EXPECT_FALSE(rig.h.engine.FindAliasArea("log1"));
    const auto& raised = rig.h.raiser.raised();
    // ASSERT rather than EXPECT, because the loop and raised.back() below depend on the count, and
    // back() on an empty list is undefined.
    ASSERT_EQ(raised.size(), c.subCodes.size());
    for (std::size_t i = 0; i < raised.size(); ++i) EXPECT_EQ(raised[i].record.subCode, c.subCodes[i]);
    const ErrorRecord& last = raised.back().record;
    EXPECT_EQ(last.genCode, gencode::kCorruption);
    EXPECT_EQ(last.fileName, PathText(IndexPathOf(dbf)));
    EXPECT_TRUE(last.canDefault);
    EXPECT_FALSE(last.canRetry);
    // With two errors the first comes from the tag's expression: it names no file and cannot be
    // defaulted, unlike the corruption error that follows it.
    if (c.subCodes.size() > 1) {
      EXPECT_TRUE(raised[0].record.fileName.empty());
      EXPECT_FALSE(raised[0].record.canDefault);
    }
  }
}

// Another handle holds the index exclusively, so the open fails with one retryable error that
// carries the system code and the index's name, and the engine marks that a shared open failed.
TEST(ProductionIndex, IndexHeldExclusivelyFailsTheOpenQuietlyWith32) {
  IndexRig rig;
  const fs::path dbf = rig.h.dir.path() / "Log.dbf";
  IndexSpec blueprint;
  blueprint.tags = {{TagDefinition{"CALL", "CALL"}}};
  WriteIndexedTable(dbf, SmallLog(), &blueprint);
  // The holder keeps its exclusive hold until its file is reset below, so the whole first open
  // runs against it.
  auto holder = rig.h.native->OpenExisting(PathText(IndexPathOf(dbf)), platform::ShareMode::Exclusive,
                                           platform::Access::ReadWrite);
  ASSERT_TRUE(holder.file);
  EXPECT_FALSE(rig.Open(dbf, "log1"));
  ASSERT_EQ(rig.h.raiser.raised().size(), 1u);
  const ErrorRecord& e = rig.h.raiser.raised()[0].record;
  EXPECT_EQ(e.subCode, 1003);
  EXPECT_EQ(e.osCode, 32);
  EXPECT_EQ(e.fileName, PathText(IndexPathOf(dbf)));
  EXPECT_TRUE(e.canRetry);
  EXPECT_TRUE(rig.h.engine.sharedOpenFailed());
  EXPECT_FALSE(rig.h.engine.FindAliasArea("log1"));
  // "Retry" once the other program let go opens the index.
  holder.file.reset();
  EXPECT_TRUE(rig.Open(dbf, "log1"));
  EXPECT_TRUE(rig.h.engine.CurrentWorkArea()->hasTags);
}

TEST(ProductionIndex, NameReplacesWhateverExtensionTheTableHas) {
  IndexRig rig;
  const fs::path dbf = rig.h.dir.path() / "LogJ.Smith";
  IndexSpec blueprint;
  blueprint.tags = {{TagDefinition{"CALL", "CALL"}}};
  WriteIndexedTable(dbf, SmallLog(), &blueprint);
  // The fixture maker writes the index under the replaced name as well, and the open below finds
  // it there.
  ASSERT_TRUE(fs::exists(rig.h.dir.path() / "LogJ.cdx"));
  ASSERT_TRUE(rig.Open(dbf, "log1"));
  // The order 2, 1 comes from the CALL tag, which shows that the open found the index and uses it.
  EXPECT_EQ(rig.Walk(), (std::vector<std::uint32_t>{2, 1}));
}

// autoOrder chooses the controlling tag by position: 0, or a position beyond the tags, opens the
// index but keeps record order, and autoOpenIndex false leaves the index unopened.
TEST(ProductionIndex, AutomaticOpeningOffOrOrderZeroKeepsRecordOrder) {
  IndexRig rig;
  const fs::path dbf = rig.h.dir.path() / "Log.dbf";
  IndexSpec blueprint;
  blueprint.tags = {{TagDefinition{"CALL", "CALL"}}};
  WriteIndexedTable(dbf, SmallLog(), &blueprint);
  // Each open reads the settings as they stand, so changing them on the harness between opens
  // takes effect.
  rig.h.settings.autoOrder = 0;
  ASSERT_TRUE(rig.Open(dbf, "log1"));
  EXPECT_TRUE(rig.h.engine.CurrentWorkArea()->hasTags);
  EXPECT_EQ(rig.Walk(), (std::vector<std::uint32_t>{1, 2}));
  rig.h.settings.autoOrder = 3;  // more than the index has
  // The earlier areas are not closed, so each open takes its own alias.
  ASSERT_TRUE(rig.Open(dbf, "log2"));
  EXPECT_EQ(rig.Walk(), (std::vector<std::uint32_t>{1, 2}));
  rig.h.settings.autoOpenIndex = false;
  rig.h.settings.autoOrder = 1;
  ASSERT_TRUE(rig.Open(dbf, "log3"));
  EXPECT_FALSE(rig.h.engine.CurrentWorkArea()->hasTags);
  EXPECT_EQ(rig.Walk(), (std::vector<std::uint32_t>{1, 2}));
}

// The independent LogTest index has four tags whose header offsets step by 0x400 in file order,
// each with its key type, length, direction and FOR text.
TEST(ProductionIndex, IndependentTagsInHeaderOrderWithTheirAttributes) {
  IndexRig rig;
  const fs::path datos = rig.h.dir.Copy(IndependentFixtures() / "datos", "datos");
  ASSERT_TRUE(rig.Open(datos / "LogTest.dbf", "log1"));
  const engine::IndexSide& side = *rig.h.engine.CurrentWorkArea()->index;
  ASSERT_EQ(side.tags.size(), 4u);
  const struct {
    const char* name;
    std::uint32_t header;
    engine::cdx::KeyType type;
    std::size_t keyLength;
    bool descending;
    const char* condition;
  } expected[] = {{"CALL", 0x400, engine::cdx::KeyType::Character, 12, false, ""},
                  {"CODENT", 0x800, engine::cdx::KeyType::Character, 4, false, ""},
                  {"DXCC", 0xC00, engine::cdx::KeyType::Character, 3, false, "!DELETED()"},
                  {"FECHACALL", 0x1000, engine::cdx::KeyType::Character, 20, true, ""}};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& t = side.tags[i];
    EXPECT_EQ(t.tag->name(), expected[i].name);
    EXPECT_EQ(t.tag->headerOffset(), expected[i].header);
    EXPECT_EQ(t.tag->keyType(), expected[i].type);
    EXPECT_EQ(t.tag->keyLength(), expected[i].keyLength);
    EXPECT_EQ(t.tag->descending(), expected[i].descending);
    EXPECT_EQ(t.expressions.forText, expected[i].condition);
  }
  // The value matches the rig's automatic order 1, the first tag in the list, CALL.
  EXPECT_EQ(side.controlling, 1u);
  // Opening read nothing but under the shared lock, and left it released.
  EXPECT_EQ(side.indexes[0]->readLockCount(), 0);
  EXPECT_TRUE(side.indexes[0]->file().held().empty());
}

// The DIV key divides 1 by VAL(DXCC), and the raiser answers scripted substitutes in order: 0 for
// the open's evaluation and 7 for record 1's new key.
TEST(ProductionIndex, KeyEvaluationErrorsGoToTheValueRaiserAndItsSubstituteStandsForTheFailedOperation) {
  IndexRig rig;
  const fs::path dbf = rig.h.dir.path() / "Log.dbf";
  IndexSpec blueprint;
  // A zero divisor on the blank record and on any record whose DXCC reads as 0.
  fixture::IndexTagSpec divided{TagDefinition{"DIV", "CALL+STR(1/VAL(DXCC),3)"}};
  divided.entries = std::vector<fixture::TagEntry>{{"EA4AW     0", 1}, {"9AB       0", 2}};
  divided.shape = fixture::KeyShape{fixture::KeyType::Character, 11};
  blueprint.tags = {divided};
  WriteIndexedTable(dbf, SmallLog(), &blueprint);
  rig.h.raiser.AnswerSubstitute(Value::Integer(0));  // the open's evaluation on the blank record
  rig.h.raiser.AnswerSubstitute(Value::Integer(7));  // the quotient in the new key of record 1
  ASSERT_TRUE(rig.Open(dbf, "log1"));
  // Only one error at the open: the records' DXCC values 281 and 497 give nonzero divisors, and
  // 1/281 printed by STR at width 3 is "  0".
  ASSERT_EQ(rig.h.raiser.raised().size(), 1u);
  const auto& first = rig.h.raiser.raised()[0];
  EXPECT_EQ(first.raiser, "substitute");
  EXPECT_EQ(first.record.genCode, gencode::kZeroDivisor);
  EXPECT_EQ(first.record.operation, "/");
  EXPECT_TRUE(first.record.canSubstitute);
  EXPECT_EQ(rig.h.engine.CurrentWorkArea()->index->tags[0].tag->keyType(), engine::cdx::KeyType::Character);
  // The open stands on record 2, the first in DIV order, since its key begins with '9' and record
  // 1's with 'E'.
  EXPECT_EQ(rig.Recno(), 2u);
  ASSERT_TRUE(rig.h.engine.GoToRecord(*rig.h.engine.CurrentWorkArea(), 1));
  // DXCC "000" makes VAL give 0, so evaluating the new key raises the second zero-divisor error,
  // which takes the substitute 7.
  rig.Change("DXCC", Value::Text("000"));
  EXPECT_EQ(rig.h.raiser.raised().size(), 2u);
  rig.h.engine.CloseAllWorkAreas();
  // The check runs after the close, on the index file as the change and the close left it.
  const fixture::IndexReport report = fixture::CheckIndex(IndexPathOf(dbf), nullptr);
  EXPECT_TRUE(report.sound()) << fixture::Describe(report);
  ASSERT_EQ(report.tags.size(), 1u);
  // The substitute took the division's place: STR wrote it after the call.
  EXPECT_EQ(report.tags[0].entries, (std::vector<fixture::TagEntry>{{"9AB       0", 2}, {"EA4AW     7", 1}}));
}

// A key error answered by a quit request at the write-back unwinds out of Change, and both files
// stay byte for byte as they were before the open, both right after the unwind and after the
// close.
TEST(ProductionIndex, KeyErrorEndedWithQuitAtTheWriteBackLeavesRecordAndIndexAsTheyWere) {
  IndexRig rig;
  const fs::path dbf = rig.h.dir.path() / "Log.dbf";
  IndexSpec blueprint;
  // The first tag's key changes with DXCC; the second tag's key fails to evaluate (a zero
  // divisor) once DXCC reads as 0.
  fixture::IndexTagSpec dxcc{TagDefinition{"DX", "DXCC"}};
  fixture::IndexTagSpec divided{TagDefinition{"DIV", "CALL+STR(1/VAL(DXCC),3)"}};
  divided.entries = std::vector<fixture::TagEntry>{{"EA4AW     0", 1}, {"9AB       0", 2}};
  divided.shape = fixture::KeyShape{fixture::KeyType::Character, 11};
  blueprint.tags = {dxcc, divided};
  WriteIndexedTable(dbf, SmallLog(), &blueprint);
  // Both files are copied before the open so that they can be compared byte for byte after the
  // abandoned change.
  const std::string before = ReadFileBytes(IndexPathOf(dbf));
  const std::string tableBefore = ReadFileBytes(dbf);
  rig.h.raiser.AnswerSubstitute(Value::Integer(0));  // the open's evaluation on the blank record
  ASSERT_TRUE(rig.Open(dbf, "log1"));
  ASSERT_TRUE(rig.h.engine.GoToRecord(*rig.h.engine.CurrentWorkArea(), 1));
  // The hook is set only after the open, so the open's evaluation takes the scripted substitute
  // and only the change's key error requests the quit.
  rig.h.raiser.onRaise = [&](const ErrorRecord&) { rig.h.process.RequestQuit(); };
  EXPECT_THROW(rig.Change("DXCC", Value::Text("000")), QuitUnwind);
  rig.h.raiser.onRaise = nullptr;
  // Clearing the hook and the quit request lets the close below run as usual.
  rig.h.process.ClearQuitRequest();
  EXPECT_EQ(ReadFileBytes(IndexPathOf(dbf)), before);
  EXPECT_EQ(ReadFileBytes(dbf), tableBefore);
  // The change was given up: the close neither writes it nor raises its key error again.
  const std::size_t raisedBeforeTheClose = rig.h.raiser.raised().size();
  rig.h.engine.CloseAllWorkAreas();
  EXPECT_EQ(rig.h.raiser.raised().size(), raisedBeforeTheClose);
  EXPECT_EQ(ReadFileBytes(IndexPathOf(dbf)), before);
  EXPECT_EQ(ReadFileBytes(dbf), tableBefore);
}

}  // namespace
}  // namespace quorvel::testing
