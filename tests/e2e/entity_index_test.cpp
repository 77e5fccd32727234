// Opening the entity table's production index at line 16: the index file that cannot be
// opened, one too small, a directory or tag header that fails its checks, a tag whose key
// or condition gives an unusable value. Every failure fails the whole open of the entity
// table, so the run that goes on after "Default" stops at the first contact's seek.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/os_error.h"
#include "tests/e2e/run_case.h"
#include "tests/e2e/tables.h"
#include "tools/fixture/cdx_writer.h"
#include "tools/fixture/dbf_writer.h"

namespace quorvel::e2e {
namespace {

using platform::FileOperation;

const std::vector<std::string> kQuitRetryDefault = {"Quit", "Retry", "Default"};
const std::vector<std::string> kQuitRetry = {"Quit", "Retry"};
const std::vector<std::string> kQuitDefault = {"Quit", "Default"};
const std::vector<std::string> kQuit = {"Quit"};

const std::string kEntCdx = ".\\datos\\ent.cdx";
const std::string kCorruption = "Error DBFCDX/1012  Corruption detected: " + kEntCdx;
const std::string kNoEntities = "Error BASE/1002  Alias does not exist: ENT";
const std::string kKeyType = "Error DBFCDX/1026  Data type error";
const std::string kKeyWidth = "Error DBFCDX/1026  Data width error";
const std::vector<std::string> kOpenLevels16 = {"DBUSEAREA(0)", "MAIN(16)"};

// The writer lays the directory's header at offset 0 and the one tag's header after it.
constexpr std::size_t kDirectoryHeader = 0;
constexpr std::size_t kTagHeader = 1024;
// Fields of a tag header.
constexpr std::size_t kRoot = 0;
constexpr std::size_t kKeyLength = 12;
constexpr std::size_t kKeyExpressionLength = 510;

// Little-endian bytes of a 16- or 32-bit header field.
std::string Le(std::uint32_t value, std::size_t size) {
  std::string bytes;
  for (std::size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return bytes;
}

// Overwrites bytes of ent.cdx in place.
void PatchEntityIndex(RepairProcess& p, std::size_t offset, const std::string& bytes) {
  std::fstream file(p.Datos("ent.cdx"), std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(file.good());
}

// The standard scene with ent.cdx's header bytes at `offset` changed.
std::function<void(RepairProcess&)> SpoiledHeader(std::size_t offset, std::string bytes) {
  return [offset, bytes](RepairProcess& p) {
    StandardScene(p);
    PatchEntityIndex(p, offset, bytes);
  };
}

// ent.cdx with one tag whose definition and key shape the case gives; its entries are the
// entities' codes at that length (the fixture maker does not evaluate the tag).
void EntityIndexWith(RepairProcess& p, fixture::TagDefinition tag, fixture::KeyShape shape = {}) {
  if (shape.length == 0) shape.length = 4;
  const auto key = [&shape](std::string code) {
    code.resize(shape.length, static_cast<char>(shape.padByte()));
    return code;
  };
  fixture::IndexSpec index;
  index.tags = {{std::move(tag),
                 std::vector<fixture::TagEntry>{{key("0291"), 1}, {key("0230"), 2}, {key("0281"), 3}}, shape}};
  fixture::WriteIndex(index, nullptr, p.Datos("ent.cdx"));
}

std::function<void(RepairProcess&)> EntityTag(fixture::TagDefinition tag, fixture::KeyShape shape = {}) {
  return [tag, shape](RepairProcess& p) {
    StandardScene(p);
    EntityIndexWith(p, tag, shape);
  };
}

// The entity table with a memo field NOTAS beside its fields, and a tag keyed on it.
void EntitiesKeyedOnAMemo(RepairProcess& p) {
  StandardScene(p);
  fixture::TableSpec ent;
  ent.version = 0xF5;
  ent.productionIndexFlag = true;
  ent.fields = {{"CODENT", 'C', 4}, {"DXCC", 'C', 3}, {"NOTAS", 'M', 10}};
  for (const char* code : {"0291", "0230", "0281"}) {
    ent.records.push_back(fixture::ValuesRecord({Value::Text(code), Value::Text("999"), Value::Text("nota")}));
  }
  fixture::WriteTable(ent, p.Datos("ent.dbf"));
  EntityIndexWith(p, fixture::TagDefinition{"NOTAS", "NOTAS"});
}

RunCase OpenFailsThenDefault(std::string name, std::function<void(RepairProcess&)> arrange, ShownBox box) {
  return {std::move(name), std::move(arrange), {'d', 'q'}, {std::move(box), ErrorBox(kNoEntities, 0, kQuitRetry)},
          QuitOutput(kNoEntities, {"MAIN(28)"}), 1, ConsoleOf({}, false),
          {{"LogUno.dbf", ThreeContactsBefore()}, {"LogDos.dbf", ThreeContactsBefore()}}};
}

RunCase OpenFailsAtQuit(std::string name, std::function<void(RepairProcess&)> arrange, std::vector<char> keys,
                        const std::string& message, const std::vector<std::string>& buttons) {
  const std::size_t shown = keys.size();
  return {std::move(name), std::move(arrange), std::move(keys),
          std::vector<ShownBox>(shown, ErrorBox(message, 0, buttons)), QuitOutput(message, kOpenLevels16), 1,
          ConsoleOf({}, false), {{"LogUno.dbf", ThreeContactsBefore()}, {"LogDos.dbf", ThreeContactsBefore()}}};
}

std::vector<RunCase> Cases() {
  return {
      OpenFailsThenDefault(
          "IndexCannotBeOpened",
          [](RepairProcess& p) {
            StandardScene(p);
            p.faults().Fail(FileOperation::Open, "ent.cdx", platform::kErrorLockViolation);
          },
          ErrorBox("Error DBFCDX/1003  Open error: " + kEntCdx, platform::kErrorLockViolation, kQuitRetryDefault)),
      {"IndexCannotBeOpenedOnceRetryOpensIt",
       [](RepairProcess& p) {
         StandardScene(p);
         p.faults().Fail(FileOperation::Open, "ent.cdx", platform::kErrorLockViolation);
       },
       {'r'},
       {ErrorBox("Error DBFCDX/1003  Open error: " + kEntCdx, platform::kErrorLockViolation, kQuitRetryDefault)},
       "", 0, ConsoleOf({"XX9XX", "XX9XX"}),
       {{"LogUno.dbf", ThreeContactsRepaired()}, {"LogDos.dbf", ThreeContactsRepaired()}}},
      {"IndexHeldWithoutSharingFailsTheOpenQuietly",
       [](RepairProcess& p) {
         StandardScene(p);
         p.faults().Fail(FileOperation::Open, "ent.cdx", platform::kErrorSharingViolation);
       },
       {'q'},
       {ErrorBox(kNoEntities, 0, kQuitRetry)},
       QuitOutput(kNoEntities, {"MAIN(28)"}), 1, ConsoleOf({}, false),
       {{"LogUno.dbf", ThreeContactsBefore()}, {"LogDos.dbf", ThreeContactsBefore()}}},
      OpenFailsAtQuit(
          "IndexOf1024Bytes",
          [](RepairProcess& p) {
            StandardScene(p);
            std::filesystem::resize_file(p.Datos("ent.cdx"), 1024);
          },
          {'q'}, kCorruption, kQuitDefault),
      OpenFailsThenDefault("IndexOf1024BytesThenDefault",
                           [](RepairProcess& p) {
                             StandardScene(p);
                             std::filesystem::resize_file(p.Datos("ent.cdx"), 1024);
                           },
                           ErrorBox(kCorruption, 0, kQuitDefault)),
      // The header checks of the tag directory and of the tag.
      OpenFailsAtQuit("DirectoryKeyLongerThan240", SpoiledHeader(kDirectoryHeader + kKeyLength, Le(241, 2)), {'q'},
                      kCorruption, kQuitDefault),
      OpenFailsThenDefault("TagRootNotOnAPageBoundary", SpoiledHeader(kTagHeader + kRoot, Le(1024 + 513, 4)),
                           ErrorBox(kCorruption, 0, kQuitDefault)),
      OpenFailsThenDefault("TagRootZero", SpoiledHeader(kTagHeader + kRoot, Le(0, 4)),
                           ErrorBox(kCorruption, 0, kQuitDefault)),
      OpenFailsThenDefault("TagRootPastTheEndOfTheFile", SpoiledHeader(kTagHeader + kRoot, Le(512 * 1024, 4)),
                           ErrorBox(kCorruption, 0, kQuitDefault)),
      OpenFailsThenDefault("TagKeyLongerThan240", SpoiledHeader(kTagHeader + kKeyLength, Le(241, 2)),
                           ErrorBox(kCorruption, 0, kQuitDefault)),
      // "CODENT" and its zero byte, then the condition at offset 7: a key text of 10 bytes
      // reaches into it.
      OpenFailsThenDefault("TagKeyExpressionOverlapsTheCondition",
                           [](RepairProcess& p) {
                             StandardScene(p);
                             EntityIndexWith(p, fixture::TagDefinition{"CODENT", "CODENT", "!DELETED()"});
                             PatchEntityIndex(p, kTagHeader + kKeyExpressionLength, Le(10, 2));
                           },
                           ErrorBox(kCorruption, 0, kQuitDefault)),
      OpenFailsThenDefault("TagKeyDoesNotCompile", EntityTag(fixture::TagDefinition{"CODENT", "CODIGO"}),
                           ErrorBox(kCorruption, 0, kQuitDefault)),
      // The tag's key and condition evaluated on the blank record: Quit alone ("d" chooses
      // nothing, the box stays).
      OpenFailsAtQuit("TagConditionNotLogical", EntityTag(fixture::TagDefinition{"CODENT", "CODENT", "DXCC"}),
                      {'d', 'q'}, "Error DBFCDX/1053  Data type error", kQuit),
      OpenFailsAtQuit("TagKeyOfNoUsableKind", EntitiesKeyedOnAMemo, {'d', 'q'}, kKeyType, kQuit),
      OpenFailsAtQuit("NumericKeyOf6Bytes",
                      EntityTag(fixture::TagDefinition{"CODIGO", "VAL(CODENT)"}, {fixture::KeyType::Numeric, 6}),
                      {'q'}, kKeyWidth, kQuit),
      OpenFailsAtQuit("LogicalKeyOf2Bytes",
                      EntityTag(fixture::TagDefinition{"BORRADO", "DELETED()"}, {fixture::KeyType::Logical, 2}),
                      {'q'}, kKeyWidth, kQuit),
      OpenFailsAtQuit("DateKeyOf4Bytes",
                      EntityTag(fixture::TagDefinition{"FECHA", "CTOD(CODENT)"}, {fixture::KeyType::Date, 4}),
                      {'q'}, kKeyWidth, kQuit),
  };
}

class EntityIndexOpen : public ::testing::TestWithParam<RunCase> {};

TEST_P(EntityIndexOpen, ShowsItsBoxAndLeadsWhereTheChoiceSays) { CheckRun(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Rows, EntityIndexOpen, ::testing::ValuesIn(Cases()), CaseName());

}  // namespace
}  // namespace quorvel::e2e
