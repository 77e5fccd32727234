/*
 * Builds the default handler's message and system-part texts from one error record; a blank-only
 * test decides what follows the description.
 */
#include "errors/error_message.h"

namespace quorvel {

bool IsBlankText(std::string_view text) {
  for (const char c : text) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return true;
}

std::string ErrorMessage(const ErrorRecord& error) {
  std::string message = error.severity > 1 ? "Error" : "Warning";
  message += ' ';
  message += error.subsystem;
  message += '/';
  message += std::to_string(error.subCode);
  message += "  ";
  message += error.description;
  // The file name wins over the operation: a blank file name and the operation "open" give ":
  // open", and both blank add nothing.
  if (!IsBlankText(error.fileName)) {
    message += ": ";
    message += error.fileName;
  } else if (!IsBlankText(error.operation)) {
    message += ": ";
    message += error.operation;
  }
  return message;
}

std::string SystemPart(const ErrorRecord& error) {
  if (error.osCode == 0) return {};
  return "(DOS Error " + std::to_string(error.osCode) + ")";
}

}  // namespace quorvel
