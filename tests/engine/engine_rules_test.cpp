// The rules the open and the field level apply to names, descriptors, memo headers and values.

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "engine/alias_rules.h"
#include "engine/field_values.h"
#include "engine/file_names.h"
#include "engine/format/byte_codec.h"
#include "engine/format/dbf_header.h"
#include "engine/memo_header.h"
#include "engine/setting_values.h"
#include "engine/table_layout.h"
#include "values/date.h"

namespace quorvel::engine {
namespace {

// The directory part runs through the last backslash, slash or colon and keeps it. The extension
// starts at the last dot after that, so dots inside the directory never count. A dot that begins
// the base, as in "C:.hidden", belongs to the base. In "two.dots.txt" only the final dot splits.
TEST(FileNames, SplitsDirectoryBaseAndExtension) {
  struct Case {
    const char* name;
    const char* directory;
    const char* base;
    const char* extension;
  };
  const Case cases[] = {
      {".\\datos\\Libros.dbf", ".\\datos\\", "Libros", ".dbf"},
      {".\\datos\\LogJ.Smith", ".\\datos\\", "LogJ", ".Smith"},
      {".\\datos\\Log2013/CQ", ".\\datos\\Log2013/", "CQ", ""},
      {"C:.hidden", "C:", ".hidden", ""},
      {"a.b\\noext", "a.b\\", "noext", ""},
      {"two.dots.txt", "", "two.dots", ".txt"},
  };
  for (const Case& c : cases) {
    const FileNameParts p = SplitFileName(c.name);
    EXPECT_EQ(p.directory, c.directory) << c.name;
    EXPECT_EQ(p.base, c.base) << c.name;
    EXPECT_EQ(p.extension, c.extension) << c.name;
  }
}

// An extension is added only when the name has none, and a name ending in spaces still gets one;
// "LogJ.Smith" already has one. 300 letters plus ".dbf" make 304 characters, which are cut to 263.
// WithExtension replaces the existing extension.
TEST(FileNames, DefaultExtensionOnlyWithoutOneAndCutAt263) {
  EXPECT_EQ(WithDefaultExtension(".\\datos\\Log", ".dbf"), ".\\datos\\Log.dbf");
  EXPECT_EQ(WithDefaultExtension(".\\datos\\Log  X Y", ".dbf"), ".\\datos\\Log  X Y.dbf");
  EXPECT_EQ(WithDefaultExtension(".\\datos\\LogJ.Smith", ".dbf"), ".\\datos\\LogJ.Smith");
  const std::string longName(300, 'a');
  EXPECT_EQ(WithDefaultExtension(longName, ".dbf").size(), 263u);
  EXPECT_EQ(WithExtension(".\\datos\\LogJ.Smith", ".fpt"), ".\\datos\\LogJ.fpt");
  EXPECT_EQ(WithoutExtension(".\\datos\\Libros.dbf"), ".\\datos\\Libros");
}

// For 0x30 to 0x32 the memo kind follows the flags byte: 0x30 gives None with 0 and Fpt with 2.
// For the standard bytes the version byte alone decides: 0x83, 0x86 and 0x87 give Dbt, 0xF5 and
// 0xF6 give Fpt, and 0xE5 and 0xE6 give Smt.
TEST(TableVersions, AcceptedBytesGiveKindAndMemo) {
  struct Case {
    std::uint8_t version, flags;
    TableKind kind;
    MemoKind memo;
  };
  const Case cases[] = {
      {0x03, 0, TableKind::Standard, MemoKind::None}, {0x07, 0, TableKind::Standard, MemoKind::None},
      {0x30, 0, TableKind::FoxPro, MemoKind::None},   {0x30, 2, TableKind::FoxPro, MemoKind::Fpt},
      {0x31, 2, TableKind::FoxPro, MemoKind::Fpt},    {0x32, 0, TableKind::FoxPro, MemoKind::None},
      {0x83, 0, TableKind::Standard, MemoKind::Dbt},  {0x87, 0, TableKind::Standard, MemoKind::Dbt},
      {0xF5, 0, TableKind::Standard, MemoKind::Fpt},  {0xE5, 0, TableKind::Standard, MemoKind::Smt},
      {0x06, 0, TableKind::Standard, MemoKind::None}, {0x86, 0, TableKind::Standard, MemoKind::Dbt},
      {0xF6, 0, TableKind::Standard, MemoKind::Fpt},  {0xE6, 0, TableKind::Standard, MemoKind::Smt},
  };
  for (const Case& c : cases) {
    const auto v = ClassifyVersion(c.version, c.flags);
    ASSERT_TRUE(v) << int(c.version);
    EXPECT_EQ(v->kind, c.kind) << int(c.version);
    EXPECT_EQ(v->memo, c.memo) << int(c.version);
  }
  for (int bad : {0x00, 0x02, 0x04, 0x8B, 0xFB, 0x1A}) EXPECT_FALSE(ClassifyVersion(static_cast<std::uint8_t>(bad), 0)) << bad;
  EXPECT_EQ(DescriptorCount(97), 2);
  EXPECT_EQ(DescriptorCount(31), 0xFFFF);
}

// Encodes one 32-byte descriptor, with the name cut to 11 bytes. Tests later patch byte 17 of the
// result, which for a C field is the high byte of its length.
std::vector<std::uint8_t> Descriptor(const char* name, char type, std::uint8_t length, std::uint8_t decimals = 0,
                                     std::uint8_t flags = 0) {
  format::FieldDescriptor d;
  std::memcpy(d.name.data(), name, std::min<std::size_t>(std::strlen(name), 11));
  d.type = static_cast<std::uint8_t>(type);
  d.length = length;
  d.decimals = decimals;
  d.flags = flags;
  std::array<std::uint8_t, 32> out{};
  format::EncodeFieldDescriptor(d, out);
  return {out.begin(), out.end()};
}

// Joins the descriptors in order and parses them for the given kind. An empty optional means the
// set was refused.
std::optional<TableLayout> Layout(std::initializer_list<std::vector<std::uint8_t>> descriptors,
                                  TableKind kind = TableKind::Standard) {
  std::vector<std::uint8_t> bytes;
  for (const auto& d : descriptors) bytes.insert(bytes.end(), d.begin(), d.end());
  return ReadFieldDescriptors(bytes, kind);
}

TEST(FieldDescriptors, TypeDecidesLength) {
  struct Case {
    char type;
    std::uint8_t stored;
    int length;  // -1: the descriptor is refused
  };
  const Case cases[] = {
      {'N', 7, 7},  {'F', 20, 20}, {'L', 5, 1},  {'D', 3, 3},  {'D', 4, 4},  {'D', 0, 8},  {'D', 10, 8},
      {'I', 2, 2},  {'I', 8, 8},   {'I', 0, 4},  {'I', 6, 4},  {'2', 9, 2},  {'4', 1, 4},  {'Y', 3, 3},
      {'Y', 5, 8},  {'B', 8, 8},   {'B', 4, -1}, {'8', 8, 8},  {'T', 8, 8},  {'T', 4, 4},  {'T', 6, -1},
      {'@', 8, 8},  {'@', 4, -1},  {'=', 8, 8},  {'^', 8, 8},  {'^', 4, -1}, {'+', 4, 4},  {'+', 8, -1},
      {'M', 10, 10}, {'Q', 12, 12}, {'0', 1, -1}, {'X', 4, -1}, {'c', 4, -1},
  };
  for (const Case& c : cases) {
    const auto layout = Layout({Descriptor("F", c.type, c.stored, 2)});
    if (c.length < 0) {
      EXPECT_FALSE(layout) << c.type << int(c.stored);
      continue;
    }
    ASSERT_TRUE(layout) << c.type << int(c.stored);
    EXPECT_EQ(layout->fields[0].length, c.length) << c.type << int(c.stored);
    EXPECT_EQ(layout->recordLength, 1u + static_cast<unsigned>(c.length)) << c.type;
  }
}

// Spaces and the tab around the name are dropped and it is upper-cased, giving CALL. NOTES starts
// at 1 + 0x12C = 301, right after the deletion byte and CALL. The 0x0D byte ends the list, so
// AFTER is never read and only two fields exist. The M field sets needsMemo.
TEST(FieldDescriptors, NamesOffsetsMemoNeedsAndEnd) {
  auto character = Descriptor(" \tcall  ", 'C', 0x2C);
  character[17] = 0x01;  // a text field of 0x12C bytes
  const auto layout = Layout({character, Descriptor("NOTES", 'M', 10), {0x0D}, Descriptor("AFTER", 'C', 1)});
  ASSERT_TRUE(layout);
  ASSERT_EQ(layout->fields.size(), 2u);
  EXPECT_EQ(layout->fields[0].name, "CALL");
  EXPECT_EQ(layout->fields[0].length, 0x12C);
  EXPECT_EQ(layout->fields[1].offset, 1u + 0x12C);
  EXPECT_TRUE(layout->needsMemo);

  EXPECT_FALSE(Layout({Descriptor("   ", 'C', 4)}));  // empty name
  // 1 deletion byte + 255 + 0xFFFF = 65791 bytes, which passes 65535, so the whole layout is
  // refused.
  EXPECT_FALSE(Layout({Descriptor("A", 'C', 255), [] {
                         auto d = Descriptor("B", 'C', 0xFF);
                         d[17] = 0xFF;
                         return d;
                       }()}));  // record beyond 65535 bytes
  const auto standardV = Layout({Descriptor("V", 'V', 6)});
  ASSERT_TRUE(standardV);
  EXPECT_TRUE(standardV->needsMemo);
  EXPECT_FALSE(Layout({Descriptor("V", 'V', 6)}, TableKind::FoxPro)->needsMemo);
}

// The nullable DXCC takes null bit 0. The system field is left out of fields but keeps its byte at
// offset 4, after the deletion byte and the three DXCC bytes, so the record is 1 + 3 + 1 = 5
// bytes.
TEST(FieldDescriptors, FoxProSystemFieldIsNoFieldButTakesItsBytes) {
  const auto layout = Layout({Descriptor("DXCC", 'C', 3, 0, kFieldNullable),
                              Descriptor("_NullFlags", '0', 1, 0, kFieldSystem)},
                             TableKind::FoxPro);
  ASSERT_TRUE(layout);
  ASSERT_EQ(layout->fields.size(), 1u);
  ASSERT_TRUE(layout->nullFlags);
  EXPECT_EQ(layout->nullFlags->offset, 4u);
  EXPECT_EQ(layout->recordLength, 5u);
  EXPECT_EQ(layout->fields[0].nullBit, 0u);
  // The flags byte means nothing in a standard table: a "0" field there is refused.
  EXPECT_FALSE(Layout({Descriptor("_NullFlags", '0', 1, 0, kFieldSystem)}));
}

// Fpt reads the size big-endian at offset 4 and Smt reads it little-endian. 0x00020000, whose low
// 16 bits are zero, is kept whole. With the FlexFile3 marker at 512, the little-endian 16-bit
// value at 540 gives the size even though offset 4 holds 0. Once the header is cut to 511 bytes,
// 64 at offset 4 still gives 0.
TEST(MemoHeader, BlockSize) {
  std::vector<std::uint8_t> h(1024, 0);
  format::PutBe32(h, 4, 64);
  EXPECT_EQ(MemoBlockSize(h, MemoKind::Fpt), 64u);
  format::PutLe32(h, 4, 32);
  EXPECT_EQ(MemoBlockSize(h, MemoKind::Smt), 32u);
  format::PutBe32(h, 4, 0x00030040);
  EXPECT_EQ(MemoBlockSize(h, MemoKind::Fpt), 0x40u);  // cut to its low 16 bits
  format::PutBe32(h, 4, 0x00020000);
  EXPECT_EQ(MemoBlockSize(h, MemoKind::Fpt), 0x20000u);
  format::PutBe32(h, 4, 0);
  EXPECT_EQ(MemoBlockSize(h, MemoKind::Fpt), 0u);
  std::memcpy(h.data() + 512, "FlexFile3\x03", 10);
  format::PutLe16(h, 540, 256);
  EXPECT_EQ(MemoBlockSize(h, MemoKind::Fpt), 256u);
  h.resize(511);
  format::PutBe32(h, 4, 64);
  EXPECT_EQ(MemoBlockSize(h, MemoKind::Fpt), 0u);  // header too short
}

// A legal alias starts with a letter or underscore, goes on with letters, digits or underscores,
// and may end in spaces. Registering upper-cases it, drops trailing spaces and keeps at most 63
// characters.
TEST(Aliases, LegalRegisteredAndLookedUp) {
  for (const char* ok : {"LiBros", "_x1", "log12  ", "A"}) EXPECT_TRUE(IsLegalAlias(ok)) << ok;
  for (const char* bad : {"", "1log", "lo g", " log", "log-1", "l\xA4"}) EXPECT_FALSE(IsLegalAlias(bad)) << bad;
  EXPECT_EQ(RegisteredAlias("LiBros"), "LIBROS");
  EXPECT_EQ(RegisteredAlias("log3  "), "LOG3");
  EXPECT_EQ(RegisteredAlias(std::string(70, 'a')), std::string(63, 'A'));

  // Leading spaces are skipped and leading digits give an area number, so "  12abc" is 12. A
  // single letter, in either case and with trailing spaces, counts from A, so b is 2 and "K " is
  // 11, while "m" gives 65535. "L" gives no area and is looked up by its key, which stops at the
  // tab.
  EXPECT_EQ(ParseAliasLookup("  12abc").area, 12);
  EXPECT_EQ(ParseAliasLookup("000").area, 0);
  EXPECT_EQ(ParseAliasLookup("b").area, 2);
  EXPECT_EQ(ParseAliasLookup("K ").area, 11);
  EXPECT_EQ(ParseAliasLookup("m").area, 65535);
  EXPECT_FALSE(ParseAliasLookup("L").area);
  EXPECT_EQ(ParseAliasLookup("L").key(), "L");
  EXPECT_EQ(ParseAliasLookup("  log3_z\tx").key(), "LOG3_Z");
  EXPECT_EQ(ParseAliasLookup("\x84x").key(), "\x84X");  // only a to z are folded
  EXPECT_EQ(ParseAliasLookup(std::string(70, 'a')).key(), std::string(63, 'A'));
}

// Case does not matter: text starting with ON reads true and text starting with OFF reads false,
// so Onward and OFFICE count. O, OF, empty text, other words and integers give no value. A logical
// passes through as it is.
TEST(SettingValues, OnOffAndNumbers) {
  EXPECT_EQ(ReadOnOff(Value::Text("ON")), true);
  EXPECT_EQ(ReadOnOff(Value::Text("on")), true);
  EXPECT_EQ(ReadOnOff(Value::Text("Onward")), true);
  EXPECT_EQ(ReadOnOff(Value::Text("oFf")), false);
  EXPECT_EQ(ReadOnOff(Value::Text("OFFICE")), false);
  EXPECT_EQ(ReadOnOff(Value::Logical(false)), false);
  for (const Value& v : {Value::Text("O"), Value::Text("OF"), Value::Text(""), Value::Text("yes"), Value::Integer(1)}) {
    EXPECT_FALSE(ReadOnOff(v));
  }
  // Numbers are cut toward zero, so -1.5 gives -1, not -2. Text is never read as a number.
  EXPECT_EQ(ReadWholeNumber(Value::Double(2.9)), 2);
  EXPECT_EQ(ReadWholeNumber(Value::Double(-1.5)), -1);
  EXPECT_EQ(ReadWholeNumber(Value::Integer(7)), 7);
  EXPECT_FALSE(ReadWholeNumber(Value::Text("1")));
}

Field MakeField(char type, std::uint16_t length, std::uint8_t decimals = 0) {
  Field f;
  f.name.assign(1, 'F');
  f.type = static_cast<std::uint8_t>(type);
  f.length = length;
  f.decimals = decimals;
  f.offset = 1;
  return f;
}

// The deletion byte, then the field's bytes.
std::vector<std::uint8_t> RecordWith(std::initializer_list<std::uint8_t> bytes) {
  std::vector<std::uint8_t> r(1 + bytes.size(), ' ');
  std::copy(bytes.begin(), bytes.end(), r.begin() + 1);
  return r;
}

std::vector<std::uint8_t> RecordWith(const std::string& text) {
  std::vector<std::uint8_t> r(1 + text.size(), ' ');
  std::copy(text.begin(), text.end(), r.begin() + 1);
  return r;
}

// C text comes back as stored, trailing spaces and high bytes included. A logical is true only for
// T, t, Y or y. An eight-byte D reads YYYYMMDD digits and a blank one gives date 0, while three or
// four bytes hold the Julian day little-endian.
TEST(FieldValues, ReadByTypeLetter) {
  EXPECT_EQ(ReadFieldValue(MakeField('C', 5), RecordWith("ab\x82  ")), Value::Text("ab\x82  "));
  for (char c : {'T', 't', 'Y', 'y'}) EXPECT_TRUE(ReadFieldValue(MakeField('L', 1), RecordWith(std::string(1, c))).logical());
  for (char c : {'F', 'N', ' ', '?'}) EXPECT_FALSE(ReadFieldValue(MakeField('L', 1), RecordWith(std::string(1, c))).logical());
  EXPECT_EQ(ReadFieldValue(MakeField('D', 8), RecordWith("20240517")).julianDay(), JulianDayFromDate(2024, 5, 17));
  EXPECT_EQ(ReadFieldValue(MakeField('D', 8), RecordWith("        ")), Value::Date(0));
  EXPECT_EQ(ReadFieldValue(MakeField('D', 4), RecordWith({0x8B, 0x89, 0x25, 0x00})).julianDay(), 0x25898B);
  EXPECT_EQ(ReadFieldValue(MakeField('D', 3), RecordWith({0x8B, 0x89, 0x25})).julianDay(), 0x25898B);

  // N keeps the field width with the number and F keeps its decimals. An all-blank N reads as 0.
  const Value n = ReadFieldValue(MakeField('N', 6), RecordWith("  -291"));
  EXPECT_TRUE(n.isInteger());
  EXPECT_EQ(n.integer(), -291);
  EXPECT_EQ(n.width(), 6);
  const Value d = ReadFieldValue(MakeField('F', 7, 2), RecordWith("  12.50"));
  EXPECT_DOUBLE_EQ(d.number(), 12.5);
  EXPECT_EQ(d.decimals(), 2);
  EXPECT_EQ(ReadFieldValue(MakeField('N', 4), RecordWith("    ")).number(), 0.0);

  EXPECT_EQ(ReadFieldValue(MakeField('I', 4), RecordWith({0xFE, 0xFF, 0xFF, 0xFF})).integer(), -2);
  EXPECT_EQ(ReadFieldValue(MakeField('I', 2), RecordWith({0x00, 0x80})).integer(), -32768);
  EXPECT_DOUBLE_EQ(ReadFieldValue(MakeField('I', 4, 2), RecordWith({0xD2, 0x04, 0, 0})).number(), 12.34);
  EXPECT_DOUBLE_EQ(ReadFieldValue(MakeField('Y', 8, 4), RecordWith({0x10, 0x27, 0, 0, 0, 0, 0, 0})).number(), 1.0);
  EXPECT_EQ(ReadFieldValue(MakeField('+', 4), RecordWith({7, 0, 0, 0})).integer(), 7);
  EXPECT_EQ(ReadFieldValue(MakeField('^', 8), RecordWith({1, 1, 0, 0, 0, 0, 0, 0})).integer(), 257);
  EXPECT_DOUBLE_EQ(ReadFieldValue(MakeField('B', 8), RecordWith({0, 0, 0, 0, 0, 0, 0xF8, 0x3F})).number(), 1.5);

  // An eight-byte T holds the day in its first four bytes and the milliseconds in its last four,
  // 0x3E8 = 1000, and @ and = read milliseconds the same way. A four-byte T holds only
  // milliseconds, with day 0.
  const Value t = ReadFieldValue(MakeField('T', 8), RecordWith({0x8B, 0x89, 0x25, 0, 0xE8, 0x03, 0, 0}));
  EXPECT_TRUE(t.isDateTime());
  EXPECT_EQ(t.julianDay(), 0x25898B);
  EXPECT_EQ(t.millis(), 1000);
  for (char type : {'@', '='}) EXPECT_EQ(ReadFieldValue(MakeField(type, 8), RecordWith({1, 0, 0, 0, 2, 0, 0, 0})).millis(), 2);
  const Value time = ReadFieldValue(MakeField('T', 4), RecordWith({0x10, 0, 0, 0}));
  EXPECT_EQ(time.julianDay(), 0);
  EXPECT_EQ(time.millis(), 16);
}

// Text is padded with spaces or cut to the field length. A refused store leaves the record bytes
// as they were.
TEST(FieldValues, StoreTextsAndNumbers) {
  std::vector<std::uint8_t> r = RecordWith("xxxxx");
  const Field c = MakeField('C', 5);
  EXPECT_EQ(StoreFieldValue(c, Value::Text("ab"), r), StoreResult::Stored);
  EXPECT_EQ(std::string(r.begin() + 1, r.end()), "ab   ");
  EXPECT_EQ(StoreFieldValue(c, Value::Text("abcdefg"), r), StoreResult::Stored);
  EXPECT_EQ(std::string(r.begin() + 1, r.end()), "abcde");
  EXPECT_EQ(StoreFieldValue(c, Value::Integer(5), r), StoreResult::TypeRefused);
  EXPECT_EQ(std::string(r.begin() + 1, r.end()), "abcde");

  // -3.14159 rounds to two decimals and is right-aligned in six bytes. 1234 would need "1234.00",
  // seven characters, so it is too wide and nothing is written.
  r = RecordWith("xxxxxx");
  const Field n = MakeField('N', 6, 2);
  EXPECT_EQ(StoreFieldValue(n, Value::Double(-3.14159), r), StoreResult::Stored);
  EXPECT_EQ(std::string(r.begin() + 1, r.end()), " -3.14");
  EXPECT_EQ(StoreFieldValue(n, Value::Integer(1234), r), StoreResult::TooWide);
  EXPECT_EQ(std::string(r.begin() + 1, r.end()), " -3.14");
  // A three-byte N at offset 1 overwrites only its own bytes, leaving ".14" from the earlier
  // store.
  EXPECT_EQ(StoreFieldValue(MakeField('N', 3), Value::Integer(291), r), StoreResult::Stored);
  EXPECT_EQ(std::string(r.begin() + 1, r.end()), "291.14");
  EXPECT_EQ(StoreFieldValue(n, Value::Text("1"), r), StoreResult::TypeRefused);
  for (char type : {'L', 'D', 'I', 'M', 'Q'}) {
    EXPECT_EQ(StoreFieldValue(MakeField(type, 4), Value::Text("T"), r), StoreResult::TypeRefused) << type;
  }
}

}  // namespace
}  // namespace quorvel::engine
