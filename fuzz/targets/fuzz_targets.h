#pragma once
// The fuzz targets: each takes any bytes as the outside input it stands for and drives the
// code that reads such input. Damaged input must end in the run-time error or the
// unrecoverable index fault the engine gives for it, never in a crash, a hang or a read or
// write outside a buffer. A target that sees a wrong outcome aborts (see Finding).
//
// The libFuzzer binaries (fuzz/) and the regression test (tests/fuzz_regressions) call the
// same functions.

#include <cstdint>
#include <span>
#include <string_view>

namespace quorvel::fuzz {

// (1) A table file: header and field descriptors, opened through the table engine, then the
// first record, a few steps forward and every field read.
void FuzzTableHeader(std::span<const std::uint8_t> data);
// (2) The memo file beside a table with a memo field. The first byte chooses the table's
// kind (FPT of the FoxPro kind, FPT or SMT of the standard kind); the rest is the memo file.
void FuzzMemoHeader(std::span<const std::uint8_t> data);
// (3) A CDX file: the tag directory walked and every tag header it names read.
void FuzzTagDirectory(std::span<const std::uint8_t> data);
// (4) The tree pages of a small valid index (its headers kept): searches and whole walks of
// each tag. The data is the file from the end of the tag headers on.
void FuzzIndexPages(std::span<const std::uint8_t> data);
// (5) A key expression and a FOR condition (split at the first zero byte): compiled over a
// fixed table and evaluated over two records.
void FuzzExpression(std::span<const std::uint8_t> data);
// (6) Bytes from a terminal, fed to the input decoder in pieces; the first byte chooses the
// split. Any split must decode like one piece.
void FuzzTerminalInput(std::span<const std::uint8_t> data);
// (7) A production index beside a valid table, through the whole table open, then moves in
// its controlling order, seeks and a change of keys written back with the index upkeep.
void FuzzTableIndex(std::span<const std::uint8_t> data);

struct FuzzTarget {
  const char* name;  // the directory name of its corpus and regressions
  void (*run)(std::span<const std::uint8_t>);
};

inline constexpr FuzzTarget kFuzzTargets[] = {
    {"table_header", FuzzTableHeader},   {"memo_header", FuzzMemoHeader},
    {"tag_directory", FuzzTagDirectory}, {"index_pages", FuzzIndexPages},
    {"expression", FuzzExpression},      {"terminal_input", FuzzTerminalInput},
    {"table_index", FuzzTableIndex},
};

}  // namespace quorvel::fuzz
