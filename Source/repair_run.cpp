/*
 * Runs MAIN as a fixed sequence of statements, each opened by Statement, which shows its line and
 * spends its steps before the work. The first pass opens one log table per book record under the
 * aliases log1, log2 and so on, counting them in logCount_. The second pass selects each log by
 * number and visits every contact. For each contact it seeks the contact's CODENT in the entity
 * table and either copies the entity's DXCC or normalises the contact's own DXCC and prints its
 * CALL. Book and entity accesses go through AliasedOperations, so the log area stays current
 * around them.
 */
#include "Source/repair_run.h"

#include <cstdint>
#include <string>

#include "Source/aliased_operation.h"
#include "Source/value_operations.h"

namespace quorvel::run {
namespace {

using engine::SettingId;

// The same driver name is made the default and is passed to every table open.
constexpr const char* kDriver = "DBFCDX";
constexpr const char* kBooksPath = ".\\datos\\Libros.dbf";
constexpr const char* kEntitiesPath = ".\\datos\\ent.dbf";
constexpr const char* kLogPathStart = ".\\datos\\Log";
constexpr const char* kLogAliasStart = "log";

// The fixed alias names, as they are looked up and as errors show them.
constexpr const char* kBooks = "LIBROS";
constexpr const char* kEntities = "ENT";

// Steps each statement spends at its start. Together: lines 6-17 cost 56; a book of the first
// pass (18-20) 36; the last end test of the first pass 8; the start of the second pass 8; a log
// table apart from its contacts (23-25, its last end test, its count step) 31; a contact whose
// entity is found (26-29, 34, 35) 38, one whose entity is not found (26-28, 31, 32, 34, 35) 49;
// lines 38-41 16.
constexpr unsigned kStepsSetCount = 2;        // 6
constexpr unsigned kStepsBanner = 6;          // 7
constexpr unsigned kStepsDriver = 5;          // 10, 11
constexpr unsigned kStepsSetting = 6;         // 12, 13, 14
constexpr unsigned kStepsOpen = 8;            // 15, 16
constexpr unsigned kStepsFirstBook = 4;       // 17
constexpr unsigned kStepsBooksEnd = 8;        // 18
constexpr unsigned kStepsOpenLog = 22;        // 19
constexpr unsigned kStepsNextBook = 6;        // 20
// The pass start is spent once. kStepsCountStep is spent after each log, on the same statement.
constexpr unsigned kStepsPassStart = 8;       // 22, first
constexpr unsigned kStepsSelectLog = 8;       // 23
constexpr unsigned kStepsLogAlias = 7;        // 24
constexpr unsigned kStepsFirstContact = 4;    // 25
constexpr unsigned kStepsContactsEnd = 6;     // 26
constexpr unsigned kStepsLock = 5;            // 27
constexpr unsigned kStepsSeek = 12;           // 28
constexpr unsigned kStepsCopyDxcc = 7;        // 29
constexpr unsigned kStepsNormalise = 10;      // 31
constexpr unsigned kStepsPrintCall = 8;       // 32
constexpr unsigned kStepsRelease = 4;         // 34
constexpr unsigned kStepsNextContact = 4;     // 35
constexpr unsigned kStepsCountStep = 6;       // 22, count step
constexpr unsigned kStepsEmptyLine = 4;       // 38
constexpr unsigned kStepsClosing = 4;         // 39
constexpr unsigned kStepsKeyWait = 6;         // 40
constexpr unsigned kStepsReturn = 2;          // 41

class RepairRun {
 public:
  // The value operations and the aliased operations share the context's error raiser and tables.
  explicit RepairRun(const RunContext& c)
      : c_(c), values_(c.errors, c.calls, c.state), aliased_(c.tables, c.errors) {}

 private:
  // A statement begins: MAIN shows its line, and its steps are spent (a pending quit request
  // ends the run here).
  void Statement(int line, unsigned steps) {
    // The line is set before the steps are spent, so a stop inside Spend is already reported at
    // this statement.
    c_.calls.SetLine(line);
    c_.steps.Spend(steps);
  }

  template <class Operation>
  auto Traced(const char* traceName, Operation&& operation) {
    TraceScope trace(c_.calls, traceName);
    // The trace level lasts exactly as long as the operation. Returning through auto lets void
    // operations pass through unchanged.
    return operation();
  }

  template <class Operation>
  auto ThroughLog(Operation&& operation) {
    // The log alias serves both as the lookup name and as the operation shown in BASE/1002.
    return aliased_.Through(logAlias_, logAlias_, std::forward<Operation>(operation));
  }

  Value LogAliasOf(std::int64_t number) {
    // For number 3, STR writes nine blanks and "3", ALLTRIM leaves "3", and the join gives "log3".
    return values_.Join(kLogAliasStart, values_.CounterText(number).text());
  }

  void Print(const Value& value) {
    Traced("QOUT", [&] { c_.console.PrintConsoleLine(value); });
  }

  void SetDriver(const char* traceName) {
    Traced(traceName, [&] { c_.tables.SetDefaultDriver(kDriver); });
  }

  void Set(SettingId setting, const Value& value) {
    Traced("SET", [&] { c_.tables.ChangeSetting(setting, value); });
  }

  void Open(const std::string& path, const std::string& alias) {
    Traced("DBUSEAREA", [&] { c_.tables.OpenTable(true, kDriver, path, alias, true, false); });
  }

 public:

  void Run() {
    Statement(6, kStepsSetCount);
    logCount_ = 0;
    Statement(7, kStepsBanner);
    Print(Value::Text(kBanner));

    Statement(10, kStepsDriver);
    SetDriver("RDDSETDEFAULT");
    Statement(11, kStepsDriver);
    SetDriver("DBSETDRIVER");
    Statement(12, kStepsSetting);
    Set(SettingId::AutoOpenIndex, Value::Text("ON"));
    Statement(13, kStepsSetting);
    Set(SettingId::AutoOrder, Value::Integer(1));
    Statement(14, kStepsSetting);
    Set(SettingId::DeletedHidden, Value::Logical(true));
    Statement(15, kStepsOpen);
    Open(kBooksPath, "LiBros");
    Statement(16, kStepsOpen);
    Open(kEntitiesPath, "Ent");

    // FirstPass must finish first, because SecondPass reads the logCount_ it leaves.
    FirstPass();
    SecondPass();

    Statement(38, kStepsEmptyLine);
    Print(Value::Text(""));
    Statement(39, kStepsClosing);
    Print(Value::Text(kClosingMessage));
    Statement(40, kStepsKeyWait);
    {
      // The block ends the INKEY trace level before the final statement begins.
      TraceScope trace(c_.calls, "INKEY");
      c_.console.WaitForKey(c_.settings.eventMask);
    }
    Statement(41, kStepsReturn);
  }

 private:
  // Lines 17-20: one log table opened per visible log-book record.
  void FirstPass() {
    Statement(17, kStepsFirstBook);
    // Each book access selects LIBROS only for its own duration, so whatever area was current
    // before stays current afterwards.
    aliased_.Through(kBooks, kBooks, [&] { Traced("DBGOTOP", [&] { c_.tables.GoFirst(); }); });
    for (;;) {
      Statement(18, kStepsBooksEnd);
      const bool atEnd = aliased_.Through(
          kBooks, kBooks, [&] { return Traced("EOF", [&] { return c_.tables.AtEnd(); }); });
      if (atEnd) break;
      Statement(19, kStepsOpenLog);
      OpenLogOfBook();
      Statement(20, kStepsNextBook);
      aliased_.Through(kBooks, kBooks,
                       [&] { Traced("DBSKIP", [&] { c_.tables.SkipForward(); }); });
    }
  }

  // Line 19.
  void OpenLogOfBook() {
    const Value name =
        aliased_.Through(kBooks, kBooks, [&] { return c_.tables.ReadField("NOMBRE"); });
    const Value trimmed = values_.TrimTrailingBlanks(name);
    const Value path = values_.Join(kLogPathStart, trimmed.text());
    // The count is raised before the alias is built, so the first book opens as "log1". A name
    // "EA" padded with blanks gives the path ".\datos\LogEA".
    ++logCount_;
    const Value alias = LogAliasOf(logCount_);
    Open(path.text(), alias.text());
  }

  // Lines 22-35: every visible contact of every log table.
  void SecondPass() {
    Statement(22, kStepsPassStart);
    // When no book was visible, logCount_ is 0, so no log is visited and no count step is spent.
    logNumber_ = 1;
    while (logNumber_ <= logCount_) {
      RepairLog();
      Statement(22, kStepsCountStep);
      ++logNumber_;
    }
  }

  void RepairLog() {
    Statement(23, kStepsSelectLog);
    {
      const Value alias = LogAliasOf(logNumber_);
      Traced("DBSELECTAREA", [&] { c_.tables.SelectAreaByAliasText(alias.text()); });
    }
    Statement(24, kStepsLogAlias);
    // The alias is stored for the contact operations and built again here, so STR and ALLTRIM are
    // traced once more.
    logAlias_ = LogAliasOf(logNumber_).text();
    Statement(25, kStepsFirstContact);
    Traced("DBGOTOP", [&] { c_.tables.GoFirst(); });
    for (;;) {
      Statement(26, kStepsContactsEnd);
      if (Traced("EOF", [&] { return c_.tables.AtEnd(); })) break;
      RepairContact();
      Statement(35, kStepsNextContact);
      Traced("DBSKIP", [&] { c_.tables.SkipForward(); });
    }
  }

  // Lines 27-34 for the current contact.
  void RepairContact() {
    Statement(27, kStepsLock);
    // The quiet form locks the current area without an alias error when logAlias_ names no open
    // table.
    aliased_.ThroughQuietly(logAlias_, [&] {
      Traced("RLOCK", [&] { c_.tables.LockCurrentRecord(); });
    });

    Statement(28, kStepsSeek);
    // The nested ThroughLog selects the log, reads CODENT, and restores ENT, so DBSEEK runs on the
    // entity table with the contact's key.
    const bool found = aliased_.Through(kEntities, kEntities, [&] {
      const Value key = ThroughLog([&] { return c_.tables.ReadField("CODENT"); });
      return Traced("DBSEEK", [&] { return c_.tables.SeekKey(key); });
    });

    if (found) {
      Statement(29, kStepsCopyDxcc);
      const Value dxcc =
          aliased_.Through(kEntities, kEntities, [&] { return c_.tables.ReadField("DXCC"); });
      ThroughLog([&] { c_.tables.AssignField("DXCC", dxcc); });
    } else {
      Statement(31, kStepsNormalise);
      const Value own = ThroughLog([&] { return c_.tables.ReadField("DXCC"); });
      // A field "12 " reads as the whole number 12 and is written back as "012".
      const Value normalised = values_.NormaliseDxcc(own);
      ThroughLog([&] { c_.tables.AssignField("DXCC", normalised); });
      Statement(32, kStepsPrintCall);
      const Value call = ThroughLog([&] { return c_.tables.ReadField("CALL"); });
      // Only contacts whose entity is not found are printed.
      Print(call);
    }

    Statement(34, kStepsRelease);
    aliased_.ThroughQuietly(logAlias_, [&] {
      Traced("DBUNLOCK", [&] { c_.tables.ReleaseRecordLocks(); });
    });
  }

  const RunContext& c_;
  ValueOperations values_;
  AliasedOperations aliased_;
  // The run values.
  std::int64_t logCount_ = 0;
  std::int64_t logNumber_ = 0;
  std::string logAlias_;
};

// MAIN's own call level, for the run's duration.
class MainLevel {
 public:
  // The destructor pops MAIN's level even when Run leaves by QuitUnwind.
  explicit MainLevel(CallStack& calls) : calls_(calls) { calls_.Push("MAIN", 0, true); }
  ~MainLevel() { calls_.Pop(); }
  MainLevel(const MainLevel&) = delete;
  MainLevel& operator=(const MainLevel&) = delete;

 private:
  CallStack& calls_;
};

}  // namespace

void Main(const RunContext& context) {
  MainLevel level(context.calls);
  RepairRun(context).Run();
}

}  // namespace quorvel::run
