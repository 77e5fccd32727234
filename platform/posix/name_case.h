#pragma once
// Two file names compared as Windows compares them: regardless of letter case.
//
// Names on a Linux disk are taken as UTF-8, the form the program gives its own names
// (posix_path.h: the code page 437 bytes of a table name as UTF-8) and the form a directory
// copied from Windows gets there. Letters are folded to capitals for the ASCII letters and the
// accented Latin letters: a-z, à-þ (but ÷) with À-Þ (but ×), and ÿ with Ÿ. That holds every
// accented letter code page 437 can put in a name, together with its capital also where code
// page 437 lacks it (a table name's "à" finds "À" on disk). Every other character compares
// exactly; bytes that are not UTF-8 compare byte for byte.

#include <string_view>

namespace quorvel::platform::posix {

bool SameNameRegardlessOfCase(std::string_view a, std::string_view b);

}  // namespace quorvel::platform::posix
