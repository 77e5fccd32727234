#pragma once
// An independent check of a CDX file as written: every tag's tree and the free-page list,
// read with the codecs alone.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tests/cdx/fixture_pages.h"

namespace quorvel::testing {

struct TreeCheck {
  std::vector<std::string> problems;            // empty when the file is sound
  std::vector<engine::format::KeyEntry> entries;  // of the tag checked, in storage order
  std::set<std::uint32_t> pages;                // pages the tag uses
};

// The tree of the tag whose header lies at headerOffset: attributes, depth, interior
// entries against their children, order of the entries, sibling links on every level.
TreeCheck CheckTree(const FixtureIndexBytes& file, std::uint32_t headerOffset, std::uint8_t padByte);

// Every tag of the directory and the directory itself, and the free-page list against them:
// problems found, empty when sound.
std::vector<std::string> CheckIndexFile(const FixtureIndexBytes& file);

// The free-page list from the head at bytes 4-7.
std::vector<std::uint32_t> FreeList(const FixtureIndexBytes& file, std::vector<std::string>& problems);

}  // namespace quorvel::testing
