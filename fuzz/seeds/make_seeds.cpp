// Writes the seed corpus of every fuzz target: tables, memo files and indexes from the fixture
// maker (the demo tables and a few small ones of every field kind), the independent fixtures,
// the expressions of their tags and terminal key sequences.
//
// usage: fuzz_make_seeds CORPUS_DIR INDEPENDENT_FIXTURES_DIR

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/targets/seed_tables.h"
#include "tools/fixture/demo_tables.h"
#include "tools/fixture/dbf_writer.h"
#include "tools/fixture/file_bytes.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvel;
using Bytes = std::vector<std::uint8_t>;

// Writes each seed as root/target/seed-N and creates the target's directory on first use. N comes
// from one counter shared by all targets, so the numbers run 1, 2, 3 across the whole corpus and
// no two seeds share a name.
class Corpus {
 public:
  explicit Corpus(fs::path root) : root_(std::move(root)) {}
  void Add(const std::string& target, const Bytes& bytes) {
    const fs::path dir = root_ / target;
    fs::create_directories(dir);
    fixture::WriteWholeFile(dir / ("seed-" + std::to_string(++count_)), bytes);
  }
  // Text seeds are copied byte for byte, so embedded zero bytes survive.
  void Add(const std::string& target, const std::string& text) { Add(target, Bytes(text.begin(), text.end())); }
  void AddFile(const std::string& target, const fs::path& file) { Add(target, fixture::ReadWholeFile(file)); }

 private:
  fs::path root_;
  int count_ = 0;
};

// Small tables of every field kind the engine reads, standard and of the FoxPro kind.
std::vector<fixture::TableSpec> SmallTables() {
  std::vector<fixture::TableSpec> tables;
  fixture::TableSpec plain;
  plain.fields = {{"CALL", 'C', 10}, {"DXCC", 'N', 3}, {"FECHA", 'D', 8}, {"QSL", 'L', 1}, {"POT", 'F', 8, 2}};
  plain.records = {fixture::ValuesRecord({Value::Text("EA4ABC"), Value::Integer(281), Value::Date(2460311),
                                          Value::Logical(true), Value::Double(12.5)}),
                   fixture::ValuesRecord({Value::Text("K1XYZ")}, true),
                   fixture::ValuesRecord({Value::Text("JA1AA"), Value::Integer(-3)})};
  tables.push_back(plain);

  fixture::TableSpec fox;
  fox.version = 0x30;
  fox.fields = {{"CALL", 'C', 8},  {"N", 'I', 4},       {"AMOUNT", 'Y', 8}, {"B", 'B', 8, 2},
                {"T", 'T', 8},     {"V", 'V', 10, 0, 2}, {"NOTE", 'M', 4},   {"_NullFlags", '0', 1, 0, 1}};
  fox.records = {fixture::RawRecord(std::string(44, '\x01')), fixture::RawRecord("EA4ABC", true)};
  tables.push_back(fox);

  // A table with a field but no records seeds the header-only case.
  fixture::TableSpec empty;
  empty.fields = {{"NOMBRE", 'C', 20}};
  tables.push_back(empty);
  return tables;
}

// Most of these use the fields of the expression target's log record (CALL, CODENT, DXCC, FECHA,
// POTENCIA, BANDA, QSL) and its alias LOG1. NOMBRE names no field of that record, and POTENCIA / 0
// divides by zero.
const char* const kExpressions[] = {
    "UPPER(CALL)", "CODENT", "DXCC", "DTOS(FECHA)+CALL", "!DELETED()", "UPPER(NOMBRE)",
    "IIF(QSL, CALL, SPACE(10))", "STR(BANDA,3)+DXCC", "SUBSTR(CALL,2,3)+LEFT(CODENT,2)",
    "VAL(DXCC) > 100 .AND. .NOT. QSL", "RECNO()", "YEAR(FECHA)*100+MONTH(FECHA)",
    "PADL(ALLTRIM(DXCC),3,'0')", "STRZERO(POTENCIA,8,2)", "DTOC(FECHA)", "CTOD('01/02/24')",
    "LOG1->CALL", "FIELD->CODENT", "\"EA\" $ CALL", "POTENCIA / 0", "RIGHT(RTRIM(CALL), 2) == 'BC'",
    "LOWER(TRIM(CALL)) + LTRIM(DXCC)", "DAY(FECHA) <= 31 .OR. BANDA >= 14", "-BANDA * 2.5 - 1",
    "{^2024-01-01}", ".T.", "[x]+'y'", "1e3 <> 1000"};

// Escape sequences, a lone escape, control characters, multi-byte UTF-8 and stray bytes; each is
// sent with a split byte in front (see the loop below).
const char* const kTerminalInput[] = {
    "a", "\x1b", "\x1b[A", "\x1b[1;5C", "\x1b[3~", "\x1b[15;2~", "\x1bOP", "\x1bOQ", "\x1b[<0;10;5M",
    "\x1b[<0;10;5m", "\x1b[<64;3;4M", "\x1bx", "\x03\x1c\x7f\r\t", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
    "\x1b[200~text\x1b[201~", "\x1b[1;3P\x1b[H\x1b[F", "\xff\xfe\x80"};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: fuzz_make_seeds CORPUS_DIR INDEPENDENT_FIXTURES_DIR\n", stderr);
    // A usage error returns 2; a failure while writing returns 1.
    return 2;
  }
  const fs::path root = argv[1];
  const fs::path independent = argv[2];
  Corpus corpus(root);
  try {
    // The demo tables go to a scratch directory inside the corpus root, are harvested, and are
    // then removed, so that only the seeds remain.
    const fs::path demo = root / ".demo";
    fs::create_directories(demo);
    fixture::WriteDemoTables(demo);
    for (const fs::path& dir : {demo, independent / "datos"}) {
      for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string ext = entry.path().extension().string();
        // Files with any other extension are skipped.
        if (ext == ".dbf") corpus.AddFile("table_header", entry.path());
        if (ext == ".cdx") corpus.AddFile("tag_directory", entry.path());
      }
    }
    fs::remove_all(demo);
    for (const fixture::TableSpec& blueprint : SmallTables()) corpus.Add("table_header", fixture::BuildTableFiles(blueprint).table);

    // Each memo kind gives one table seed and one memo seed. The memo seed's first byte is the
    // kind number k, which FuzzMemoHeader reads to choose the table; the memo file follows it.
    for (int k = 0; k < fuzz::kMemoTableKinds; ++k) {
      const auto kind = static_cast<fuzz::MemoTableKind>(k);
      const std::span<const std::uint8_t> table = fuzz::MemoTable(kind);
      corpus.Add("table_header", Bytes(table.begin(), table.end()));
      Bytes memo{static_cast<std::uint8_t>(k)};
      const Bytes file = fuzz::MemoFileSeed(kind);
      memo.insert(memo.end(), file.begin(), file.end());
      corpus.Add("memo_header", memo);
    }

    const fuzz::BaseIndex& base = fuzz::SmallIndex();
    corpus.Add("tag_directory", base.bytes);
    // Only the bytes from headersEnd on, because FuzzIndexPages puts the base index's own headers
    // back in front of its input.
    corpus.Add("index_pages", Bytes(base.bytes.begin() + static_cast<std::ptrdiff_t>(base.headersEnd), base.bytes.end()));

    const fuzz::IndexedTable& log = fuzz::LogTableWithIndex();
    corpus.Add("table_header", log.table);
    corpus.Add("tag_directory", log.index);
    // The same index bytes seed both the tag directory target and the whole-table index target.
    corpus.Add("table_index", log.index);

    for (const char* text : kExpressions) corpus.Add("expression", std::string(text));
    // The length 17 keeps the embedded zero: "CODENT" (6 bytes), the zero byte, then "!DELETED()"
    // (10 bytes). FuzzExpression splits this into a key expression and a FOR condition.
    corpus.Add("expression", std::string("CODENT\0!DELETED()", 17));
    // The leading byte 5 is the split choice that FuzzTerminalInput reads first; the keys follow
    // it.
    for (const char* text : kTerminalInput) corpus.Add("terminal_input", std::string("\x05") + text);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fuzz_make_seeds: %s\n", e.what());
    return 1;
  }
  return 0;
}
