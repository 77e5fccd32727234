#pragma once
// quorvel-other of a build, started beside a session in its directory: natively, or under
// Wine in the sessions' prefix (its locks and share modes have to meet the Windows program's
// inside the same Wine server).

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/sessions/session_driver.h"
#include "tests/support/child_process.h"

namespace quorvel::testing {

class OtherProgramProcess {
 public:
  OtherProgramProcess(Build build, const std::filesystem::path& directory, const std::vector<std::string>& arguments);

  // The first line it printed: "ready" once its actions are done, or "failed: ...".
  std::optional<std::string> FirstLine(std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Tells it to let go and waits for it to end; its exit status.
  int LetGo();

 private:
  ChildProcess child_;
};

// True when the table engine of this tree opens production indexes (the index side is joined
// to the tables): the sessions that seek in ent or check indexes need it.
bool EngineOpensProductionIndexes();

}  // namespace quorvel::testing
