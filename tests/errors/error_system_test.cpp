// The raisers, the launch and the default error handler, with a scripted console.

#include <gtest/gtest.h>

#include "errors/error_system.h"
#include "tests/errors/error_doubles.h"

namespace quorvel {
namespace {

using testing::FakeErrorConsole;
using testing::FakeSystem;
using testing::MemoryFileSystem;
using testing::ProcessEnded;

// Console answers are 1-based positions in the box's button list. 1 picks Quit, which is always
// first, and 2 picks Retry only when the record allows retrying; 0 stands for Esc, which shows the
// box again.
constexpr int kQuit = 1;
constexpr int kRetry = 2;
constexpr int kEsc = 0;

class ErrorSystemTest : public ::testing::Test {
 protected:
  // Every test starts with the scripted console attached and the default handler installed, so a
  // raise with no other handler goes to a box on the fake console.
  ErrorSystemTest() : errors(state, calls, files, system) {
    errors.SetConsole(&console);
    errors.InstallDefaultHandler();
  }

  // An open failure that allows retry and default, so its box offers Quit, Retry and Default; a
  // non-zero osCode adds the system part to the message.
  static ErrorRecord OpenError(const std::string& path, int osCode) {
    ErrorRecord e;
    e.genCode = gencode::kOpen;
    e.subCode = 1001;
    e.fileName = path;
    e.osCode = osCode;
    e.canRetry = true;
    e.canDefault = true;
    return e;
  }
  // An alias failure that allows only retry. The alias goes in the operation, which ends the
  // message after the colon.
  static ErrorRecord AliasError(const std::string& alias) {
    ErrorRecord e;
    e.genCode = gencode::kNoAlias;
    e.subCode = 1002;
    e.operation = alias;
    e.canRetry = true;
    return e;
  }

  ProcessState state;
  CallStack calls;
  MemoryFileSystem files;
  FakeSystem system;
  FakeErrorConsole console;
  ErrorSystem errors;
};

TEST_F(ErrorSystemTest, QuitAfterOpenErrorWritesMessageSystemPartAndLevels) {
  calls.Push("MAIN", 15, true);
  TraceScope open(calls, "DBUSEAREA");
  ErrorRecord e = OpenError(".\\datos\\Libros.dbf", 2);

  EXPECT_EQ(errors.RaiseDriver(e, "DBFCDX"), ErrorAnswer::Stop);

  ASSERT_EQ(console.boxes.size(), 1u);
  EXPECT_EQ(console.boxes[0].message, "Error DBFCDX/1001  Open error: .\\datos\\Libros.dbf;(DOS Error 2)");
  EXPECT_EQ(console.boxes[0].buttons, (std::vector<std::string>{"Quit", "Retry", "Default"}));
  EXPECT_EQ(console.errorOutput,
            "\r\nError DBFCDX/1001  Open error: .\\datos\\Libros.dbf (DOS Error 2)"
            "\r\nCalled from DBUSEAREA(0)  \r\nCalled from MAIN(15)  ");
  EXPECT_EQ(state.exitStatus(), 1);
  EXPECT_TRUE(state.quitRequested());
  EXPECT_EQ(calls.depth(), 2u);  // the handler's own level is gone again
  // The count of nested handler calls is back to zero once the handler has returned.
  EXPECT_EQ(errors.handlerCalls(), 0);
}

TEST_F(ErrorSystemTest, QuitAfterAliasErrorWritesMainAloneAndNoSystemPart) {
  calls.Push("MAIN", 17, true);
  ErrorRecord e = AliasError("LIBROS");

  // RaiseValue fills in the BASE subsystem itself, whereas RaiseDriver takes it as an argument;
  // with osCode left at zero no system part is added.
  EXPECT_EQ(errors.RaiseValue(e), ErrorAnswer::Stop);

  ASSERT_EQ(console.boxes.size(), 1u);
  EXPECT_EQ(console.boxes[0].message, "Error BASE/1002  Alias does not exist: LIBROS");
  EXPECT_EQ(console.boxes[0].buttons, (std::vector<std::string>{"Quit", "Retry"}));
  EXPECT_EQ(console.errorOutput, "\r\nError BASE/1002  Alias does not exist: LIBROS\r\nCalled from MAIN(17)  ");
  EXPECT_EQ(state.exitStatus(), 1);
}

// Each launch adds one to the record's tries, so the same record launched three times sees 1, 2,
// 3. Retry hands control back to the caller, which must raise again, and the third box repeats the
// first message unchanged.
TEST_F(ErrorSystemTest, RetryCountsTriesOnEachLaunchOfTheSameRecord) {
  calls.Push("MAIN", 23, true);
  console.answers = {kRetry, kRetry, kQuit};
  ErrorRecord e = AliasError("log2");
  std::vector<int> triesSeen;
  ErrorAnswer answer;
  do {
    answer = errors.RaiseValue(e);
    triesSeen.push_back(e.tries);
  } while (answer == ErrorAnswer::Retry);

  EXPECT_EQ(answer, ErrorAnswer::Stop);
  EXPECT_EQ(triesSeen, (std::vector<int>{1, 2, 3}));
  ASSERT_EQ(console.boxes.size(), 3u);
  EXPECT_EQ(console.boxes[2].message, console.boxes[0].message);
}

// Esc is handled inside the launch: the box comes back with the same text and tries stays at 1.
// The third answer, 3, is the third button, Default; choosing it writes no error output and
// requests no quit.
TEST_F(ErrorSystemTest, EscShowsTheSameBoxAgainWithoutCountingATry) {
  console.answers = {kEsc, kEsc, 3};
  ErrorRecord e = OpenError(".\\datos\\ent.dbf", 3);

  EXPECT_EQ(errors.RaiseDriver(e, "DBFCDX"), ErrorAnswer::Default);

  ASSERT_EQ(console.boxes.size(), 3u);
  for (const auto& box : console.boxes) EXPECT_EQ(box.message, console.boxes[0].message);
  EXPECT_EQ(e.tries, 1);
  EXPECT_EQ(console.errorOutput, "");
  EXPECT_FALSE(state.quitRequested());
}

// Without fileName, operation or osCode the message stops after the description. Answer 2 is the
// second button, Default, because without canRetry there is no Retry button. The raise also stores
// severity 2 and the given subsystem in the record.
TEST_F(ErrorSystemTest, DriverErrorWithoutOsCodeOrFileShowsOneLineAndDefaults) {
  calls.Push("MAIN", 28, true);
  TraceScope seek(calls, "DBSEEK");
  ErrorRecord e;
  e.genCode = gencode::kNotIndexed;
  e.subCode = 1201;
  e.canDefault = true;
  console.answers = {2};

  EXPECT_EQ(errors.RaiseDriver(e, "DBFCDX"), ErrorAnswer::Default);
  ASSERT_EQ(console.boxes.size(), 1u);
  EXPECT_EQ(console.boxes[0].message, "Error DBFCDX/1201  Workarea not indexed");
  EXPECT_EQ(console.boxes[0].buttons, (std::vector<std::string>{"Quit", "Default"}));
  EXPECT_EQ(e.severity, 2);
  EXPECT_EQ(e.subsystem, "DBFCDX");
}

// The semicolon in the file name is kept as is. The box text therefore carries it next to the
// separator semicolon, while the error output has only the one from the name.
TEST_F(ErrorSystemTest, SemicolonInFileNameSplitsTheBoxButNotTheQuitOutput) {
  calls.Push("MAIN", 19, true);
  TraceScope open(calls, "DBUSEAREA");
  ErrorRecord e = OpenError(".\\datos\\LogA;B.dbf", 2);

  errors.RaiseDriver(e, "DBFCDX");

  ASSERT_EQ(console.boxes.size(), 1u);
  EXPECT_EQ(console.boxes[0].message, "Error DBFCDX/1001  Open error: .\\datos\\LogA;B.dbf;(DOS Error 2)");
  EXPECT_EQ(console.errorOutput,
            "\r\nError DBFCDX/1001  Open error: .\\datos\\LogA;B.dbf (DOS Error 2)"
            "\r\nCalled from DBUSEAREA(0)  \r\nCalled from MAIN(19)  ");
}

// The handler's tests that settle an error without a box.
struct QuietCase {
  const char* name;
  int genCode;
  int osCode;
  bool canRetry, canSubstitute, canDefault;
  bool substitute;    // launched for a substitute
  ErrorAnswer answer;  // plain launch
};

void PrintTo(const QuietCase& c, std::ostream* os) { *os << c.name; }

class QuietCaseTest : public ErrorSystemTest, public ::testing::WithParamInterface<QuietCase> {};

// Any of these records reaching the box fails the test, since boxes must stay empty. A substitute
// launch checks the returned value instead of an answer.
TEST_P(QuietCaseTest, SettlesWithoutABox) {
  const QuietCase& c = GetParam();
  ErrorRecord e;
  e.genCode = c.genCode;
  e.osCode = c.osCode;
  e.canRetry = c.canRetry;
  e.canSubstitute = c.canSubstitute;
  e.canDefault = c.canDefault;
  if (c.substitute) {
    const Value v = errors.RaiseValueSubstitute(e);
    EXPECT_EQ(v, Value::Integer(0));
  } else {
    EXPECT_EQ(errors.RaiseDriver(e, "DBFCDX"), c.answer);
  }
  EXPECT_TRUE(console.boxes.empty());
  EXPECT_EQ(console.errorOutput, "");
  EXPECT_EQ(state.exitStatus(), 0);
}

// As the fields show, the substitute launch for genCode 5 gives Integer 0, genCode 41 gives Retry,
// and the other two take Default. None of them shows a box, writes output or changes the exit
// status.
INSTANTIATE_TEST_SUITE_P(
    DefaultHandler, QuietCaseTest,
    ::testing::Values(QuietCase{"ZeroDivisorSubstitutesZero", 5, 0, false, true, false, true, ErrorAnswer::Stop},
                      QuietCase{"LockFailureRetries", 41, 0, true, false, false, false, ErrorAnswer::Retry},
                      QuietCase{"SharingViolationOpenDefaults", 21, 32, true, false, true, false,
                                ErrorAnswer::Default},
                      QuietCase{"AppendLockDefaults", 40, 0, false, false, true, false, ErrorAnswer::Default}),
    [](const auto& param) { return std::string(param.param.name); });

// Same osCode 32 as a quiet case, but without canDefault the record is not settled quietly and the
// box appears. Only the first scripted answer is used, since Retry returns to the caller.
TEST_F(ErrorSystemTest, SharingViolationWithoutDefaultStillShowsTheBox) {
  ErrorRecord e = OpenError(".\\datos\\ent.dbf", 32);
  e.canDefault = false;
  console.answers = {kRetry, kQuit};
  EXPECT_EQ(errors.RaiseDriver(e, "DBFCDX"), ErrorAnswer::Retry);
  ASSERT_EQ(console.boxes.size(), 1u);
  EXPECT_EQ(console.boxes[0].buttons, (std::vector<std::string>{"Quit", "Retry"}));
}

// While a quit is pending, every raise returns Stop at once and the substitute launch gives nil.
// The installed handler is never entered and tries is not counted; reinstalling the default
// handler does not bring a box back either.
TEST_F(ErrorSystemTest, PendingQuitRequestSuppressesEveryBox) {
  state.RequestQuit();
  int handlerCalls = 0;
  errors.InstallHandler([&](ErrorRecord&) {
    ++handlerCalls;
    return Value::Logical(true);
  });
  ErrorRecord alias = AliasError("ENT");
  ErrorRecord open = OpenError(".\\datos\\Log1.dbf", 2);
  ErrorRecord argument;
  argument.genCode = gencode::kArgument;
  argument.canSubstitute = true;

  EXPECT_EQ(errors.RaiseValue(alias), ErrorAnswer::Stop);
  EXPECT_EQ(errors.RaiseDriver(open, "DBFCDX"), ErrorAnswer::Stop);
  EXPECT_TRUE(errors.RaiseValueSubstitute(argument).isNil());
  EXPECT_EQ(handlerCalls, 0);
  EXPECT_EQ(alias.tries, 0);

  errors.InstallDefaultHandler();
  EXPECT_EQ(errors.RaiseValue(alias), ErrorAnswer::Stop);
  EXPECT_TRUE(console.boxes.empty());
}

// Cancel writes its own format: the innermost level follows "Cancelled at:", each level has a
// blank before its parenthesis, and only MAIN carries the source suffix. It requests a quit with
// status 0 and forbids exit procedures.
TEST_F(ErrorSystemTest, CancelDuringFinalWaitWritesLevelsInnermostFirst) {
  calls.Push("MAIN", 40, true);
  TraceScope wait(calls, "INKEY");

  errors.Cancel();

  EXPECT_EQ(console.errorOutput, "\r\nCancelled at: INKEY (0)\r\nMAIN (40) in Source\\Quorvel\r\n");
  EXPECT_EQ(state.exitStatus(), 0);
  EXPECT_TRUE(state.quitRequested());
  EXPECT_FALSE(state.exitProceduresAllowed());
}

// Cancelling while the box waits shows the handler's own level, ERRORSYS, as innermost. The raise
// then returns Stop without the quit output, and the handler's level is popped again.
TEST_F(ErrorSystemTest, CancelWhileTheBoxWaitsGivesTheStepUpWithoutQuitOutput) {
  calls.Push("MAIN", 28, true);
  console.whileWaiting = [&] { errors.Cancel(); };
  ErrorRecord e = AliasError("ENT");

  EXPECT_EQ(errors.RaiseValue(e), ErrorAnswer::Stop);

  EXPECT_EQ(console.errorOutput, "\r\nCancelled at: ERRORSYS (0)\r\nMAIN (28) in Source\\Quorvel\r\n");
  EXPECT_EQ(state.exitStatus(), 0);
  EXPECT_TRUE(state.quitRequested());
  EXPECT_EQ(calls.depth(), 1u);
}

// The handler raises again from inside itself, so each entry nests one deeper. Eight entries go
// through, and the ninth nested call ends the process with 9003 and status 1, which the fake
// system reports by throwing ProcessEnded. Unrecoverable output separates call levels with a bare
// line feed, unlike quit output.
TEST_F(ErrorSystemTest, NinthNestedHandlerCallIsUnrecoverable9003) {
  calls.Push("MAIN", 28, true);
  int entered = 0;
  errors.InstallHandler([&](ErrorRecord&) {
    ++entered;
    ErrorRecord inner = AliasError("ENT");
    errors.RaiseValue(inner);
    return Value::Logical(true);
  });
  ErrorRecord e = AliasError("ENT");

  try {
    errors.RaiseValue(e);
    FAIL() << "the process did not end";
  } catch (const ProcessEnded& end) {
    EXPECT_EQ(end.status, 1);
  }
  EXPECT_EQ(entered, 8);
  EXPECT_EQ(console.errorOutput,
            "\r\nUnrecoverable error 9003: Too many recursive error handler calls\r\n"
            "Called from MAIN(28) in Source\\Quorvel\n");
  EXPECT_TRUE(console.released);
}

// Handler answers that the record does not allow end the process with 9001.
struct RefusedAnswer {
  const char* name;
  bool canRetry, canSubstitute, canDefault;
  bool substituteLaunch;
  Value answer;
};

void PrintTo(const RefusedAnswer& c, std::ostream* os) { *os << c.name; }

class RefusedAnswerTest : public ErrorSystemTest, public ::testing::WithParamInterface<RefusedAnswer> {};

// Any answer the record's flags rule out ends the process with 9001. No call levels are pushed
// here, so the output is that single line.
TEST_P(RefusedAnswerTest, EndsWithRecoveryFailure) {
  const RefusedAnswer& c = GetParam();
  errors.InstallHandler([&](ErrorRecord&) { return c.answer; });
  ErrorRecord e;
  e.canRetry = c.canRetry;
  e.canSubstitute = c.canSubstitute;
  e.canDefault = c.canDefault;
  EXPECT_THROW(c.substituteLaunch ? (void)errors.RaiseValueSubstitute(e) : (void)errors.RaiseValue(e),
               ProcessEnded);
  EXPECT_EQ(console.errorOutput, "\r\nUnrecoverable error 9001: Error recovery failure\r\n");
}

// Going by the case names, a logical true asks for a retry and false for the default. Nil, a
// number on a plain launch, a logical when substitution is allowed, and a substitute without
// canSubstitute are all refused as well.
INSTANTIATE_TEST_SUITE_P(
    Launch, RefusedAnswerTest,
    ::testing::Values(RefusedAnswer{"RetryWithoutCanRetry", false, false, true, false, Value::Logical(true)},
                      RefusedAnswer{"DefaultWithoutCanDefault", true, false, false, false, Value::Logical(false)},
                      RefusedAnswer{"NoAnswer", true, false, true, false, Value()},
                      RefusedAnswer{"NumberForPlainLaunch", true, false, true, false, Value::Integer(1)},
                      RefusedAnswer{"LogicalWithCanSubstitute", true, true, true, false, Value::Logical(true)},
                      RefusedAnswer{"SubstituteWithoutCanSubstitute", false, false, false, true,
                                    Value::Integer(0)}),
    [](const auto& param) { return std::string(param.param.name); });

// An existing report is appended to, not replaced. The new report has a header with the program
// path and the termination time from the fake system, then the unrecoverable lines with
// carriage-return line feeds, and closes with a row of 72 dashes.
TEST_F(ErrorSystemTest, UnrecoverableAppendsTheFaultReportAndWritesTheErrorOutput) {
  files.files["quorvel-fault.log"] = "earlier\r\n";
  calls.Push("MAIN", 28, true);
  TraceScope seek(calls, "DBSEEK");

  EXPECT_THROW(errors.Unrecoverable(9201, "Index corrupted"), ProcessEnded);

  EXPECT_EQ(console.errorOutput,
            "\r\nUnrecoverable error 9201: Index corrupted\r\n"
            "Called from DBSEEK(0)\nCalled from MAIN(28) in Source\\Quorvel\n");
  EXPECT_EQ(files.files["quorvel-fault.log"],
            "earlier\r\n"
            "Application Internal Error - C:\\Quorvel\\quorvel.exe\r\n"
            "Terminated at: 2024.03.05 07:08:09\r\n"
            "Unrecoverable error 9201: Index corrupted\r\n"
            "Called from DBSEEK(0)\r\n"
            "Called from MAIN(28) in Source\\Quorvel\r\n" +
                std::string(72, '-') + "\r\n");
  EXPECT_TRUE(console.released);
}

// The second unrecoverable error arrives while the first writes its second piece. It passes the
// rest of the first error's lines to the console's EndAtOnce instead of writing its own, so each
// line appears once and no report is written.
TEST_F(ErrorSystemTest, FaultWhileTheUnrecoverableEndWritesItsLinesEndsAtOnceWithTheRestOfThem) {
  calls.Push("MAIN", 28, true);
  TraceScope seek(calls, "DBSEEK");
  // Memory gone while the first level goes out.
  int pieces = 0;
  console.beforeErrorOutput = [&] {
    if (++pieces == 2) errors.Unrecoverable(9006, "Out of memory");
  };

  EXPECT_THROW(errors.Unrecoverable(9201, "Index corrupted"), ProcessEnded);

  // The first error's lines, each once; the second error writes none of its own.
  EXPECT_EQ(console.errorOutput,
            "\r\nUnrecoverable error 9201: Index corrupted\r\n"
            "Called from DBSEEK(0)\nCalled from MAIN(28) in Source\\Quorvel\n");
  EXPECT_TRUE(console.endedAtOnce);
  EXPECT_EQ(files.files.count("quorvel-fault.log"), 0u) << "a report written at once";
}

// A refused append of the report does not stop the end: the status is still 1, the output is
// written and the console is released.
TEST_F(ErrorSystemTest, UnrecoverableGoesOnWhenTheReportCannotBeOpened) {
  files.refuseAppend = true;
  try {
    errors.Unrecoverable(1011, "Write in index page failed");
    FAIL() << "the process did not end";
  } catch (const ProcessEnded& end) {
    EXPECT_EQ(end.status, 1);
  }
  EXPECT_EQ(console.errorOutput, "\r\nUnrecoverable error 1011: Write in index page failed\r\n");
  EXPECT_TRUE(console.released);
}

}  // namespace
}  // namespace quorvel
