/*
 * Replays, with raw file requests only, the operating-system calls a repair run makes per contact,
 * and counts each one. Prepare reads ent, Libros and every log table whole before the clock
 * starts. From them it builds the map from CODENT to entity record, each log's order by
 * upper-cased CALL and each index's directory root. RunFloor then opens the files and walks each
 * log in that order. Every lock, unlock, read, write, flush and open goes through Requests, which
 * checks it and raises its counter in FloorResult::calls.
 */
#include "bench/floor_walk.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/process_figures.h"
#include "bench/table_shape.h"
#include "engine/format/byte_codec.h"
#include "engine/format/cdx_tag_header.h"

namespace quorvel::bench {

namespace {

using platform::Access;
using platform::File;
using platform::LockKind;
using platform::LockWait;
using platform::ShareMode;

// One byte serves as both the read lock (shared) and the write lock (exclusive) of an index.
// Because readers and the writer lock the same byte, a writer waits for every reader and the other
// way round.
constexpr std::uint64_t kIndexLockByte = 0x7FFFFFFE;
// The 8 change-mark bytes start here. Their first four are read little-endian as the free-page
// head, and their last four big-endian as the change counter.
constexpr std::uint64_t kChangeMarksOffset = 4;
// Record n locks byte kDescendingBase - n, so record 1 locks the byte just below this base, record
// 2 the byte below that, and so on. Every record gets its own byte.
constexpr std::uint32_t kDescendingBase = 0x7FFFFFFE;

std::string PathOf(const std::filesystem::path& path) { return path.string(); }

// Not counted itself. Prepare calls it directly before the clock starts, and Requests::OpenShared
// counts it inside the timed part. A failed open throws and carries the OS error code.
std::unique_ptr<File> Open(platform::FileSystem& files, const std::filesystem::path& path) {
  platform::OpenResult opened = files.OpenExisting(PathOf(path), ShareMode::Shared, Access::ReadWrite);
  if (!opened.file) {
    throw std::runtime_error("cannot open " + PathOf(path) + " (error " + std::to_string(opened.osError) + ")");
  }
  return std::move(opened.file);
}

// Takes the whole file in a single read. It throws when the size query fails or the read comes
// back short.
std::vector<std::uint8_t> WholeFile(platform::FileSystem& files, const std::filesystem::path& path) {
  const std::unique_ptr<File> file = Open(files, path);
  const platform::SizeResult size = file->Size();
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size.size));
  if (size.osError != 0 || file->Read(0, bytes).bytes != bytes.size()) {
    throw std::runtime_error("cannot read " + PathOf(path));
  }
  return bytes;
}

// Returns the raw field bytes with trailing blanks kept, so keys and comparisons are made at the
// field's full padded width.
std::string FieldText(std::span<const std::uint8_t> record, const FieldPlace& field) {
  const auto bytes = record.subspan(field.offset, field.length);
  return std::string(bytes.begin(), bytes.end());
}

// The operating-system requests, each counted.
class Requests {
 public:
  // Keeps a reference to the caller's counters, so those counters must outlive this object.
  explicit Requests(FloorCalls& calls) : calls_(calls) {}

  // Every counter is raised before its request is made, so a request that fails or throws is still
  // counted.
  void ReadAll(File& file, std::uint64_t offset, std::span<std::uint8_t> out) {
    ++calls_.reads;
    if (file.Read(offset, out).bytes != out.size()) throw std::runtime_error("short read");
  }
  void WriteAll(File& file, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    ++calls_.writes;
    if (file.Write(offset, bytes).bytes != bytes.size()) throw std::runtime_error("short write");
  }
  // Always locks one byte. It reports refusal as false instead of throwing, so each caller decides
  // what a refusal means.
  bool Lock(File& file, std::uint64_t start, LockKind kind, LockWait wait) {
    ++calls_.locks;
    return file.Lock(start, 1, kind, wait);
  }
  void Unlock(File& file, std::uint64_t start) {
    ++calls_.unlocks;
    if (!file.Unlock(start, 1)) throw std::runtime_error("unlock refused");
  }
  void Flush(File& file) {
    ++calls_.flushes;
    if (file.Flush() != 0) throw std::runtime_error("flush failed");
  }
  std::unique_ptr<File> OpenShared(platform::FileSystem& files, const std::filesystem::path& path) {
    ++calls_.opens;
    return Open(files, path);
  }

  // The outermost read lock of an index: the lock byte, shared and waited for, and the read of
  // the change marks.
  void LockIndexForReading(File& index) {
    if (!Lock(index, kIndexLockByte, LockKind::Shared, LockWait::Wait)) throw std::runtime_error("index lock");
    std::array<std::uint8_t, 8> marks{};
    // The bytes read here are not used. Only the request is made and counted.
    ReadAll(index, kChangeMarksOffset, marks);
  }
  void UnlockIndex(File& index) { Unlock(index, kIndexLockByte); }

  // The write lock around a key change, with the record written inside it: the lock byte,
  // exclusive and waited for, and the change marks read; bytes 0-11 written with the
  // directory's root pointer cleared, the free-page head and the change counter (bytes 8-11,
  // big-endian) raised by one; the record; bytes 0-11 again with the root pointer back; the
  // release.
  void WriteRecordUnderIndexLock(File& index, std::uint32_t directoryRoot, File& table, std::uint64_t recordOffset,
                                 std::span<const std::uint8_t> record) {
    // Waiting for the exclusive lock also waits out any shared holder of the same byte.
    if (!Lock(index, kIndexLockByte, LockKind::Exclusive, LockWait::Wait)) throw std::runtime_error("index lock");
    std::array<std::uint8_t, 8> marks{};
    ReadAll(index, kChangeMarksOffset, marks);
    // Example: if the marks hold a counter of 41, both heading writes below carry 42. The first
    // write has a root of 0, and the second puts directoryRoot back.
    engine::format::CdxHeading heading{0, engine::format::GetLe32(marks, 0), engine::format::GetBe32(marks, 4) + 1};
    engine::format::CdxHeadingBytes bytes{};
    engine::format::EncodeCdxHeading(heading, bytes);
    WriteAll(index, 0, bytes);
    WriteAll(table, recordOffset, record);
    heading.directoryRoot = directoryRoot;
    engine::format::EncodeCdxHeading(heading, bytes);
    WriteAll(index, 0, bytes);
    UnlockIndex(index);
  }

 private:
  // This is the counter set owned by FloorResult. It is not a copy.
  FloorCalls& calls_;
};

struct EntityPlace {
  std::uint32_t recordNumber = 0;
};

// What is worked out before the clock starts: the books, the entity codes and each log
// table's controlling order (UPPER(CALL), then record number).
struct Prepared {
  TableShape ent;
  std::unordered_map<std::string, EntityPlace> entities;  // CODENT bytes -> first record
  struct Log {
    std::filesystem::path dbf;
    std::filesystem::path cdx;
    std::uint32_t directoryRoot = 0;  // bytes 0-3 of the index
    TableShape shape;
    std::vector<std::uint32_t> order;
  };
  std::vector<Log> logs;
};

// Upper-cases only ASCII a-z, so "k9zzz" sorts as "K9ZZZ". Equal keys are ordered by record
// number, which keeps them in file order. Deleted records are included too, because the walk makes
// the deletion test itself.
std::vector<std::uint32_t> CallOrder(const std::vector<std::uint8_t>& file, const TableShape& shape) {
  const FieldPlace& call = shape.Field("CALL");
  struct Entry {
    std::string key;
    std::uint32_t recordNumber;
  };
  std::vector<Entry> entries;
  entries.reserve(shape.recordCount);
  for (std::uint32_t n = 1; n <= shape.recordCount; ++n) {
    const auto record = std::span(file).subspan(static_cast<std::size_t>(shape.RecordOffset(n)), shape.recordLength);
    std::string key = FieldText(record, call);
    for (char& c : key) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    entries.push_back({std::move(key), n});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.key != b.key ? a.key < b.key : a.recordNumber < b.recordNumber;
  });
  std::vector<std::uint32_t> order;
  order.reserve(entries.size());
  for (const Entry& e : entries) order.push_back(e.recordNumber);
  return order;
}

Prepared Prepare(platform::FileSystem& files, const std::filesystem::path& datos) {
  Prepared prepared;
  const std::vector<std::uint8_t> entFile = WholeFile(files, datos / "ent.dbf");
  prepared.ent = ReadTableShape(entFile);
  const FieldPlace& code = prepared.ent.Field("CODENT");
  for (std::uint32_t n = 1; n <= prepared.ent.recordCount; ++n) {
    const auto record = std::span(entFile).subspan(static_cast<std::size_t>(prepared.ent.RecordOffset(n)),
                                                   prepared.ent.recordLength);
    // Deleted entity records are skipped. With try_emplace, when two records share a code, the
    // first live record of that code is the one kept.
    if (record[0] == '*') continue;
    prepared.entities.try_emplace(FieldText(record, code), EntityPlace{n});
  }

  const std::vector<std::uint8_t> booksFile = WholeFile(files, datos / "Libros.dbf");
  const TableShape books = ReadTableShape(booksFile);
  const FieldPlace& name = books.Field("NOMBRE");
  for (std::uint32_t n = 1; n <= books.recordCount; ++n) {
    const auto record = std::span(booksFile).subspan(static_cast<std::size_t>(books.RecordOffset(n)), books.recordLength);
    // A deleted book record names no log table.
    if (record[0] == '*') continue;
    std::string book = FieldText(record, name);
    // Trailing blanks are trimmed, so "Casa" padded with blanks becomes LogCasa.dbf. An all-blank
    // name erases to empty and gives Log.dbf.
    book.erase(book.find_last_not_of(' ') + 1);
    Prepared::Log log;
    log.dbf = datos / ("Log" + book + ".dbf");
    log.cdx = datos / ("Log" + book + ".cdx");
    const std::vector<std::uint8_t> logFile = WholeFile(files, log.dbf);
    log.shape = ReadTableShape(logFile);
    log.order = CallOrder(logFile, log.shape);
    {
      const std::unique_ptr<File> index = Open(files, log.cdx);
      engine::format::CdxHeadingBytes heading{};
      if (index->Read(0, heading).bytes != heading.size()) throw std::runtime_error("cannot read " + PathOf(log.cdx));
      log.directoryRoot = engine::format::DecodeCdxHeading(heading).directoryRoot;
    }
    prepared.logs.push_back(std::move(log));
  }
  return prepared;
}

// The normalised form of a DXCC text the entity table does not give: the whole number at its
// front in three digits. The benchmark's unknown contacts carry three-digit values already.
void NormaliseInPlace(std::span<std::uint8_t> dxcc) {
  long value = 0;
  for (std::uint8_t byte : dxcc) {
    if (byte < '0' || byte > '9') break;
    value = value * 10 + (byte - '0');
  }
  for (std::size_t i = dxcc.size(); i-- > 0;) {
    dxcc[i] = static_cast<std::uint8_t>('0' + value % 10);
    value /= 10;
  }
}

}  // namespace

FloorResult RunFloor(platform::FileSystem& files, const std::filesystem::path& datos) {
  const Prepared prepared = Prepare(files, datos);
  FloorResult result;
  Requests os(result.calls);
  // The clock starts after Prepare, so the opens below fall inside the timed part.
  const Stopwatch clock;

  const std::unique_ptr<File> entTable = os.OpenShared(files, datos / "ent.dbf");
  const std::unique_ptr<File> entIndex = os.OpenShared(files, datos / "ent.cdx");
  const FieldPlace& entDxcc = prepared.ent.Field("DXCC");
  // One buffer holds every entity record read. Each read fills its full record length.
  std::vector<std::uint8_t> entRecord(prepared.ent.recordLength);

  for (const Prepared::Log& log : prepared.logs) {
    const std::unique_ptr<File> table = os.OpenShared(files, log.dbf);
    const std::unique_ptr<File> index = os.OpenShared(files, log.cdx);
    const TableShape& shape = log.shape;
    const FieldPlace& code = shape.Field("CODENT");
    const FieldPlace& dxcc = shape.Field("DXCC");
    std::vector<std::uint8_t> record(shape.recordLength);
    bool written = false;
    bool indexWritten = false;

    // The first move reads the first record under the index lock.
    os.LockIndexForReading(*index);
    // With an empty order no record is read, but the index lock is still taken and released, and
    // the walk loop below does not run.
    if (!log.order.empty()) os.ReadAll(*table, shape.RecordOffset(log.order[0]), record);
    os.UnlockIndex(*index);

    for (std::size_t at = 0; at < log.order.size(); ++at) {
      const std::uint32_t n = log.order[at];
      // The record here is the one read by the previous move, outside any lock. A deleted record
      // takes no record lock, but the move after it is still made.
      if (record[0] != '*') {
        const std::uint64_t lockByte = kDescendingBase - n;
        // The lock is tried only once, and a refusal ends the whole run with an exception.
        if (!os.Lock(*table, lockByte, LockKind::Exclusive, LockWait::Once)) {
          throw std::runtime_error("record lock refused");
        }
        // Reread under the record lock, so CODENT and DXCC come from the locked copy.
        os.ReadAll(*table, shape.RecordOffset(n), record);
        const std::string before = FieldText(record, dxcc);

        // This lock and release model the index seek. The lookup itself is made in the in-memory
        // map.
        os.LockIndexForReading(*entIndex);
        os.UnlockIndex(*entIndex);
        const auto entity = prepared.entities.find(FieldText(record, code));
        const auto field = std::span(record).subspan(dxcc.offset, dxcc.length);
        if (entity != prepared.entities.end()) {
          os.ReadAll(*entTable, prepared.ent.RecordOffset(entity->second.recordNumber), entRecord);
          std::fill(field.begin(), field.end(), std::uint8_t{' '});
          // The field is blank-filled first and the entity's DXCC is then copied in, truncated to
          // the shorter of the two widths. Example: a 3-byte entity value in a 5-byte log field
          // leaves two trailing blanks.
          std::memcpy(field.data(), entRecord.data() + entDxcc.offset, std::min(entDxcc.length, dxcc.length));
        } else {
          // An unknown entity code is normalised in place and counted in notFound.
          NormaliseInPlace(field);
          ++result.notFound;
        }

        // Only a change in DXCC takes the index write lock. When the bytes come out equal, the
        // record is written plainly.
        if (FieldText(record, dxcc) != before) {
          os.WriteRecordUnderIndexLock(*index, log.directoryRoot, *table, shape.RecordOffset(n), record);
          indexWritten = true;
        } else {
          os.WriteAll(*table, shape.RecordOffset(n), record);
        }
        written = true;
        // The record lock is released only after the write, so the record is never written
        // unlocked.
        os.Unlock(*table, lockByte);
        ++result.contacts;
      }

      // The move to the next record in the order, and its deletion test outside the lock.
      os.LockIndexForReading(*index);
      os.UnlockIndex(*index);
      // The last move still takes and releases the index lock, but it reads no record.
      if (at + 1 < log.order.size()) os.ReadAll(*table, shape.RecordOffset(log.order[at + 1]), record);
    }

    // The close commits the files written.
    if (written) os.Flush(*table);
    // The index is flushed only when a key change wrote its heading. A table with no live records
    // is not flushed at all.
    if (indexWritten) os.Flush(*index);
  }
  // The log files close inside the timed part, at the end of each log's iteration. The two ent
  // files close only on return, after the seconds are taken.
  result.seconds = clock.Seconds();
  return result;
}

}  // namespace quorvel::bench
