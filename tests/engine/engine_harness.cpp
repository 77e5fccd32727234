/*
 * Supplies engine test helpers: code page 437 path text, a file system that counts reads, writes
 * and flushes per path, a harness that wires a table engine to it, and a lock holder run as a
 * child process. The engine's opens go through CountingFileSystem to the fault file system. Each
 * file an open returns is wrapped in a CountingFile, which updates the owner's maps under the
 * exact path string given to the open, so tests must ask with that same text.
 */
#include "tests/engine/engine_harness.h"

#include <fstream>
#include <iterator>

#include "values/code_page_437.h"


namespace quorvel::testing {

// Each UTF-16 code unit is converted on its own, and one with no code page 437 byte becomes '?',
// so the result always has one byte per code unit.
std::string PathText(const std::filesystem::path& path) {
  std::string bytes;
  for (const char16_t c : path.u16string()) {
    const auto byte = UnicodeToCp437(c);
    bytes.push_back(byte ? static_cast<char>(*byte) : '?');
  }
  return bytes;
}

// Read, Write and Flush are counted before they are forwarded, so a call that fails still counts.
// The other calls pass straight through. The owner must outlive every file it hands out.
class CountingFile : public platform::File {
 public:
  CountingFile(std::unique_ptr<platform::File> inner, CountingFileSystem& owner, std::string name)
      : inner_(std::move(inner)), owner_(owner), name_(std::move(name)) {}
  platform::IoResult Read(std::uint64_t offset, std::span<std::uint8_t> out) override {
    ++owner_.reads_[name_];
    return inner_->Read(offset, out);
  }
  platform::IoResult Write(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    ++owner_.writes_[name_];
    return inner_->Write(offset, bytes);
  }
  platform::SizeResult Size() override { return inner_->Size(); }
  int Flush() override {
    ++owner_.flushes_[name_];
    return inner_->Flush();
  }
  int Truncate(std::uint64_t size) override { return inner_->Truncate(size); }
  bool Lock(std::uint64_t start, std::uint64_t length, platform::LockKind kind, platform::LockWait wait) override {
    return inner_->Lock(start, length, kind, wait);
  }
  bool Unlock(std::uint64_t start, std::uint64_t length) override { return inner_->Unlock(start, length); }

 private:
  std::unique_ptr<platform::File> inner_;
  CountingFileSystem& owner_;
  std::string name_;
};

platform::OpenResult CountingFileSystem::OpenExisting(std::string_view path, platform::ShareMode share,
                                                      platform::Access access) {
  platform::OpenResult r = inner_.OpenExisting(path, share, access);
  if (r.file) r.file = std::make_unique<CountingFile>(std::move(r.file), *this, std::string(path));
  return r;
}

int CountingFileSystem::flushes(const std::string& path) const {
  const auto it = flushes_.find(path);
  return it == flushes_.end() ? 0 : it->second;
}

int CountingFileSystem::reads(const std::string& path) const {
  const auto it = reads_.find(path);
  return it == reads_.end() ? 0 : it->second;
}

int CountingFileSystem::writes(const std::string& path) const {
  const auto it = writes_.find(path);
  return it == writes_.end() ? 0 : it->second;
}

// Members are built in declaration order, so faults exists before files wraps it, and engine,
// declared last, gets fully built references.
EngineHarness::EngineHarness()
    : native(platform::MakeNativeFileSystem()),
      faults(platform::MakeNativeFileSystem()),
      system(platform::MakeNativeSystem()),
      files(faults),
      engine(settings, process, calls, raiser, files, *system) {}

EngineHarness::~EngineHarness() { engine.CloseAllWorkAreas(); }

bool EngineHarness::Open(const std::filesystem::path& table, const std::string& alias, bool shared, bool readOnly) {
  TraceScope trace(calls, "DBUSEAREA");
  return engine.OpenTable(true, "DBFCDX", PathText(table), alias, shared, readOnly);
}

std::string EngineHarness::RecordInFile(const std::filesystem::path& table, std::uint32_t headerLength,
                                        std::uint32_t recordLength, std::uint32_t n) const {
  const std::string bytes = ReadFileBytes(table);
  // n counts from 1: a header of 97 and records of 12 with n 3 give 97 + 2 * 12 = 121. A record
  // cut short by the end of the file yields an empty string.
  const std::size_t at = headerLength + std::size_t{n - 1} * recordLength;
  if (at + recordLength > bytes.size()) return std::string();
  return bytes.substr(at, recordLength);
}

LockHolder::LockHolder(const std::filesystem::path& file, std::uint64_t start, std::uint64_t length)
    : child_(ProgramBesideTest("engine_lock_holder"), {file.string(), std::to_string(start), std::to_string(length)}) {
  holding_ = child_.ReadLine() == std::optional<std::string>("holding");
}

// Closing the child's input ends its read loop. Waiting for it to exit means its lock is gone
// before the test goes on.
void LockHolder::Release() {
  child_.CloseInput();
  child_.Wait();
  holding_ = false;
}

}  // namespace quorvel::testing
