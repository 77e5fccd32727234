/*
 * Turns a table file's bytes into its header length, record length, record count and field places.
 * It rejects bytes that cannot be decoded and fields that run past the record.
 */
#include "bench/table_shape.h"

#include <stdexcept>

#include "engine/format/dbf_header.h"

namespace quorvel::bench {

namespace format = engine::format;

const FieldPlace& TableShape::Field(std::string_view name) const {
  for (const FieldPlace& field : fields) {
    if (field.name == name) return field;
  }
  throw std::runtime_error("table has no field " + std::string(name));
}

TableShape ReadTableShape(std::span<const std::uint8_t> file) {
  const auto header = format::DecodeDbfHeader(file);
  if (!header || header->headerLength > file.size() || header->recordLength == 0) {
    throw std::runtime_error("not a table file");
  }
  TableShape shape;
  shape.headerLength = header->headerLength;
  shape.recordLength = header->recordLength;
  // The record count comes from the file size rather than the header. Integer division drops any
  // partial tail, such as a trailing end-of-file byte.
  shape.recordCount =
      static_cast<std::uint32_t>((file.size() - shape.headerLength) / shape.recordLength);
  // Offset 0 of each record is the deletion byte, so the first field starts at 1.
  std::uint32_t offset = 1;
  // The loop stops at the descriptor end marker or when the next descriptor would run past the
  // header.
  for (std::size_t at = format::kDbfHeaderSize;
       at + format::kFieldDescriptorSize <= shape.headerLength && file[at] != format::kDescriptorEnd;
       at += format::kFieldDescriptorSize) {
    const auto descriptor = format::DecodeFieldDescriptor(file.subspan(at, format::kFieldDescriptorSize));
    if (!descriptor) throw std::runtime_error("bad field descriptor");
    // A character field takes its width from characterLength(). Every other type uses the length
    // byte.
    const std::uint32_t length =
        descriptor->type == 'C' ? descriptor->characterLength() : descriptor->length;
    shape.fields.push_back({descriptor->nameText(), descriptor->type, offset, length});
    offset += length;
  }
  if (offset > shape.recordLength) throw std::runtime_error("fields longer than the record");
  return shape;
}

}  // namespace quorvel::bench
