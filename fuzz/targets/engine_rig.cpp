#include "fuzz/targets/engine_rig.h"

#include <array>

namespace quorvel::fuzz {

EngineRig::EngineRig() : engine(settings, process, calls, raiser, files, system) {
  settings.deletedHidden = true;
}

EngineRig::~EngineRig() {
  if (endedUnrecoverably_) return;  // the process would be gone: nothing is closed
  try {
    engine.CloseAllWorkAreas();
  } catch (const QuitUnwind&) {
    // A close that raised an error with "Quit" only: the files are closed all the same.
  } catch (const UnrecoverableFault& fault) {
    ExpectIndexFault(fault);
  }
}

bool EngineRig::Open(const std::string& path) {
  TraceScope trace(calls, "DBUSEAREA");
  return engine.OpenTable(true, "DBFCDX", path, "T", true, false);
}

void EngineRig::RunUntilEnd(const std::function<void()>& steps, Unrecoverable allowed) {
  try {
    steps();
  } catch (const QuitUnwind&) {
    // An error whose only choice is "Quit": the run ends here and the tables are closed.
  } catch (const UnrecoverableFault& fault) {
    endedUnrecoverably_ = true;
    if (allowed == Unrecoverable::Never) {
      Finding("unrecoverable error " + std::to_string(fault.code) + " from a table without an index: " + fault.text);
    }
    ExpectIndexFault(fault);
  }
}

std::span<const std::uint8_t> ValidMemoHeader() {
  static const std::array<std::uint8_t, 512> header = [] {
    std::array<std::uint8_t, 512> h{};
    h[3] = 8;   // next free block (big-endian)
    h[7] = 64;  // block size (big-endian, bytes 6-7)
    return h;
  }();
  return header;
}

}  // namespace quorvel::fuzz
