/*
 * Implements an in-memory double of the table engine: work areas numbered from 1 point at tables
 * kept in files by path, so areas opened on one path share their records. Most engine calls first
 * add a line to log built from MAIN's line, the innermost call level and the current area, and
 * then act. Field assignments wait in an area's pending map until a move, an unlock or
 * CloseAllWorkAreas hands them to WriteBack, which applies them and fills writes. Failures build
 * an ErrorRecord for the ErrorRaiser, and where a Retry answer is honoured the failed check runs
 * again.
 */
#include "tests/run/recording_tables.h"

#include <algorithm>
#include <cctype>

#include "errors/error_record.h"
#include "runtime/process_state.h"

namespace quorvel::run::testing {
namespace {

// Each char is cast to unsigned char before std::toupper, because passing a negative char value is
// undefined; aliases are compared through this without regard to case.
std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Names a setting for the log; any value outside the six listed enumerators gives "?".
const char* SettingName(engine::SettingId id) {
  switch (id) {
    case engine::SettingId::AutoOpenIndex: return "AutoOpenIndex";
    case engine::SettingId::AutoOrder: return "AutoOrder";
    case engine::SettingId::DeletedHidden: return "DeletedHidden";
    case engine::SettingId::Exclusive: return "Exclusive";
    case engine::SettingId::AutoSharing: return "AutoSharing";
    case engine::SettingId::SoftSeek: return "SoftSeek";
  }
  return "?";
}

}  // namespace

// Formats a value for the log and writes: integers without a fraction, other numbers through
// std::to_string(double), which gives six decimals (1.5 becomes "1.500000"), logicals as .T. or
// .F., and any other kind as "?".
std::string Show(const Value& value) {
  switch (value.kind()) {
    case ValueKind::Text: return value.text();
    case ValueKind::Number:
      return value.isInteger() ? std::to_string(value.integer()) : std::to_string(value.number());
    case ValueKind::Logical: return value.logical() ? ".T." : ".F.";
    case ValueKind::Nil: return "NIL";
    default: return "?";
  }
}

// Gives the line of the first level named MAIN in levels() order, or -1 when there is none, as
// before MAIN starts.
int RecordingTables::MainLine() const {
  for (const CallLevel& level : calls_.levels()) {
    if (level.name == "MAIN") return level.line;
  }
  return -1;
}

// Each entry reads "line level @area what", with "-" as the level when the call stack is empty;
// the area is the one current before the operation acts.
void RecordingTables::Log(const std::string& what) {
  const std::string level = calls_.empty() ? "-" : calls_.innermost().name;
  log.push_back(std::to_string(MainLine()) + " " + level + " @" + std::to_string(current_) + " " +
                what);
}

// Null when the current area number holds no table, as after SelectArea to an unused number or
// after a failed open.
RecordingTables::Area* RecordingTables::CurrentTable() {
  auto it = areas_.find(current_);
  return it == areas_.end() ? nullptr : &it->second;
}

// Logs the request and reports DBFCDX whatever name is given.
std::string RecordingTables::SetDefaultDriver(std::string_view name) {
  Log("SetDefaultDriver(" + std::string(name) + ")");
  return "DBFCDX";
}

// Logs the change and returns a Nil value.
Value RecordingTables::ChangeSetting(engine::SettingId setting, const Value& value) {
  Log(std::string("ChangeSetting(") + SettingName(setting) + "," + Show(value) + ")");
  return Value();
}

bool RecordingTables::OpenTable(bool newArea, std::string_view driver, std::string_view path,
                                std::string_view alias, bool shared, bool readOnly) {
  Log("OpenTable(" + std::string(newArea ? "new," : "same,") + std::string(driver) + "," +
      std::string(path) + "," + std::string(alias) + (shared ? ",shared" : ",exclusive") +
      (readOnly ? ",ro)" : ",rw)"));
  // The lowest area number without a table is chosen and made current before any check, so a
  // failed open leaves that area current and still free for the next open.
  int area = 1;
  while (areas_.count(area) != 0) ++area;
  current_ = area;
  const std::string file(path);
  ErrorRecord error;
  error.genCode = gencode::kOpen;
  error.subCode = 1001;
  error.fileName = file;
  error.osCode = 2;
  error.canRetry = true;
  error.canDefault = true;
  // Raises for as long as the path stays in openErrors: Default makes the open fail, and any other
  // answer that ThrowIfStop lets through raises again.
  while (openErrors.count(file) != 0) {
    const ErrorAnswer answer = errors_.RaiseDriver(error, "DBFCDX");
    ErrorRaiser::ThrowIfStop(answer);
    if (answer == ErrorAnswer::Default) return false;
  }
  // A path missing from files fails with no raise.
  if (files.count(file) == 0) return false;
  // The alias is stored in upper case so that lookups ignore case, and the position starts at the
  // first record.
  areas_[area] = Area{Upper(alias), file, 0, {}, {}, {}};
  return true;
}

// Scans areas in ascending number, so when two areas carry one alias the lower number wins.
std::optional<int> RecordingTables::FindAliasArea(std::string_view text) {
  const std::string wanted = Upper(text);
  for (const auto& [number, area] : areas_) {
    if (area.alias == wanted) return number;
  }
  return std::nullopt;
}

// Records "line:area" in selections rather than in log, and switches without checking that the
// area holds a table.
void RecordingTables::SelectArea(int number) {
  selections.push_back(std::to_string(MainLine()) + ":" + std::to_string(number));
  current_ = number;
}

void RecordingTables::SelectAreaByAliasText(std::string_view text) {
  Log("SelectAreaByAliasText(" + std::string(text) + ")");
  ErrorRecord error;
  error.genCode = gencode::kNoAlias;
  error.subCode = 1002;
  // operation keeps the text as given, not upper-cased.
  error.operation = std::string(text);
  error.canRetry = true;
  for (;;) {
    if (const std::optional<int> area = FindAliasArea(text)) {
      current_ = *area;
      return;
    }
    // A Retry answer searches again; any other answer ends the run through QuitUnwind.
    if (errors_.RaiseValue(error) != ErrorAnswer::Retry) throw QuitUnwind{};
  }
}

void RecordingTables::SelectAreaByAliasName(std::string_view upperCaseName) {
  // Adds its own log entry before the one SelectAreaByAliasText writes.
  Log("SelectAreaByAliasName(" + std::string(upperCaseName) + ")");
  SelectAreaByAliasText(upperCaseName);
}

bool RecordingTables::GoFirst() {
  Log("GoFirst()");
  Area* area = CurrentTable();
  if (area == nullptr) return false;
  // Pending field changes are written back before the move, as in each positioning call.
  WriteBack(*area);
  area->position = 0;
  return true;
}

bool RecordingTables::SkipForward() {
  Log("SkipForward()");
  Area* area = CurrentTable();
  if (area == nullptr) return false;
  WriteBack(*area);
  // Clamps at records.size(), the end position AtEnd reports, so a skip at the end stays there.
  area->position = std::min(area->position + 1, FileOf(*area).records.size());
  return true;
}

bool RecordingTables::AtEnd() {
  Log("AtEnd()");
  Area* area = CurrentTable();
  // No current table counts as at end; nothing is written back here.
  return area == nullptr || area->position >= FileOf(*area).records.size();
}

bool RecordingTables::SeekKey(const Value& value) {
  Log("SeekKey(" + Show(value) + ")");
  Area* area = CurrentTable();
  if (area == nullptr) return false;
  WriteBack(*area);
  FakeTable& table = FileOf(*area);
  // Without a controlling order the seek raises DBFCDX/1201 once; any answer ThrowIfStop lets
  // through leaves the area at the end and reports not found.
  if (!table.indexed) {
    ErrorRecord error;
    error.genCode = gencode::kNotIndexed;
    error.subCode = 1201;
    error.canDefault = true;
    ErrorRaiser::ThrowIfStop(errors_.RaiseDriver(error, "DBFCDX"));
    area->position = table.records.size();
    return false;
  }
  // Linear scan for the first record in storage order whose key starts with the sought text: "DL"
  // matches a key of "DL" or "DL1", and an empty text matches record 0; a miss leaves the area at
  // the end.
  for (std::size_t i = 0; i < table.records.size(); ++i) {
    const std::string& key = table.records[i].at(table.keyField).text();
    if (key.compare(0, value.text().size(), value.text()) == 0) {
      area->position = i;
      return true;
    }
  }
  area->position = table.records.size();
  return false;
}

bool RecordingTables::LockCurrentRecord() {
  Log("LockCurrentRecord()");
  Area* area = CurrentTable();
  if (area == nullptr) return false;
  // The area's earlier lock is dropped first, so a refused lock leaves none and a later
  // AssignField raises 1022.
  area->locked.reset();
  // Foreign locks are keyed by path and record index, so they hold against every area opened on
  // that path.
  if (foreignLocks.count({area->path, area->position}) != 0) return false;
  area->locked = area->position;
  return true;
}

void RecordingTables::ReleaseRecordLocks() {
  Log("ReleaseRecordLocks()");
  Area* area = CurrentTable();
  if (area == nullptr) return;
  // Pending changes are written back before the lock goes.
  WriteBack(*area);
  area->locked.reset();
}

// Copies pending values into the shared record of the area's file, adding one writes entry per
// field in field-name order, then clears the pending state; with nothing pending it does nothing.
void RecordingTables::WriteBack(Area& area) {
  if (!area.pendingRecord) return;
  FakeRecord& record = FileOf(area).records.at(*area.pendingRecord);
  for (const auto& [name, value] : area.pending) {
    record[name] = value;
    writes.push_back(area.alias + "#" + std::to_string(*area.pendingRecord) + " " + name + "=" +
                     Show(value));
  }
  area.pending.clear();
  area.pendingRecord.reset();
}

const FakeRecord* RecordingTables::CurrentRecord(Area& area) {
  const FakeTable& table = FileOf(area);
  // Null at the end position.
  return area.position < table.records.size() ? &table.records[area.position] : nullptr;
}

void RecordingTables::RequireField(Area& area, std::string_view name) {
  const std::string field(name);
  const FakeTable& table = FileOf(area);
  // Presence is judged on the first record only, so a table with no records never has the field.
  auto present = [&] {
    return !table.records.empty() && table.records.front().count(field) != 0;
  };
  if (present()) return;
  ErrorRecord error;
  error.genCode = gencode::kNoVariable;
  error.subCode = 1003;
  error.operation = field;
  error.canRetry = true;
  for (;;) {
    // Each Retry raises again while the field is still missing; any other answer ends the run
    // through QuitUnwind.
    if (errors_.RaiseValue(error) != ErrorAnswer::Retry) throw QuitUnwind{};
    if (present()) return;
  }
}

Value RecordingTables::ReadField(std::string_view name) {
  Log("ReadField(" + std::string(name) + ")");
  Area* area = CurrentTable();
  if (area == nullptr) return Value();
  RequireField(*area, name);
  const std::string field(name);
  // An unwritten change hides the stored value only on the record it was made on.
  if (area->pendingRecord == area->position && area->pending.count(field) != 0) {
    return area->pending.at(field);
  }
  const FakeRecord* record = CurrentRecord(*area);
  if (record == nullptr) {
    // At the end the result is blanks as wide as the field in the first record, which RequireField
    // ensures exists: a DXCC of width 3 reads as three blanks.
    return Value::Text(std::string(FileOf(*area).records.front().at(field).text().size(), ' '));
  }
  return record->at(field);
}

void RecordingTables::AssignField(std::string_view name, const Value& value) {
  Log("AssignField(" + std::string(name) + "," + Show(value) + ")");
  Area* area = CurrentTable();
  if (area == nullptr) return;
  RequireField(*area, name);
  // The area must hold its lock on exactly the current record; otherwise DBFCDX/1022 is raised and
  // the field keeps its value.
  if (area->locked != area->position) {
    ErrorRecord error;
    error.genCode = gencode::kLockRequired;
    error.subCode = 1022;
    ErrorRaiser::ThrowIfStop(errors_.RaiseDriver(error, "DBFCDX"));
    return;
  }
  const FakeRecord* record = CurrentRecord(*area);
  // At the end position nothing is assigned.
  if (record == nullptr) return;
  // A text is cut or blank-padded to the field's width.
  std::string text = value.text();
  // For example "7" into a width-3 field becomes "7  ", and "1000" becomes "100".
  text.resize(record->at(std::string(name)).text().size(), ' ');
  // The change waits in pending, so writes and the shared file show it only after the next move,
  // unlock or close.
  area->pendingRecord = area->position;
  area->pending[std::string(name)] = Value::Text(text);
}

void RecordingTables::CloseAllWorkAreas() {
  // Areas close in ascending number, each made current while its changes are written back;
  // afterwards no table is open and area 1 is current, and nothing is logged.
  for (auto& [number, area] : areas_) {
    current_ = number;
    WriteBack(area);
    closed.push_back(area.alias);
  }
  areas_.clear();
  current_ = 1;
}

}  // namespace quorvel::run::testing
