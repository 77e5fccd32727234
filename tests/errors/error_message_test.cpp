// The message text built from an error record, and the description table.

#include <gtest/gtest.h>

#include "errors/error_message.h"

namespace quorvel {
namespace {

struct MessageCase {
  int severity;
  const char* subsystem;
  int subCode;
  const char* description;
  const char* fileName;
  const char* operation;
  const char* message;
};

TEST(ErrorMessage, BuildsEachPartInOrder) {
  const MessageCase cases[] = {
      {2, "DBFCDX", 1001, "Open error", ".\\datos\\Libros.dbf", "DBUSEAREA",
       "Error DBFCDX/1001  Open error: .\\datos\\Libros.dbf"},
      {2, "BASE", 1003, "Variable does not exist", "", "CALL", "Error BASE/1003  Variable does not exist: CALL"},
      // A file name of blanks, tabs and line ends counts as empty; so does such an operation.
      {2, "BASE", 1002, "Alias does not exist", " \t\r\n", "log1", "Error BASE/1002  Alias does not exist: log1"},
      {2, "DBFCDX", 1201, "Workarea not indexed", "", " \t", "Error DBFCDX/1201  Workarea not indexed"},
      // The two blanks stay when the description is empty.
      {2, "DBCMD", 9, "", "", "", "Error DBCMD/9  "},
      {1, "BASE", 7, "Syntax error", "", "", "Warning BASE/7  Syntax error"},
      {0, "BASE", 0, "Unknown error", "", "", "Warning BASE/0  Unknown error"},
  };
  for (const auto& c : cases) {
    ErrorRecord e;
    e.severity = c.severity;
    e.subsystem = c.subsystem;
    e.subCode = c.subCode;
    e.description = c.description;
    e.fileName = c.fileName;
    e.operation = c.operation;
    EXPECT_EQ(ErrorMessage(e), c.message);
  }
}

TEST(ErrorMessage, SystemPartOnlyForANonZeroOsCode) {
  ErrorRecord e;
  EXPECT_EQ(SystemPart(e), "");
  e.osCode = 32;
  EXPECT_EQ(SystemPart(e), "(DOS Error 32)");
}

TEST(ErrorDescription, TableFromZeroToFifty) {
  EXPECT_EQ(ErrorDescription(0), "Unknown error");
  EXPECT_EQ(ErrorDescription(15), "Alias does not exist");
  EXPECT_EQ(ErrorDescription(38), "Lock required");
  EXPECT_EQ(ErrorDescription(50), "conditional");
  for (const int empty : {9, 10, 19, 26, 29, 42, 44, 51, -1}) EXPECT_EQ(ErrorDescription(empty), "") << empty;
}

}  // namespace
}  // namespace quorvel
