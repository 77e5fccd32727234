#pragma once
// The repair run MAIN: opens the log-book, entity and log tables and makes every contact's
// DXCC agree with the entity table.

#include "Source/run_console.h"
#include "engine/table_operations.h"
#include "errors/error_raiser.h"
#include "runtime/call_stack.h"
#include "runtime/process_state.h"
#include "runtime/settings.h"
#include "runtime/step_counter.h"

namespace quorvel::run {

// What MAIN runs on; every part outlives the run.
struct RunContext {
  engine::TableOperations& tables;
  RunConsole& console;
  ErrorRaiser& errors;
  CallStack& calls;
  StepCounter& steps;
  const ProcessState& state;
  const Settings& settings;
};

// The banner MAIN prints first.
inline constexpr const char* kBanner = "Quorvel - reparacion del DXCC de los contactos";
inline constexpr const char* kClosingMessage = "Proceso concluido. <Pulse una tecla para salir>";

// Runs MAIN once. It returns after the final key press; a quit request (Quit in an error box,
// a cancel) ends it with QuitUnwind, for the process to close the tables.
void Main(const RunContext& context);

}  // namespace quorvel::run
