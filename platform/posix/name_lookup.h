#pragma once
// Finding a file as Windows finds it, whatever the letter case of its name: a directory from
// Windows keeps the case its files were made with (ENT.DBF, Ent.cdx, LogTest.DBF), and the
// program asks for datos\ent.dbf.
//
// Each part of the path, directories included, is the directory entry of exactly that name
// when there is one, else the one entry whose name differs from it only in letter case
// (name_case.h). When no entry matches, or several do and none exactly, the lookup stops there
// and the rest of the path stays as given, so that the open of the result fails as Windows
// fails for a missing name: 2 for the file, 3 for a directory on the way. No entry is ever
// picked at random.

#include <string>
#include <string_view>

namespace quorvel::platform::posix {

// `path` in the system's form (posix_path.h); the path to open in its place.
std::string FoundRegardlessOfCase(std::string_view path);

}  // namespace quorvel::platform::posix
