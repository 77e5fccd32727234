#pragma once
// One run-time error, with the fields under the names the system gives them.

#include <string>
#include <vector>

#include "values/value.h"

namespace quorvel {

struct ErrorRecord {
  int severity = 0;          // SEVERITY
  int genCode = 0;           // GENCODE
  std::string subsystem;     // SUBSYSTEM
  int subCode = 0;           // SUBCODE
  std::string description;   // DESCRIPTION
  std::string operation;     // OPERATION
  std::string fileName;      // FILENAME
  int osCode = 0;            // OSCODE
  bool canRetry = false;     // CANRETRY
  bool canSubstitute = false;  // CANSUBSTITUTE
  bool canDefault = false;   // CANDEFAULT
  int tries = 0;             // TRIES
  std::vector<Value> args;   // ARGS
  Value cargo;               // CARGO
};

// General codes the system raises with.
namespace gencode {
inline constexpr int kArgument = 1;
inline constexpr int kStringOverflow = 3;
inline constexpr int kZeroDivisor = 5;
inline constexpr int kNoVariable = 14;
inline constexpr int kNoAlias = 15;
inline constexpr int kAliasIllegal = 17;
inline constexpr int kAliasInUse = 18;
inline constexpr int kOpen = 21;
inline constexpr int kRead = 23;
inline constexpr int kWrite = 24;
inline constexpr int kCorruption = 32;
inline constexpr int kDataType = 33;
inline constexpr int kDataWidth = 34;
inline constexpr int kNotInUse = 35;
inline constexpr int kNotIndexed = 36;
inline constexpr int kLockRequired = 38;
inline constexpr int kReadOnly = 39;
inline constexpr int kAppendLock = 40;
inline constexpr int kLockFailure = 41;
}  // namespace gencode

// The description of a general code from 0 to 50 (empty for the codes that have none).
const std::string& ErrorDescription(int genCode);

}  // namespace quorvel
