#pragma once
// The texts the default error handler shows and writes for one error record.

#include <string>
#include <string_view>

#include "errors/error_record.h"

namespace quorvel {

// "Error" (or "Warning" for SEVERITY 1 or less), blank, SUBSYSTEM "/" SUBCODE, two blanks,
// DESCRIPTION, then ": " and FILENAME, or else ": " and OPERATION, when not blank-only.
std::string ErrorMessage(const ErrorRecord& error);

// "(DOS Error n)" when OSCODE is not 0; empty otherwise.
std::string SystemPart(const ErrorRecord& error);

// True when the text holds nothing but blanks, tabs, carriage returns and line feeds.
bool IsBlankText(std::string_view text);

}  // namespace quorvel
