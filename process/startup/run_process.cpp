#include "process/startup/run_process.h"

#include <new>
#include <optional>

#include "Source/repair_run.h"
#include "console/console.h"
#include "console/console_events.h"
#include "engine/table_engine.h"
#include "errors/error_system.h"
#include "errors/memory_exhaustion.h"
#include "runtime/call_stack.h"
#include "runtime/process_state.h"
#include "runtime/settings.h"
#include "process/startup/process_sequence.h"
#include "runtime/step_counter.h"

namespace quorvel::startup {
namespace {

// The console's calls into the error handling.
class ConsoleToErrors : public console::ConsoleEvents {
 public:
  explicit ConsoleToErrors(ErrorSystem& errors) : errors_(errors) {}
  void Cancel() override { errors_.Cancel(); }
  [[noreturn]] void Unrecoverable(int code, std::string_view text) override {
    errors_.ErrorSystem::Unrecoverable(code, text);
  }

 private:
  ErrorSystem& errors_;
};

// The console as the repair run uses it.
class RunConsoleOf : public run::RunConsole {
 public:
  explicit RunConsoleOf(console::Console& console) : console_(console) {}
  void PrintConsoleLine(const Value& value) override { console_.PrintConsoleLine(value); }
  void WaitForKey(unsigned eventMask) override { console_.WaitForKey(eventMask); }

 private:
  console::Console& console_;
};

// Everything the process holds, in the order it prepares it.
class Process : public ProcessParts {
 public:
  explicit Process(ProcessEnvironment& environment)
      : environment_(environment),
        errors_(state_, calls_, environment.files, environment.system),
        memory_(errors_),
        events_(errors_),
        console_(environment.consoleDevice, settings_, state_, events_),
        runConsole_(console_) {
    steps_.SetKeyboardCheck(&console_);
  }

  int Run() {
    try {
      return RunStartUpAndClosing(*this, state_, calls_, steps_, environment_.arguments);
    } catch (const std::bad_alloc&) {
      // Thrown without the new handler: a block that no allocation could have.
      memory_.EndForBlock();
    }
  }

  // The console takes the error output from the start: when it cannot be prepared, the
  // unrecoverable error's text goes through it to the standard error handle unchanged.
  void PrepareConsole() override {
    errors_.SetConsole(&console_);
    console_.PrepareConsole();
  }
  void InstallDefaultHandler() override { errors_.InstallDefaultHandler(); }
  // The engine comes with its drivers, "DBFCDX" among them.
  void RegisterDrivers() override {
    tables_.emplace(settings_, state_, calls_, errors_, environment_.files, environment_.system);
  }
  void RunMain(const std::vector<std::string>& /*arguments: MAIN declares none*/) override {
    run::Main(run::RunContext{*tables_, runConsole_, errors_, calls_, steps_, state_, settings_});
  }
  void CloseAllWorkAreas() override {
    if (tables_) tables_->CloseAllWorkAreas();
  }
  void RemoveHandler() override { errors_.RemoveHandler(); }
  void ReleaseConsole() override {
    console_.ReleaseConsole();
    errors_.SetConsole(nullptr);
  }

 private:
  ProcessEnvironment& environment_;
  ProcessState state_;
  Settings settings_;
  CallStack calls_;
  StepCounter steps_{state_};
  ErrorSystem errors_;
  MemoryExhaustion memory_;
  ConsoleToErrors events_;
  console::Console console_;
  RunConsoleOf runConsole_;
  std::optional<engine::TableEngine> tables_;
};

}  // namespace

int RunProcess(ProcessEnvironment& environment) { return Process(environment).Run(); }

}  // namespace quorvel::startup
