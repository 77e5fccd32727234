/*
 * Checks the code page 437 conversions: byte to UTF-16 and back, control codes to display glyphs,
 * and byte strings to UTF-8.
 */
#include <gtest/gtest.h>

#include "values/code_page_437.h"

namespace quorvel {
namespace {

TEST(CodePage437, SpanishLettersAndRoundTrip) {
  EXPECT_EQ(Cp437ToUnicode(0xA4), u'ñ');
  EXPECT_EQ(Cp437ToUnicode(0xA5), u'Ñ');
  EXPECT_EQ(Cp437ToUnicode(0x41), u'A');
  // Every byte must survive the round trip, so no two bytes map to the same character; the euro
  // sign has no byte at all.
  for (int b = 0; b < 256; ++b) {
    const auto back = UnicodeToCp437(Cp437ToUnicode(static_cast<std::uint8_t>(b)));
    ASSERT_TRUE(back.has_value()) << b;
    EXPECT_EQ(*back, b);
  }
  EXPECT_FALSE(UnicodeToCp437(u'€').has_value());
}

TEST(CodePage437, ConsolePictures) {
  EXPECT_EQ(ConsolePicture(0x09), u'○');
  EXPECT_EQ(ConsolePicture(0x00), u'\u2007');
  EXPECT_EQ(ConsolePicture(0x7F), u'⌂');
  EXPECT_EQ(ConsolePicture(u'Ñ'), u'Ñ');
}

TEST(CodePage437, Utf8) {
  EXPECT_EQ(Cp437ToUtf8("Log\xA4" "a"), "Log\xC3\xB1" "a");
  EXPECT_EQ(Utf8Of(u'┌'), "\xE2\x94\x8C");
}

}  // namespace
}  // namespace quorvel
