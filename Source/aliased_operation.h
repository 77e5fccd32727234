#pragma once
// An operation on a table named by an alias: remember the current work area by number, select
// the named one, run, and select the remembered area again, also when the operation gives up.

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "engine/table_operations.h"
#include "errors/error_raiser.h"
#include "errors/error_record.h"

namespace quorvel::run {

class AliasedOperations {
 public:
  AliasedOperations(engine::TableOperations& tables, ErrorRaiser& errors)
      : tables_(tables), errors_(errors) {}

  // Through a fixed alias name or an alias text: a name that names no open table raises
  // BASE/1002 "Alias does not exist" with `shownAs` as operation, which only Retry leaves.
  template <class Operation>
  auto Through(std::string_view alias, std::string_view shownAs, Operation&& operation) {
    const int remembered = tables_.CurrentArea();
    tables_.SelectArea(AreaOf(alias, shownAs));
    return RunAndRestore(remembered, std::forward<Operation>(operation));
  }

  // Through an alias text without an alias error: when the text names no open table the
  // operation runs on the current work area.
  template <class Operation>
  auto ThroughQuietly(std::string_view alias, Operation&& operation) {
    const int remembered = tables_.CurrentArea();
    if (const std::optional<int> area = tables_.FindAliasArea(alias)) tables_.SelectArea(*area);
    return RunAndRestore(remembered, std::forward<Operation>(operation));
  }

 private:
  int AreaOf(std::string_view alias, std::string_view shownAs);

  template <class Operation>
  auto RunAndRestore(int remembered, Operation&& operation) {
    try {
      if constexpr (std::is_void_v<decltype(operation())>) {
        operation();
        tables_.SelectArea(remembered);
      } else {
        auto result = operation();
        tables_.SelectArea(remembered);
        return result;
      }
    } catch (...) {
      tables_.SelectArea(remembered);
      throw;
    }
  }

  engine::TableOperations& tables_;
  ErrorRaiser& errors_;
};

}  // namespace quorvel::run
