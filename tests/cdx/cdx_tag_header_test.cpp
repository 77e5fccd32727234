// The tag header codec: fields read from independent files, and rewrites that change only
// the fields that changed.

#include "engine/format/cdx_tag_header.h"

#include <gtest/gtest.h>

#include "tests/cdx/fixture_pages.h"
#include "tests/support/scratch_dir.h"

namespace quorvel::engine::format {
namespace {

TEST(CdxTagHeaderCodec, ReadsTheIndependentHeaders) {
  const testing::FixtureIndexBytes index(
      testing::ReadFileBytes(testing::IndependentFixtures() / "datos" / "LogTest.cdx"));
  // Offset 0 is the directory, whose keys are tag names. The first tag header follows at 0x400.
  const CdxTagHeader directory = index.Header(0);
  EXPECT_TRUE(directory.directory());
  EXPECT_EQ(directory.keyLength, 10);
  EXPECT_EQ(directory.changeCounter, 2000u);
  const auto tags = index.Tags();
  ASSERT_EQ(tags.size(), 4u);
  EXPECT_EQ(tags[0].name, "CALL");
  EXPECT_EQ(tags[0].headerOffset, 0x400u);
  EXPECT_EQ(tags[0].header.keyLength, 12);
  EXPECT_FALSE(tags[0].header.descending());
  EXPECT_EQ(tags[2].name, "DXCC");
  EXPECT_TRUE(tags[2].header.hasFor());
  EXPECT_EQ(tags[3].name, "FECHACALL");
  EXPECT_TRUE(tags[3].header.descending());
}

TEST(CdxTagHeaderCodec, RewriteChangesOnlyWhatChanged) {
  CdxTagHeaderBytes bytes{};
  // Every byte gets a distinct pattern, so any byte the encoder rewrites without cause shows up.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  // Sets a little-endian key length of 10 at bytes 12 and 13, inside the accepted range, so the
  // header decodes.
  bytes[12] = 10;
  bytes[13] = 0;
  auto decoded = DecodeCdxTagHeader(bytes);
  ASSERT_TRUE(decoded);
  CdxTagHeader h = *decoded.value;
  CdxTagHeaderBytes same{};
  EncodeCdxTagHeader(h, same);
  // An unchanged header re-encodes to the identical bytes, including the ones the decoder does not
  // interpret.
  EXPECT_EQ(same, bytes);

  h.root = 0x1400;
  h.freeHead = 0x600;
  h.changeCounter = 0x01020304;
  CdxTagHeaderBytes changed{};
  EncodeCdxTagHeader(h, changed);
  EXPECT_EQ(changed[0], 0x00);
  // The root 0x1400 is little-endian at bytes 0 to 3, so byte 1 is 0x14. The free head 0x600 at
  // bytes 4 to 7 puts 0x06 in byte 5.
  EXPECT_EQ(changed[1], 0x14);
  EXPECT_EQ(changed[5], 0x06);
  EXPECT_EQ(changed[8], 0x01);  // big-endian counter
  EXPECT_EQ(changed[11], 0x04);
  // Nothing from the key length onward moves when only the root, free head and counter change.
  EXPECT_TRUE(std::equal(changed.begin() + 12, changed.end(), bytes.begin() + 12));
}

TEST(CdxTagHeaderCodec, MarksAndOptions) {
  CdxTagHeaderBytes bytes{};
  bytes[12] = 4;
  // Byte 14 holds the option flags and byte 15 the signature; bytes 499 and 502 carry the case and
  // descending marks.
  bytes[14] = kTagUnique | kTagCustom;
  bytes[15] = 1;
  bytes[499] = 1;
  bytes[502] = 1;
  auto h = DecodeCdxTagHeader(bytes);
  ASSERT_TRUE(h);
  EXPECT_TRUE(h.value->unique());
  EXPECT_TRUE(h.value->custom());
  EXPECT_TRUE(h.value->caseInsensitive());
  EXPECT_TRUE(h.value->descending());
  bytes[15] = 0;  // the case mark counts only with signature 1
  EXPECT_FALSE(DecodeCdxTagHeader(bytes).value->caseInsensitive());
}

TEST(CdxTagHeaderCodec, KeyLengthOutOfRangeIsDamage) {
  CdxTagHeaderBytes bytes{};
  // A key length of 0 is rejected, and so is 241. The accepted range tops out at 240, the largest
  // key length the interior capacity is given for.
  EXPECT_FALSE(DecodeCdxTagHeader(bytes));
  bytes[12] = 241;
  EXPECT_FALSE(DecodeCdxTagHeader(bytes));
  bytes[12] = 240;
  EXPECT_TRUE(DecodeCdxTagHeader(bytes));
}

}  // namespace
}  // namespace quorvel::engine::format
