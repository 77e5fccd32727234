#include "Source/aliased_operation.h"

namespace quorvel::run {

int AliasedOperations::AreaOf(std::string_view alias, std::string_view shownAs) {
  std::optional<int> area = tables_.FindAliasArea(alias);
  if (area) return *area;
  // One record for every retry, so that TRIES counts the launches.
  ErrorRecord error;
  error.genCode = gencode::kNoAlias;
  error.subCode = 1002;
  error.operation = std::string(shownAs);
  error.canRetry = true;
  for (;;) {
    if (errors_.RaiseValue(error) != ErrorAnswer::Retry) throw QuitUnwind{};
    area = tables_.FindAliasArea(alias);
    if (area) return *area;
  }
}

}  // namespace quorvel::run
