/*
 * Checks the pure functions that turn console state into terminal bytes. Windows-style attribute
 * words become SGR colour sequences, and UTF-16 cell characters become UTF-8 with control codes
 * replaced by visible glyphs. Cursor, screen and mouse-mode requests become CSI or DEC private
 * sequences. EncodeRun ties these together: it passes the attribute currently in force from one
 * call to the next, so colour is written only where it changes. The attribute and character cases
 * are table-driven, and PrintTo gives each parameter a readable name in failure output.
 */
#include "platform/posix/terminal_output_encoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::platform {
namespace {

struct AttributeCase {
  std::uint16_t attributes;
  const char* sequence;
};

// Names a failing case by its attribute word in hex rather than by gtest's dump of the struct's
// bytes.
void PrintTo(const AttributeCase& c, std::ostream* os) { *os << "attributes 0x" << std::hex << c.attributes; }

class EncodeAttributesCase : public ::testing::TestWithParam<AttributeCase> {};

TEST_P(EncodeAttributesCase, MapsWindowsColourBitsToAnsi) {
  EXPECT_EQ(EncodeAttributes(GetParam().attributes), GetParam().sequence);
}

// The low nibble is the foreground and the next nibble the background. Bits 0 to 2 of each are
// blue, green and red, the reverse of ANSI's order, and the top bit of each nibble selects the
// bright range. For 0x1E the foreground 0xE is green+red+bright, giving 93, and the background 0x1
// is blue, giving 44. The last case shows that only the low byte is read.
INSTANTIATE_TEST_SUITE_P(Terminal, EncodeAttributesCase,
                         ::testing::Values(AttributeCase{0x07, "\x1b[0;37;40m"},   // white on black
                                           AttributeCase{0x01, "\x1b[0;34;40m"},   // blue
                                           AttributeCase{0x02, "\x1b[0;32;40m"},   // green
                                           AttributeCase{0x03, "\x1b[0;36;40m"},   // cyan
                                           AttributeCase{0x04, "\x1b[0;31;40m"},   // red
                                           AttributeCase{0x05, "\x1b[0;35;40m"},   // magenta
                                           AttributeCase{0x06, "\x1b[0;33;40m"},   // brown
                                           AttributeCase{0x08, "\x1b[0;90;40m"},   // grey
                                           AttributeCase{0x1E, "\x1b[0;93;44m"},   // yellow on blue
                                           AttributeCase{0x4F, "\x1b[0;97;41m"},   // bright white on red
                                           AttributeCase{0x70, "\x1b[0;30;47m"},   // black on white
                                           AttributeCase{0xC0, "\x1b[0;30;101m"},  // on bright red
                                           AttributeCase{0xFF07, "\x1b[0;37;40m"}  // high byte ignored
                                           ));

struct CharacterCase {
  char16_t character;
  std::string utf8;
};

void PrintTo(const CharacterCase& c, std::ostream* os) {
  *os << "U+" << std::hex << static_cast<unsigned>(c.character);
}

class EncodeCharacterCase : public ::testing::TestWithParam<CharacterCase> {};

// NUL, TAB, ESC and DEL come out as printable glyphs. The C1 control and the unpaired surrogate
// both map to the same three-byte replacement sequence, so none of these cases emits a raw control
// byte.
TEST_P(EncodeCharacterCase, NeverSendsAControlByte) {
  EXPECT_EQ(EncodeCellCharacter(GetParam().character), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(Terminal, EncodeCharacterCase,
                         ::testing::Values(CharacterCase{u'A', "A"},
                                           CharacterCase{u' ', " "},
                                           CharacterCase{0x00D1, "\xc3\x91"},      // Ñ
                                           CharacterCase{0x2502, "\xe2\x94\x82"},  // │
                                           CharacterCase{0x0009, "\xe2\x97\x8b"},  // TAB as ○
                                           CharacterCase{0x001B, "\xe2\x86\x90"},  // ESC as ←
                                           CharacterCase{0x0000, "\xe2\x80\x87"},  // figure space
                                           CharacterCase{0x007F, "\xe2\x8c\x82"},  // ⌂
                                           CharacterCase{0x009B, "\xef\xbf\xbd"},  // C1 CSI
                                           CharacterCase{0xD800, "\xef\xbf\xbd"}   // lone surrogate
                                           ));

TEST(TerminalOutputEncoder, CursorPositionIsOneBasedRowThenColumn) {
  EXPECT_EQ(EncodeCursorPosition(Coord{0, 0}), "\x1b[1;1H");
  // The second Coord member is the row: {9, 4} gives row 5, column 10, both one-based.
  EXPECT_EQ(EncodeCursorPosition(Coord{9, 4}), "\x1b[5;10H");
  EXPECT_EQ(EncodeCursorVisibility(false), "\x1b[?25l");
  EXPECT_EQ(EncodeCursorVisibility(true), "\x1b[?25h");
}

TEST(TerminalOutputEncoder, RunSetsColourOnlyWhereItChanges) {
  const std::vector<Cell> cells{{u'a', 0x07}, {u'b', 0x07}, {u'c', 0x1E}, {u'd', 0x1E}};
  // -1 matches no attribute, so the first cell of the first run always sets its colour.
  int inForce = -1;
  std::string out;
  EncodeRun(Coord{2, 3}, cells, inForce, out);
  EXPECT_EQ(out, "\x1b[4;3H\x1b[0;37;40mab\x1b[0;93;44mcd");
  EXPECT_EQ(inForce, 0x1E);

  out.clear();
  // The cursor move is written on every run but the colour is not, since inForce is already 0x1E
  // from the first run.
  EncodeRun(Coord{0, 0}, std::span(cells).subspan(2), inForce, out);
  EXPECT_EQ(out, "\x1b[1;1Hcd");
}

TEST(TerminalOutputEncoder, RelativeMovesAndTheAlternateScreen) {
  // A count of one omits the number, since a terminal reads a missing parameter as one.
  EXPECT_EQ(EncodeCursorUp(1), "\x1b[A");
  EXPECT_EQ(EncodeCursorUp(12), "\x1b[12A");
  EXPECT_EQ(EncodeCursorRight(1), "\x1b[C");
  EXPECT_EQ(EncodeCursorRight(40), "\x1b[40C");
  EXPECT_EQ(EncodeAlternateScreen(true), "\x1b[?1049h");
  EXPECT_EQ(EncodeAlternateScreen(false), "\x1b[?1049l");
  EXPECT_EQ(EncodeEraseScreen(), "\x1b[2J");
}

TEST(TerminalOutputEncoder, MouseReportingAndRestore) {
  EXPECT_EQ(EncodeMouseReporting(true), "\x1b[?1000h\x1b[?1006h");
  // Turning reporting off undoes the two modes in reverse order; EncodeRestore also resets
  // attributes and shows the cursor.
  EXPECT_EQ(EncodeMouseReporting(false), "\x1b[?1006l\x1b[?1000l");
  EXPECT_EQ(EncodeRestore(), "\x1b[?1006l\x1b[?1000l\x1b[0m\x1b[?25h");
}

}  // namespace
}  // namespace quorvel::platform
