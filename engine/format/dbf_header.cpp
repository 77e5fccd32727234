/*
 * Decodes and encodes the 32-byte DBF table header and the 32-byte field descriptors that follow
 * it. Each decoder copies all 32 bytes into raw and then picks out the named fields; each encoder
 * writes raw first and the named fields over it, so reserved bytes survive a round trip. Decoders
 * take a span of any size and give nullopt when it holds fewer than 32 bytes.
 */
#include "engine/format/dbf_header.h"

#include <algorithm>

#include "engine/format/byte_codec.h"

namespace quorvel::engine::format {

std::optional<DbfHeader> DecodeDbfHeader(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kDbfHeaderSize) return std::nullopt;
  DbfHeader h;
  std::copy_n(bytes.begin(), kDbfHeaderSize, h.raw.begin());
  h.version = bytes[0];
  h.updateYear = bytes[1];
  h.updateMonth = bytes[2];
  h.updateDay = bytes[3];
  h.recordCount = GetLe32(bytes, 4);
  h.headerLength = GetLe16(bytes, 8);
  h.recordLength = GetLe16(bytes, 10);
  h.tableFlags = bytes[28];
  h.codePageMark = bytes[29];
  return h;
}

void EncodeDbfHeader(const DbfHeader& h, std::span<std::uint8_t, kDbfHeaderSize> out) {
  std::copy(h.raw.begin(), h.raw.end(), out.begin());
  out[0] = h.version;
  out[1] = h.updateYear;
  out[2] = h.updateMonth;
  out[3] = h.updateDay;
  PutLe32(out, 4, h.recordCount);
  PutLe16(out, 8, h.headerLength);
  PutLe16(out, 10, h.recordLength);
  out[28] = h.tableFlags;
  out[29] = h.codePageMark;
}

std::string FieldDescriptor::nameText() const {
  std::string s;
  // Stops at the first NUL or after 10 bytes, so byte 10 never shows in the name even when it is
  // not NUL.
  for (std::size_t i = 0; i < 10 && name[i] != 0; ++i) s.push_back(static_cast<char>(name[i]));
  return s;
}

std::optional<FieldDescriptor> DecodeFieldDescriptor(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kFieldDescriptorSize) return std::nullopt;
  FieldDescriptor f;
  std::copy_n(bytes.begin(), kFieldDescriptorSize, f.raw.begin());
  std::copy_n(bytes.begin(), 11, f.name.begin());
  f.type = bytes[11];
  f.offset = GetLe32(bytes, 12);
  f.length = bytes[16];
  f.decimals = bytes[17];
  f.flags = bytes[18];
  // Bytes 24-31 are read for every descriptor, whatever its type.
  f.rowVersion = GetLe64(bytes, 24);
  return f;
}

void EncodeFieldDescriptor(const FieldDescriptor& f, std::span<std::uint8_t, kFieldDescriptorSize> out) {
  std::copy(f.raw.begin(), f.raw.end(), out.begin());
  // All 11 name bytes go out, byte 10 included, although nameText ignores it.
  std::copy(f.name.begin(), f.name.end(), out.begin());
  out[11] = f.type;
  PutLe32(out, 12, f.offset);
  out[16] = f.length;
  out[17] = f.decimals;
  out[18] = f.flags;
  PutLe64(out, 24, f.rowVersion);
}

}  // namespace quorvel::engine::format
