/*
 * Builds the record a work area reads at the end position and finds fields by name without regard
 * to case. FindField matches lengths first, so SameName can compare position by position,
 * upper-casing only the given name.
 */
#include "engine/work_area.h"

#include <algorithm>

namespace quorvel::engine {

namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether a name of the same length as a field's (upper-case) name names that field.
bool SameName(std::string_view name, const std::string& fieldName) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (Upper(name[i]) != fieldName[i]) return false;
  }
  return true;
}

bool BlankInEmptyRecord(const Field& f) {
  switch (f.type) {
    case 'C':
    case 'N':
    case 'F':
    case 'L':
      return true;
    case 'D':
      return f.length == 8;
    case 'M':
    case 'G':
    case 'P':
    case 'W':
      return f.length == 10;
    default:
      return false;
  }
}

}  // namespace

std::vector<std::uint8_t> WorkArea::BlankRecord() const {
  std::vector<std::uint8_t> blank(recordLength, 0);
  if (!blank.empty()) blank[0] = ' ';
  for (const Field& f : fields) {
    if (!BlankInEmptyRecord(f)) continue;
    // Clamped to the buffer, so a field reaching past recordLength is blanked only up to its end:
    // offset 8, length 10 in a 12-byte record blanks bytes 8 to 11.
    const std::size_t end = std::min<std::size_t>(blank.size(), std::size_t{f.offset} + f.length);
    for (std::size_t i = f.offset; i < end; ++i) blank[i] = ' ';
  }
  return blank;
}

const Field* WorkArea::FindField(std::string_view name) const {
  for (const Field& f : fields) {
    if (f.name.size() == name.size() && SameName(name, f.name)) return &f;
  }
  return nullptr;
}

}  // namespace quorvel::engine
