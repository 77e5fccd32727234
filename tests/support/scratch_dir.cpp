/*
 * Gives each test its own directory under the system temporary directory and removes it with
 * everything in it when the ScratchDir is destroyed. Copy brings fixtures in and makes the copies
 * writable, and the free functions name the fixture, source and build directories fixed when the
 * tests are built.
 */
#include "tests/support/scratch_dir.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace quorvel::testing {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  std::ostringstream name;
  // The random number and clock stamp keep names apart across processes; the counter keeps two
  // directories apart within one process.
  name << "quorvel-test-" << rd() << "-" << stamp << "-" << counter++;
  path_ = fs::temp_directory_path() / name.str();
  fs::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The error code keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ec);
}

fs::path ScratchDir::Copy(const fs::path& from, const std::string& as) {
  const fs::path to = path_ / (as.empty() ? from.filename() : fs::path(as));
  if (fs::is_directory(from)) {
    fs::create_directories(to);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  } else {
    if (to.has_parent_path()) fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  }
  // Fixtures are read-only where they come from; the copies must be writable.
  for (auto it = fs::recursive_directory_iterator(to.parent_path() == path_ && fs::is_directory(to) ? to : path_);
       it != fs::recursive_directory_iterator(); ++it) {
    std::error_code ec;
    fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ec);
  }
  std::error_code ec;
  // The walk does not visit its starting directory, so the target itself is made writable here.
  fs::permissions(to, fs::perms::owner_write, fs::perm_options::add, ec);
  return to;
}

fs::path IndependentFixtures() { return fs::path(QUORVEL_FIXTURES_DIR) / "independent"; }
fs::path SourceDir() { return fs::path(QUORVEL_SOURCE_DIR); }
fs::path BinaryDir() { return fs::path(QUORVEL_BINARY_DIR); }

std::string ReadFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace quorvel::testing
