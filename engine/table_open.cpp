// Opening a table in a work area: file name, open mode, header and field descriptors, memo
// file, alias, record count, the first-record move and the production index.

#include <algorithm>
#include <vector>

#include "engine/alias_rules.h"
#include "engine/driver_errors.h"
#include "engine/file_names.h"
#include "engine/format/dbf_header.h"
#include "engine/index_hooks.h"
#include "engine/memo_header.h"
#include "engine/table_engine.h"
#include "engine/table_layout.h"
#include "platform/os_error.h"

namespace quorvel::engine {

namespace {

// Appended only when the defaultExtensions setting is on; otherwise the path goes to
// WithDefaultExtension with an empty extension.
constexpr const char* kTableExtension = ".dbf";

// Releases the work area of a failed open (also when a quit request unwinds through it).
class FailedOpenGuard {
 public:
  explicit FailedOpenGuard(TableEngine& engine) : engine_(engine) {}
  // Runs on every early return and on any exception once the area has been created, so a failed or
  // unwound open never leaves a half-built area holding the number or an alias.
  ~FailedOpenGuard() {
    if (!succeeded_) engine_.ReleaseCurrentArea();
  }
  FailedOpenGuard(const FailedOpenGuard&) = delete;
  FailedOpenGuard& operator=(const FailedOpenGuard&) = delete;
  void Succeeded() { succeeded_ = true; }

 private:
  TableEngine& engine_;
  bool succeeded_ = false;
};

// A directory that already ends in a separator or a drive colon is joined as is. For example, "C:"
// with "a.dbf" gives "C:a.dbf", while "C:\data" with "a.dbf" gives "C:\data\a.dbf".
std::string JoinDirectory(const std::string& directory, std::string_view name) {
  if (directory.empty()) return std::string(name);
  const char last = directory.back();
  if (last == '\\' || last == '/' || last == ':') return directory + std::string(name);
  return directory + "\\" + std::string(name);
}

// Both ';' and ',' separate entries, and empty entries are dropped, so "D:\a;;E:\b," gives two
// directories. Spaces are kept as part of a name.
std::vector<std::string> SearchDirectories(const std::string& searchPath) {
  std::vector<std::string> dirs;
  std::string current;
  for (char c : searchPath) {
    if (c == ';' || c == ',') {
      if (!current.empty()) dirs.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) dirs.push_back(current);
  return dirs;
}

// Only the FoxPro memo extension follows the setting, with a dot added when missing, so "mem"
// gives ".mem". MemoKind::None gives an empty string.
std::string MemoExtension(MemoKind kind, const std::string& memoExtensionSetting) {
  switch (kind) {
    case MemoKind::Fpt:
      if (memoExtensionSetting.empty()) return ".fpt";
      return memoExtensionSetting.front() == '.' ? memoExtensionSetting : "." + memoExtensionSetting;
    case MemoKind::Dbt:
      return ".dbt";
    case MemoKind::Smt:
      return ".smt";
    case MemoKind::None:
      break;
  }
  return std::string();
}

}  // namespace

// If closing the current table fails, the area stays occupied and step 4 refuses the open with a
// command error.
bool TableEngine::OpenTable(bool newArea, std::string_view driver, std::string_view path, std::string_view alias,
                            bool shared, bool readOnly) {
  // 1. The work area.
  if (newArea) {
    SelectFirstFreeArea();
  } else if (current_ == 0) {
    SelectFirstFreeArea();
  } else if (areas_.Find(current_) != nullptr) {
    CloseCurrentTable();
  }
  // 2.
  sharedOpenFailed_ = false;
  // The flag is cleared first so that afterwards it reports only on this open.
  return OpenInCurrentArea(driver, path, alias, shared, readOnly);
}

// The order matters: the area exists before any file is touched, so RaiseDriverError can name it,
// and the guard undoes every later step on failure.
bool TableEngine::OpenInCurrentArea(std::string_view driver, std::string_view path, std::string_view alias,
                                    bool shared, bool readOnly) {
  // 3. The driver.
  const std::string driverName =
      driver.empty() ? drivers_.QueryDefault() : DriverRegistry::NormaliseName(driver);
  // 4. The work area for it, under the current number.
  if (!drivers_.IsRegistered(driverName) || current_ < 1 || current_ > kLastTableArea ||
      areas_.Find(current_) != nullptr) {
    // Refused when the driver is not registered, the number is outside 1..kLastTableArea, or the
    // area already holds a table. This is a command error, not a driver error, and no area has
    // been created yet.
    ErrorRecord error;
    FillError(error, gencode::kArgument, 1015, kQuitOnly, {}, 0, TraceName());
    ErrorRaiser::ThrowIfStop(raiser_.RaiseCommand(error));
    return false;
  }
  WorkArea& area = areas_.Create(current_);
  area.driver = driverName;
  FailedOpenGuard guard(*this);

  // 5. The mode.
  area.shared = settings_.autoSharing == 2 ? false : shared;
  // readOnly passes through as given, while the shared flag set just above is forced to exclusive
  // when autoSharing is 2.
  area.readOnly = readOnly;

  // 6, 7. The file.
  std::string name = ResolveTablePath(settings_.defaultExtensions ? WithDefaultExtension(path, kTableExtension)
                                                                  : WithDefaultExtension(path, ""));
  // fileName is stored only after the file opens, so the open error carries the resolved name
  // through its parameter.
  if (!OpenTableFile(area, name)) return false;
  area.fileName = name;

  // 8 to 11 (and 12.1). Header and field descriptors.
  if (!ReadTableStructure(area)) return false;

  // 12. The memo file.
  if (!OpenMemoFile(area)) return false;

  // 13. Alias, record buffer, record count.
  if (!RegisterAlias(area, alias)) return false;
  area.record = area.BlankRecord();
  // The count is taken before the first move, and its return value is not checked here.
  RecountRecords(area);

  // 14. First visible record in record-number order, then the production index.
  if (!GoToRecord(area, 1) || !StepOverDeleted(area)) return false;
  if (!OpenProductionIndex(*this, area)) return false;
  // Reached only when every step succeeded, including the production index; any earlier false lets
  // the guard release the area.
  guard.Succeeded();
  return true;
}

// A name with its own directory is used as given, and so is any name when there is neither a
// default directory nor a search path. Otherwise the default directory is tried first, then each
// search directory in order, and the first regular file wins. For example, with default "C:\data"
// and search "D:\a;E:\b", the name "x.dbf" is tried as C:\data\x.dbf, D:\a\x.dbf, then E:\b\x.dbf.
// When none exists, the default-directory form is returned, so the open error names it.
std::string TableEngine::ResolveTablePath(std::string_view path) {
  const std::string name(path);
  if (!SplitFileName(name).directory.empty()) return name;
  if (settings_.defaultDirectory.empty() && settings_.searchPath.empty()) return name;
  const std::string inDefault = WithDefaultExtension(JoinDirectory(settings_.defaultDirectory, name), "");
  if (files_.IsRegularFile(inDefault)) return inDefault;
  for (const std::string& dir : SearchDirectories(settings_.searchPath)) {
    const std::string candidate = WithDefaultExtension(JoinDirectory(dir, name), "");
    if (files_.IsRegularFile(candidate)) return candidate;
  }
  return inDefault;
}

// Loops as long as the error handler answers Retry. The sharing-violation flag is set only when
// the handler finally gives up, so a retry that later succeeds leaves it clear.
bool TableEngine::OpenTableFile(WorkArea& area, const std::string& name) {
  const auto share = area.shared ? platform::ShareMode::Shared : platform::ShareMode::Exclusive;
  const auto access = area.readOnly ? platform::Access::ReadOnly : platform::Access::ReadWrite;
  ErrorRecord error;
  for (;;) {
    platform::OpenResult opened = files_.OpenExisting(name, share, access);
    if (opened.file) {
      area.table = std::make_unique<OpenFile>(std::move(opened.file), name, area.shared, system_);
      return true;
    }
    const int os = OpenOsError(opened.osError);
    FillError(error, gencode::kOpen, 1001, kQuitRetryDefault, name, os);
    if (RaiseDriverError(area, error) != ErrorAnswer::Retry) {
      if (os == platform::kErrorSharingViolation) sharedOpenFailed_ = true;
      return false;
    }
  }
}

// A short header read is a read error (1010), and a full read with an unaccepted version byte is
// corruption (1012). Both can be retried, and each retry reads the header again.
bool TableEngine::ReadTableStructure(WorkArea& area) {
  platform::File& file = area.table->file();
  // 8. The 32-byte header.
  ErrorRecord headerError;
  std::optional<format::DbfHeader> header;
  std::optional<TableVersion> version;
  for (;;) {
    std::array<std::uint8_t, format::kDbfHeaderSize> bytes{};
    const platform::IoResult r = file.Read(0, bytes);
    if (r.bytes < bytes.size()) {
      FillError(headerError, gencode::kRead, 1010, kQuitRetryDefault, area.fileName, r.osError);
    } else {
      header = format::DecodeDbfHeader(bytes);
      version = ClassifyVersion(header->version, header->tableFlags);
      if (version) break;
      FillError(headerError, gencode::kCorruption, 1012, kQuitRetryDefault, area.fileName);
    }
    if (RaiseDriverError(area, headerError) != ErrorAnswer::Retry) return false;
  }
  // 9.
  area.version = header->version;
  area.tableKind = version->kind;
  area.memoKind = version->memo;
  area.headerLength = header->headerLength;
  area.hasTags = header->hasProductionIndexFlag();

  // 10. The field descriptors.
  const std::size_t count = DescriptorCount(header->headerLength);
  std::vector<std::uint8_t> descriptors(count * format::kFieldDescriptorSize);
  ErrorRecord readError;
  for (;;) {
    // Descriptors start right after the 32-byte header. A short read with an OS error is a read
    // error; one without an OS error means the file is shorter than its header claims, and is
    // raised as corruption.
    const platform::IoResult r = file.Read(format::kDbfHeaderSize, descriptors);
    if (r.bytes >= descriptors.size()) break;
    if (r.osError != 0) {
      FillError(readError, gencode::kRead, 1010, kQuitRetryDefault, area.fileName, r.osError);
    } else {
      FillError(readError, gencode::kCorruption, 1012, kQuitRetryDefault, area.fileName);
    }
    if (RaiseDriverError(area, readError) != ErrorAnswer::Retry) return false;
  }

  // 11. Each descriptor's rules.
  std::optional<TableLayout> layout = ReadFieldDescriptors(descriptors, area.tableKind);
  // Unlike the reads above, a rule break cannot be retried, and the open fails whatever the
  // handler answers.
  if (!layout) {
    ErrorRecord error;
    FillError(error, gencode::kCorruption, 1012, kQuitDefault, area.fileName);
    RaiseDriverError(area, error);
    return false;
  }
  area.fields = std::move(layout->fields);
  area.nullFlags = std::move(layout->nullFlags);
  area.recordLength = layout->recordLength;
  if (layout->needsMemo && area.memoKind == MemoKind::None) {
    // 12.1. Memo fields in a table whose version byte gives no memo file.
    ErrorRecord error;
    // Memo fields in a table whose version byte gives no memo kind; the error names the table
    // without its extension.
    FillError(error, gencode::kOpen, 1056, kQuitOnly, WithoutExtension(area.fileName));
    RaiseDriverError(area, error);
    return false;
  }
  return true;
}

bool TableEngine::OpenMemoFile(WorkArea& area) {
  if (area.memoKind == MemoKind::None) return true;
  MemoFile memo;
  memo.kind = area.memoKind;
  // The memo file is the table name with its extension replaced, opened with the same share and
  // access modes as the table.
  memo.name = WithExtension(area.fileName, MemoExtension(area.memoKind, settings_.memoExtension));
  const auto share = area.shared ? platform::ShareMode::Shared : platform::ShareMode::Exclusive;
  const auto access = area.readOnly ? platform::Access::ReadOnly : platform::Access::ReadWrite;
  ErrorRecord error;
  for (;;) {
    platform::OpenResult opened = files_.OpenExisting(memo.name, share, access);
    if (opened.file) {
      memo.file = std::make_unique<OpenFile>(std::move(opened.file), memo.name, area.shared, system_);
      break;
    }
    const int os = OpenOsError(opened.osError);
    FillError(error, gencode::kOpen, 1002, kQuitRetryDefault, memo.name, os);
    if (RaiseDriverError(area, error) != ErrorAnswer::Retry) {
      if (os == platform::kErrorSharingViolation) sharedOpenFailed_ = true;
      return false;
    }
  }
  area.memo = std::move(memo);
  return ReadMemoBlockSize(area);
}

bool TableEngine::ReadMemoBlockSize(WorkArea& area) {
  MemoFile& memo = *area.memo;
  // Dbt memo files take a fixed 512-byte block and are not read.
  if (memo.kind == MemoKind::Dbt) {
    memo.blockSize = 512;
    return true;
  }
  std::vector<std::uint8_t> header(kMemoHeaderRead);
  // Another program may be rewriting the header: read it under a shared lock on byte 0.
  const ByteRange headerByte{0, 1};
  // The lock is taken only for shared opens and waits until granted; exclusive opens read without
  // it.
  const bool locked = area.shared && memo.file->Lock(headerByte, platform::LockKind::Shared, LockRetry::UntilGranted);
  const platform::IoResult r = memo.file->file().Read(0, header);
  if (locked) memo.file->Unlock(headerByte);
  // The buffer is trimmed to the bytes actually read, so MemoBlockSize sees no zero padding from a
  // short file.
  header.resize(std::min(header.size(), r.bytes));
  memo.blockSize = MemoBlockSize(header, memo.kind);
  // A block size of 0 is corruption that cannot be retried.
  if (memo.blockSize != 0) return true;
  ErrorRecord error;
  FillError(error, gencode::kCorruption, 1012, kQuitOnly, memo.name, r.osError);
  RaiseDriverError(area, error);
  return false;
}

bool TableEngine::RegisterAlias(WorkArea& area, std::string_view alias) {
  ErrorRecord error;
  if (!IsLegalAlias(alias)) {
    FillError(error, gencode::kAliasIllegal, 1010, kQuitDefault, {}, 0, std::string(alias));
  } else if (FindAliasArea(alias)) {
    FillError(error, gencode::kAliasInUse, 1011, kQuitDefault, {}, 0, std::string(alias));
  } else {
    area.alias = RegisteredAlias(alias);
    areas_.RegisterAlias(area.alias, area.number);
    return true;
  }
  // Alias errors go through RaiseCommand and ThrowIfStop, not RaiseDriverError, and the open fails
  // whatever the answer.
  ErrorRaiser::ThrowIfStop(raiser_.RaiseCommand(error));
  return false;
}

}  // namespace quorvel::engine
