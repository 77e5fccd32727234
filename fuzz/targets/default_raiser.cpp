/*
 * Gives the fuzz raiser's answers, counting each raised error, and the checks that end a run.
 * Finding flushes its message and aborts; ExpectIndexFault lets only the three index fault codes
 * pass.
 */
#include "fuzz/targets/default_raiser.h"

#include <cstdio>
#include <cstdlib>

#include "engine/cdx/index_faults.h"

namespace quorvel::fuzz {

ErrorAnswer DefaultRaiser::Answer(const ErrorRecord& error) {
  ++raised_;
  // An error that cannot default is answered Stop.
  return error.canDefault ? ErrorAnswer::Default : ErrorAnswer::Stop;
}

Value DefaultRaiser::RaiseValueSubstitute(ErrorRecord&) {
  ++raised_;
  return Value();
}

void DefaultRaiser::Unrecoverable(int code, std::string_view text) {
  throw UnrecoverableFault{code, std::string(text)};
}

void Finding(const std::string& what) {
  std::fprintf(stderr, "fuzz finding: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

void ExpectIndexFault(const UnrecoverableFault& fault) {
  using namespace engine::cdx;
  // Any code other than these three aborts the run as a finding.
  if (fault.code == kFaultIndexDamaged || fault.code == kFaultPageRead || fault.code == kFaultMarksRead) return;
  Finding("unrecoverable error " + std::to_string(fault.code) + " for damaged index input: " + fault.text);
}

}  // namespace quorvel::fuzz
