/*
 * Writes the fixture tables for one bench scenario: the book list, an entity table indexed on
 * CODENT with its records shuffled, and one indexed log table per book. Each log's contacts carry
 * a DXCC that agrees with their entity, differs from it, or belongs to an unknown code, depending
 * on the scenario. Two seeded random streams make the contents depend only on the contact count
 * and the scenario. The comment fields of the long-key scenario come from their own stream, so
 * every other draw matches the all-change scenario.
 */
#include "bench/bench_tables.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/fixture/cdx_writer.h"
#include "tools/fixture/dbf_writer.h"
#include "tools/fixture/file_bytes.h"
#include "tools/fixture/table_reader.h"
#include "values/date.h"
#include "tools/fixture/seeded_random.h"

namespace quorvel::bench {

namespace {

using fixture::FieldSpec;
using fixture::IndexSpec;
using fixture::TableSpec;
using fixture::TagDefinition;

using Random = fixture::SeededRandom;

std::string Digits(std::size_t value, int width) {
  char buffer[24];
  // The format zero-pads to the given width; for example, Digits(7, 3) gives "007".
  std::snprintf(buffer, sizeof buffer, "%0*zu", width, value);
  return buffer;
}

struct Entity {
  std::string code;  // CODENT, four digits
  std::string dxcc;  // three digits, distinct for every entity
};

// Entity i: code 1000 + 7i (mod 9000), DXCC 1 + 7i (mod 997); both distinct for 400 entities.
std::vector<Entity> MakeEntities() {
  std::vector<Entity> entities;
  for (std::size_t i = 0; i < kEntityCount; ++i) {
    // The % binds before the +, so the code is 1000 + (7i mod 9000). For example, i = 2 gives code
    // "1014" and DXCC "015".
    entities.push_back({Digits(1000 + i * 7 % 9000, 4), Digits(1 + i * 7 % 997, 3)});
  }
  return entities;
}

constexpr std::array<const char*, 16> kPrefixes = {"EA", "EB", "EC", "DL", "F", "G", "I", "K",
                                                   "W", "N", "JA", "VK", "PY", "LU", "OH", "SP"};
constexpr std::array<const char*, 8> kBands = {"160M", "80M", "40M", "30M", "20M", "15M", "10M", "2M"};
constexpr std::array<const char*, 5> kModes = {"SSB", "CW", "FT8", "RTTY", "FM"};

std::string Callsign(Random& random) {
  // The callsign is a prefix, one digit and one to three letters, for example "EA4ABC".
  std::string call = kPrefixes[random.Below(kPrefixes.size())];
  call.push_back(static_cast<char>('0' + random.Below(10)));
  const std::size_t letters = 1 + random.Below(3);
  for (std::size_t i = 0; i < letters; ++i) call.push_back(static_cast<char>('A' + random.Below(26)));
  // Some callsigns logged in lower case, which the UPPER(CALL) tag folds.
  if (random.Below(20) == 0) {
    for (char& c : call) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return call;
}

constexpr std::array<const char*, 16> kNoteWords = {"QSL", "VIA", "BURO", "DIRECT", "LOTW", "TNX", "QSO", "73",
                                                    "NICE", "SIGNAL", "OP", "NAME", "QTH", "RIG", "ANT", "DX"};

// A log comment of a few words, at most `width` bytes: the long keys of scenario D.
std::string Note(Random& random, std::size_t width) {
  std::string note;
  const std::size_t words = 2 + random.Below(8);
  for (std::size_t i = 0; i < words; ++i) {
    std::string word = kNoteWords[random.Below(kNoteWords.size())];
    if (random.Below(3) == 0) word += std::to_string(random.Below(1000));
    // The loop stops at the first word that does not fit, counting its separating blank, so a note
    // never exceeds the width.
    if (note.size() + 1 + word.size() > width) break;
    if (!note.empty()) note.push_back(' ');
    note += word;
  }
  return note;
}

// A three-digit DXCC other than the entity's own.
std::string OtherDxcc(const std::string& dxcc) {
  // "015" becomes 16, written "016", and "999" becomes "001". For any value from 1 to 999, the
  // result differs from its input.
  return Digits(static_cast<std::size_t>(std::stoi(dxcc)) % 999 + 1, 3);
}

// Scenario D's comment fields: with the DXCC in front, keys of 240 and 160 bytes.
constexpr std::uint32_t kNoteWidth = 237;
constexpr std::uint32_t kCommentWidth = 157;

TableSpec LogTable(const std::vector<Entity>& entities, std::size_t contacts, Scenario scenario,
                   Random& random, Random& notes) {
  TableSpec description;
  description.productionIndexFlag = true;
  description.fields = {FieldSpec{"CALL", 'C', 12},  FieldSpec{"CODENT", 'C', 4}, FieldSpec{"DXCC", 'C', 3},
                 FieldSpec{"FECHA", 'D', 8},  FieldSpec{"BANDA", 'C', 4},  FieldSpec{"MODO", 'C', 4}};
  const bool longKeys = scenario == Scenario::LongKeys;
  if (longKeys) {
    description.fields.push_back(FieldSpec{"NOTA", 'C', kNoteWidth});
    description.fields.push_back(FieldSpec{"COMENT", 'C', kCommentWidth});
  }
  description.records.reserve(contacts);
  // Contact dates fall within 3650 days from this start.
  const std::int32_t firstDay = JulianDayFromDate(2015, 1, 1);
  for (std::size_t i = 0; i < contacts; ++i) {
    const Entity& entity = entities[random.Below(entities.size())];
    std::string code = entity.code;
    std::string dxcc = entity.dxcc;
    switch (scenario) {
      case Scenario::AllRight: break;
      case Scenario::AllChange:
      case Scenario::LongKeys: dxcc = OtherDxcc(dxcc); break;
      case Scenario::OneInTenUnknown:
        // Unknown codes begin with a letter; their DXCC is already in three-digit form, so
        // the normalised value equals it and only the console line is extra.
        if (i % 10 == 9) code = "X" + Digits(random.Below(1000), 3);
        break;
    }
    const std::int32_t day = firstDay + static_cast<std::int32_t>(random.Below(10 * 365));
    // A braced list evaluates its elements in order, so the callsign, band and mode draws always
    // happen in the same sequence.
    std::vector<Value> values{Value::Text(Callsign(random)), Value::Text(code), Value::Text(dxcc), Value::Date(day),
                              Value::Text(kBands[random.Below(kBands.size())]),
                              Value::Text(kModes[random.Below(kModes.size())])};
    if (longKeys) {
      // The comments are drawn from the notes stream, so they leave the main stream's draws
      // unchanged.
      values.push_back(Value::Text(Note(notes, kNoteWidth)));
      values.push_back(Value::Text(Note(notes, kCommentWidth)));
    }
    description.records.push_back(fixture::ValuesRecord(values));
  }
  return description;
}


}  // namespace

void WriteBenchTables(const BenchTables& tables, const std::filesystem::path& datos) {
  // D's tables are B's (the same seed), with comments drawn from a stream of their own.
  const Scenario seedScenario = tables.scenario == Scenario::LongKeys ? Scenario::AllChange : tables.scenario;
  // The long-key scenario takes the all-change seed, so its tables repeat that scenario's
  // contents.
  Random random(0xBE7C4u + tables.contacts * 3 + static_cast<std::uint64_t>(seedScenario));
  Random notes(0x5EED0u + tables.contacts);

  TableSpec books;
  books.fields = {FieldSpec{"NOMBRE", 'C', 20}};
  for (std::string_view name : kBookNames) books.records.push_back(fixture::ValuesRecord({Value::Text(name)}));
  fixture::WriteTable(books, datos / "Libros.dbf");

  const std::vector<Entity> entities = MakeEntities();
  TableSpec ent;
  ent.productionIndexFlag = true;
  ent.fields = {FieldSpec{"CODENT", 'C', 4}, FieldSpec{"DXCC", 'C', 3}, FieldSpec{"NOMBRE", 'C', 30}};
  // Records in an order of their own, so that only the index gives code order.
  std::vector<std::size_t> order(entities.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // A Fisher-Yates shuffle that draws from the main stream, before any log is written.
  for (std::size_t i = order.size() - 1; i > 0; --i) std::swap(order[i], order[random.Below(i + 1)]);
  for (std::size_t i : order) {
    ent.records.push_back(fixture::ValuesRecord({Value::Text(entities[i].code), Value::Text(entities[i].dxcc),
                                                 Value::Text("ENTIDAD " + entities[i].dxcc)}));
  }
  IndexSpec entIndex;
  entIndex.tags = {{TagDefinition{"CODENT", "CODENT"}}};
  fixture::WriteIndexedTable(ent, entIndex, datos / "ent.dbf");

  for (std::size_t b = 0; b < kBookNames.size(); ++b) {
    // Every book's log draws from the same streams in turn, so each book's contents depend on the
    // books written before it.
    const TableSpec log =
        LogTable(entities, ContactsOfBook(tables.contacts, b), tables.scenario, random, notes);
    IndexSpec index;
    // The CALL tag folds case, and the FECHA tag keys on the date text followed by CALL.
    index.tags = {{TagDefinition{"CALL", "UPPER(CALL)"}},
                  {TagDefinition{"DXCC", "DXCC"}},
                  {TagDefinition{"FECHA", "DTOS(FECHA)+CALL"}}};
    if (tables.scenario == Scenario::LongKeys) {
      index.tags.push_back({TagDefinition{"NOTA", "DXCC+NOTA"}});
      index.tags.push_back({TagDefinition{"COMENT", "DXCC+COMENT"}});
    }
    // Each log file is named "Log" followed by the book's name.
    fixture::WriteIndexedTable(log, index, datos / ("Log" + std::string(kBookNames[b]) + ".dbf"));
  }
}

}  // namespace quorvel::bench
