/*
 * Turns the 1024-byte tag header and the 12-byte file heading into named fields and back. Decoding
 * copies every byte into raw before reading the fields, and encoding lays raw down first and then
 * each named field over it, so bytes that no field names come back exactly as read. The change
 * counter is read and written big-endian; every other multi-byte field is little-endian.
 */
#include "engine/format/cdx_tag_header.h"

#include <algorithm>

#include "engine/format/byte_codec.h"

namespace quorvel::engine::format {

Decoded<CdxTagHeader> DecodeCdxTagHeader(std::span<const std::uint8_t, kCdxTagHeaderSize> bytes) {
  CdxTagHeader h;
  std::copy(bytes.begin(), bytes.end(), h.raw.begin());
  h.root = GetLe32(bytes, 0);
  h.freeHead = GetLe32(bytes, 4);
  h.changeCounter = GetBe32(bytes, 8);
  h.keyLength = GetLe16(bytes, 12);
  h.options = bytes[14];
  h.signature = bytes[15];
  h.caseMark = bytes[499];
  h.order = GetLe16(bytes, 502);
  h.forOffset = GetLe16(bytes, 504);
  h.forLength = GetLe16(bytes, 506);
  h.keyExprOffset = GetLe16(bytes, 508);
  h.keyExprLength = GetLe16(bytes, 510);
  // The key length sizes every later page decode of this tag, so 0 or more than 240 bytes is
  // damage; the root and all other fields are passed on without checks.
  if (h.keyLength == 0 || h.keyLength > kCdxMaxKeyLength) {
    return Decoded<CdxTagHeader>::Damaged("tag header key length " + std::to_string(h.keyLength) + " out of range");
  }
  return Decoded<CdxTagHeader>{std::move(h), {}};
}

CdxHeading DecodeCdxHeading(std::span<const std::uint8_t, kCdxHeadingSize> bytes) {
  return CdxHeading{GetLe32(bytes, 0), GetLe32(bytes, 4), GetBe32(bytes, 8)};
}

// Writes only bytes 0-11, so it cannot touch the rest of the directory's header.
void EncodeCdxHeading(const CdxHeading& heading, std::span<std::uint8_t, kCdxHeadingSize> out) {
  PutLe32(out, 0, heading.directoryRoot);
  PutLe32(out, 4, heading.freeHead);
  PutBe32(out, 8, heading.changeCounter);
}

void EncodeCdxTagHeader(const CdxTagHeader& header, std::span<std::uint8_t, kCdxTagHeaderSize> out) {
  std::copy(header.raw.begin(), header.raw.end(), out.begin());
  PutLe32(out, 0, header.root);
  PutLe32(out, 4, header.freeHead);
  PutBe32(out, 8, header.changeCounter);
  PutLe16(out, 12, header.keyLength);
  out[14] = header.options;
  out[15] = header.signature;
  out[499] = header.caseMark;
  PutLe16(out, 502, header.order);
  PutLe16(out, 504, header.forOffset);
  PutLe16(out, 506, header.forLength);
  PutLe16(out, 508, header.keyExprOffset);
  PutLe16(out, 510, header.keyExprLength);
}

}  // namespace quorvel::engine::format
