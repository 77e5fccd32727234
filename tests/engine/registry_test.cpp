// Drivers, settings, work-area numbers and aliases.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "tests/engine/engine_harness.h"
#include "tests/engine/table_bytes.h"

namespace quorvel::testing {
namespace {

using engine::SettingId;

// An empty name queries the default driver, and "dbfcdx" in any case is accepted and answered in
// upper case. An unknown name raises DBCMD 1015 under the DBSETDRIVER trace and quits. The default
// stays as it was.
TEST(Drivers, DefaultDriverQueryAndUnknownName) {
  EngineHarness h;
  TraceScope trace(h.calls, "DBSETDRIVER");
  EXPECT_EQ(h.engine.SetDefaultDriver(""), "DBFCDX");
  EXPECT_EQ(h.engine.SetDefaultDriver("dbfcdx"), "DBFCDX");
  EXPECT_THROW(h.engine.SetDefaultDriver("DBFNTX"), QuitUnwind);
  ASSERT_EQ(h.raiser.raised().size(), 1u);
  const ErrorRecord& e = h.raiser.raised()[0].record;
  EXPECT_EQ(e.subsystem, "DBCMD");
  EXPECT_EQ(e.subCode, 1015);
  EXPECT_EQ(e.description, "Argument error");
  EXPECT_EQ(e.operation, "DBSETDRIVER");
  EXPECT_FALSE(e.canRetry || e.canDefault);
  EXPECT_EQ(h.engine.SetDefaultDriver(""), "DBFCDX");
}

TEST(Settings, ChangeSettingReadsValuesAndReturnsThePreviousOne) {
  EngineHarness h;
  // ChangeSetting returns the previous value in the setting's own type. AutoOpenIndex takes "on"
  // and "off" in any case, as well as a Logical.
  EXPECT_EQ(h.engine.ChangeSetting(SettingId::AutoOpenIndex, Value::Text("off")), Value::Logical(true));
  EXPECT_EQ(h.engine.ChangeSetting(SettingId::AutoOpenIndex, Value::Text("On")), Value::Logical(false));
  EXPECT_TRUE(h.settings.autoOpenIndex);
  // An Integer is not taken for this setting, so autoOpenIndex stays true.
  h.engine.ChangeSetting(SettingId::AutoOpenIndex, Value::Integer(0));
  EXPECT_TRUE(h.settings.autoOpenIndex);
  EXPECT_EQ(h.engine.ChangeSetting(SettingId::DeletedHidden, Value::Logical(true)), Value::Logical(false));
  EXPECT_TRUE(h.settings.deletedHidden);
  // AutoOrder takes a number and cuts 1.9 down to 1, and the text "3" that follows is ignored.
  EXPECT_EQ(h.engine.ChangeSetting(SettingId::AutoOrder, Value::Double(1.9)), Value::Integer(0));
  EXPECT_EQ(h.settings.autoOrder, 1);
  h.engine.ChangeSetting(SettingId::AutoOrder, Value::Text("3"));
  EXPECT_EQ(h.settings.autoOrder, 1);

  TraceScope trace(h.calls, "SET");
  // A negative AutoOrder raises BASE 2020 under the SET trace, quits, and keeps the previous value
  // 1.
  EXPECT_THROW(h.engine.ChangeSetting(SettingId::AutoOrder, Value::Integer(-1)), QuitUnwind);
  ASSERT_EQ(h.raiser.raised().size(), 1u);
  EXPECT_EQ(h.raiser.raised()[0].record.subsystem, "BASE");
  EXPECT_EQ(h.raiser.raised()[0].record.subCode, 2020);
  EXPECT_EQ(h.raiser.raised()[0].record.description, "Argument error");
  EXPECT_EQ(h.settings.autoOrder, 1);
}

struct AreasTest : ::testing::Test {
  void SetUp() override {
    WriteTable(h.dir.path() / "a.dbf", LogSpec({{"EA4AW", "0001", "281"}}));
  }
  EngineHarness h;
};

TEST_F(AreasTest, NumbersAndSelection) {
  // A number above 65535 leaves area 0 current, while 65535 itself is accepted.
  h.engine.SelectArea(70000);
  EXPECT_EQ(h.engine.CurrentArea(), 0);
  h.engine.SelectArea(65535);
  EXPECT_EQ(h.engine.CurrentArea(), 65535);
  EXPECT_TRUE(h.engine.AtEnd());  // no table there

  ASSERT_TRUE(h.Open(h.dir.path() / "a.dbf", "One"));
  EXPECT_EQ(h.engine.CurrentArea(), 1);
  // A failed open takes the lowest free number and leaves it free and current.
  EXPECT_FALSE(h.Open(h.dir.path() / "missing.dbf", "Two"));
  EXPECT_EQ(h.engine.CurrentArea(), 2);
  EXPECT_FALSE(h.engine.FindAliasArea("two"));
  // The next successful open takes area 2, which the failed open left free.
  ASSERT_TRUE(h.Open(h.dir.path() / "a.dbf", "Three"));
  EXPECT_EQ(h.engine.CurrentArea(), 2);

  // From area 7, the lowest free area is 3, because areas 1 and 2 hold tables.
  h.engine.SelectArea(7);
  ASSERT_TRUE(h.engine.SelectFirstFreeArea());
  EXPECT_EQ(h.engine.CurrentArea(), 3);
}

TEST_F(AreasTest, AliasLookupIgnoresCaseAndLeadingBlanks) {
  ASSERT_TRUE(h.Open(h.dir.path() / "a.dbf", "log3"));
  for (const char* text : {"log3", "LOG3", "Log3", "  log3"}) EXPECT_EQ(h.engine.FindAliasArea(text), 1) << text;
  // Text made of digits names the area with that number, so "12" gives 12, and the single letter
  // "c" gives 3.
  EXPECT_EQ(h.engine.FindAliasArea("c"), 3);
  EXPECT_EQ(h.engine.FindAliasArea("12"), 12);
  EXPECT_FALSE(h.engine.FindAliasArea("log4"));

  h.engine.SelectArea(5);
  h.engine.SelectAreaByAliasText("Log3");
  EXPECT_EQ(h.engine.CurrentArea(), 1);
  h.engine.SelectAreaByAliasText("000");
  EXPECT_EQ(h.engine.CurrentArea(), 2);  // the lowest free area
  h.engine.SelectAreaByAliasText("m");
  EXPECT_EQ(h.engine.CurrentArea(), 65535);
  // By-name selection matches the upper-case alias stored at the open.
  h.engine.SelectAreaByAliasName("LOG3");
  EXPECT_EQ(h.engine.CurrentArea(), 1);
}

// Areas closed and opened again in any order: every lookup names the area that holds the
// alias now, and a closed area's alias names nothing until it is opened again.
TEST_F(AreasTest, AliasesFollowClosesAndOpens) {
  // The four opens fill areas 1 to 4.
  for (const char* alias : {"log1", "log2", "log3", "Ent"}) ASSERT_TRUE(h.Open(h.dir.path() / "a.dbf", alias));
  struct Step {
    int close;          // area closed first (0: none)
    const char* open;   // alias opened next in the lowest free area (null: none)
    std::map<std::string, std::optional<int>> expected;
  };
  // Tracing the steps: after areas 2 and 1 are closed, "LOG2" opens in area 1. Closing area 4 lets
  // "log1" open in area 2, the lowest free area. Closing area 3 lets "ent" open in area 3.
  const Step steps[] = {
      {0, nullptr, {{"LOG1", 1}, {"log2", 2}, {"Log3", 3}, {"ent", 4}}},
      {2, nullptr, {{"log1", 1}, {"log2", std::nullopt}, {"log3", 3}, {"ENT", 4}}},
      {1, nullptr, {{"log1", std::nullopt}, {"log3", 3}, {"ent", 4}}},
      {0, "LOG2", {{"log1", std::nullopt}, {"log2", 1}, {"log3", 3}, {"ent", 4}}},
      {4, "log1", {{"log1", 2}, {"log2", 1}, {"log3", 3}, {"ent", std::nullopt}}},
      {3, "ent", {{"log1", 2}, {"log2", 1}, {"log3", std::nullopt}, {"ent", 3}}},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const Step& step = steps[i];
    if (step.close != 0) {
      h.engine.SelectArea(step.close);
      h.engine.ReleaseCurrentArea();
    }
    if (step.open != nullptr) {
      ASSERT_TRUE(h.Open(h.dir.path() / "a.dbf", step.open)) << i;
    }
    // Twice: the second time the lookups the engine remembers must still hold.
    for (int pass = 0; pass < 2; ++pass) {
      for (const auto& [text, area] : step.expected) {
        EXPECT_EQ(h.engine.FindAliasArea(text), area) << i << " " << text << " pass " << pass;
      }
    }
  }
  EXPECT_TRUE(h.raiser.raised().empty());
}

TEST_F(AreasTest, MissingAliasIsRetriedWithOneRecord) {
  TraceScope trace(h.calls, "DBSELECTAREA");
  h.engine.SelectArea(4);
  // One Retry answer raises the missing alias twice. The second record has tries 2, and then the
  // run quits. The operation field holds the alias text as given, and area 4 stays current.
  h.raiser.Answer(ErrorAnswer::Retry);
  EXPECT_THROW(h.engine.SelectAreaByAliasText("log3"), QuitUnwind);
  ASSERT_EQ(h.raiser.raised().size(), 2u);
  const ErrorRecord& e = h.raiser.raised()[1].record;
  EXPECT_EQ(e.subsystem, "BASE");
  EXPECT_EQ(e.subCode, 1002);
  EXPECT_EQ(e.genCode, gencode::kNoAlias);
  EXPECT_EQ(e.description, "Alias does not exist");
  EXPECT_EQ(e.operation, "log3");
  EXPECT_TRUE(e.canRetry);
  EXPECT_FALSE(e.canDefault);
  EXPECT_EQ(e.tries, 2);
  EXPECT_EQ(h.engine.CurrentArea(), 4);

  h.raiser.Clear();
  EXPECT_THROW(h.engine.SelectAreaByAliasName("LIBROS"), QuitUnwind);
  // For by-name selection, the operation also holds the name as given.
  EXPECT_EQ(h.raiser.raised()[0].record.operation, "LIBROS");
}

TEST_F(AreasTest, AliasRulesAtTheOpen) {
  struct Case {
    const char* alias;
    int subCode;
    const char* description;
  };
  ASSERT_TRUE(h.Open(h.dir.path() / "a.dbf", "LiBros"));
  // An alias that starts with a digit or contains a blank is illegal, 1010. One that matches
  // "LiBros" in any case is already in use, 1011, and so are the single letters "B" and "m".
  const Case cases[] = {{"1log", 1010, "Illegal characters in alias"},
                        {"lo g", 1010, "Illegal characters in alias"},
                        {"libros", 1011, "Alias already in use"},
                        {"B", 1011, "Alias already in use"},
                        {"m", 1011, "Alias already in use"}};
  for (const Case& c : cases) {
    h.raiser.Clear();
    EXPECT_FALSE(h.Open(h.dir.path() / "a.dbf", c.alias)) << c.alias;
    ASSERT_EQ(h.raiser.raised().size(), 1u) << c.alias;
    const ErrorRecord& e = h.raiser.raised()[0].record;
    EXPECT_EQ(e.subsystem, "DBCMD");
    EXPECT_EQ(e.subCode, c.subCode);
    EXPECT_EQ(e.description, c.description);
    EXPECT_EQ(e.operation, c.alias);
    EXPECT_TRUE(e.canDefault);
    // Each failed open leaves area 2, the lowest free area, current.
    EXPECT_EQ(h.engine.CurrentArea(), 2);
  }
  // Nothing of the failed opens is left: area 2 is free, "Log_2" opens there.
  ASSERT_TRUE(h.Open(h.dir.path() / "a.dbf", "Log_2  "));
  // The trailing blanks of "Log_2  " are dropped, and the lookup ignores case.
  EXPECT_EQ(h.engine.FindAliasArea("LOG_2"), 2);
}

}  // namespace
}  // namespace quorvel::testing
