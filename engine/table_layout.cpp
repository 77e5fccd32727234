/*
 * Turns a DBF header's version byte and its field descriptors into a table layout. ClassifyVersion
 * maps the version byte, plus the memo bit of the table flags for FoxPro versions, to a table kind
 * and a memo kind. DescriptorCount sizes the descriptor block from the header length, and
 * ReadFieldDescriptors walks that block. It decodes each descriptor, fixes its byte length by type
 * through ApplyTypeRule, cleans its name and places it at the running record offset. One rejected
 * descriptor makes the whole layout nullopt, so a caller gets either a complete layout or none.
 */
#include "engine/table_layout.h"

#include "engine/format/dbf_header.h"

namespace quorvel::engine {

namespace {

// The cap is checked against the running offset, which includes the leading record byte, so the
// fields themselves get at most 65534 bytes.
constexpr std::uint32_t kMaxRecordLength = 65535;

bool FoxProMemoFlag(std::uint8_t tableFlags) { return (tableFlags & 0x02) != 0; }

// Leading spaces, tabs, CR and LF are stripped, but only spaces are stripped at the end, and only
// ASCII letters are uppercased. For example, " \tcust_no  " becomes "CUST_NO"; an all-blank name
// becomes empty, which the caller rejects.
std::string CleanName(const std::string& raw) {
  std::size_t begin = 0;
  while (begin < raw.size() &&
         (raw[begin] == ' ' || raw[begin] == '\t' || raw[begin] == '\r' || raw[begin] == '\n')) {
    ++begin;
  }
  std::size_t end = raw.size();
  while (end > begin && raw[end - 1] == ' ') --end;
  std::string name = raw.substr(begin, end - begin);
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

// The field's byte length by its type, and whether it lives in the memo file; nullopt when the
// type or its length is not allowed.
struct TypeRule {
  std::uint16_t length = 0;
  bool memo = false;
};

// Some types force a length and others reject a bad one. 'D' keeps 3 or 4 and otherwise becomes 8.
// 'I' keeps 1–4 or 8 and otherwise becomes 4, while 'Y' otherwise becomes 8. 'T' accepts only 8 or
// 4, and '+' accepts only 4.
std::optional<TypeRule> ApplyTypeRule(const format::FieldDescriptor& d, TableKind kind, bool systemField) {
  const std::uint16_t len = d.length;
  switch (d.type) {
    case 'C':
      return TypeRule{d.characterLength(), false};
    case 'N':
    case 'F':
      return TypeRule{len, false};
    case 'L':
      return TypeRule{1, false};
    case 'D':
      return TypeRule{static_cast<std::uint16_t>((len == 3 || len == 4) ? len : 8), false};
    case 'I':
      return TypeRule{static_cast<std::uint16_t>(((len >= 1 && len <= 4) || len == 8) ? len : 4), false};
    case '2':
      return TypeRule{2, false};
    case '4':
      return TypeRule{4, false};
    case 'Y':
      return TypeRule{static_cast<std::uint16_t>(((len >= 1 && len <= 4) || len == 8) ? len : 8), false};
    case 'B':
    case '8':
    case '@':
    case '=':
    case '^':
      if (len != 8) return std::nullopt;
      return TypeRule{8, false};
    case 'T':
      if (len != 8 && len != 4) return std::nullopt;
      return TypeRule{len, false};
    case '+':
      if (len != 4) return std::nullopt;
      return TypeRule{4, false};
    case 'M':
    case 'G':
    case 'P':
    case 'W':
    case 0x1C:
      return TypeRule{len, true};
    case 'V':
      // A 'V' field counts as a memo field only in a Standard table with length 6 or more; in a
      // FoxPro table, or with a length of 5 or less, it stays in the record.
      return TypeRule{len, kind == TableKind::Standard && len >= 6};
    case 'Q':
    case 0x1A:
    case 0x1B:
      return TypeRule{len, false};
    case '0':
      if (!systemField) return std::nullopt;
      return TypeRule{len, false};
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<TableVersion> ClassifyVersion(std::uint8_t version, std::uint8_t tableFlags) {
  switch (version) {
    case 0x03:
    case 0x07:
    case 0x06:
      return TableVersion{TableKind::Standard, MemoKind::None};
    case 0x30:
    case 0x31:
    case 0x32:
      return TableVersion{TableKind::FoxPro, FoxProMemoFlag(tableFlags) ? MemoKind::Fpt : MemoKind::None};
    case 0x83:
    case 0x87:
    case 0x86:
      return TableVersion{TableKind::Standard, MemoKind::Dbt};
    case 0xF5:
    case 0xF6:
      return TableVersion{TableKind::Standard, MemoKind::Fpt};
    case 0xE5:
    case 0xE6:
      return TableVersion{TableKind::Standard, MemoKind::Smt};
    default:
      return std::nullopt;
  }
}

std::uint16_t DescriptorCount(std::uint16_t headerLength) {
  // Rounded down: a header shorter than 32 bytes gives −1, which is 0xFFFF in 16 bits.
  const int difference = static_cast<int>(headerLength) - 32;
  const int count = difference >= 0 ? difference / 32 : -1;
  return static_cast<std::uint16_t>(count);
}

std::optional<TableLayout> ReadFieldDescriptors(std::span<const std::uint8_t> bytes, TableKind kind) {
  TableLayout layout;
  // Offsets start at 1, so record byte 0 belongs to no field; with no fields the record length
  // stays 1.
  std::uint32_t offset = 1;
  std::uint32_t nullBits = 0;
  // Leftover bytes shorter than one descriptor are ignored.
  const std::size_t count = bytes.size() / format::kFieldDescriptorSize;
  for (std::size_t i = 0; i < count; ++i) {
    const auto slice = bytes.subspan(i * format::kFieldDescriptorSize, format::kFieldDescriptorSize);
    if (slice[0] == format::kDescriptorEnd) break;
    const std::optional<format::FieldDescriptor> d = format::DecodeFieldDescriptor(slice);
    if (!d) return std::nullopt;
    // Descriptor flags are honoured only in FoxPro tables, so Standard tables never have system or
    // nullable fields.
    const std::uint8_t flags = kind == TableKind::FoxPro ? d->flags : 0;
    const bool systemField = (flags & kFieldSystem) != 0;
    const std::optional<TypeRule> rule = ApplyTypeRule(*d, kind, systemField);
    if (!rule) return std::nullopt;
    Field f;
    f.name = CleanName(d->nameText());
    if (f.name.empty()) return std::nullopt;
    f.type = d->type;
    f.length = rule->length;
    f.decimals = d->type == 'C' ? 0 : d->decimals;
    f.flags = flags;
    f.offset = offset;
    f.descriptor = static_cast<std::uint16_t>(i);
    // The offset advances before the system-field check, so a system field still takes record
    // bytes though it is not listed among the fields.
    offset += f.length;
    if (offset > kMaxRecordLength) return std::nullopt;
    layout.needsMemo = layout.needsMemo || rule->memo;
    if (systemField) {
      // Not a field of its own; the null-flags field is kept for nullable fields' bits.
      if (d->type == '0') layout.nullFlags = f;
      continue;
    }
    // Bits are handed out in descriptor order. For example, in a FoxPro table a nullable N field
    // takes bit 0. A nullable V field then takes bit 1, with bit 2 as its length mark, and a
    // following nullable C field takes bit 3.
    if ((flags & kFieldNullable) != 0) f.nullBit = nullBits++;
    // A variable-length field keeps its length mark in the next bit.
    if (kind == TableKind::FoxPro && (f.type == 'V' || f.type == 'Q')) ++nullBits;
    layout.fields.push_back(std::move(f));
  }
  layout.recordLength = offset;
  return layout;
}

}  // namespace quorvel::engine
