#pragma once
// One end-to-end case as data: the tables and faults that make the situation, the keys that
// answer the boxes, and everything the run must leave behind: the boxes in order, the error
// output byte for byte, the exit status, the console, and the DXCC of every record of the
// named tables afterwards.

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/repair_process.h"

namespace quorvel::e2e {

struct RunCase {
  std::string name;
  std::function<void(RepairProcess&)> arrange;
  std::vector<char> keys;
  std::vector<ShownBox> boxes;
  std::string errorOutput;
  int status = 0;
  std::vector<std::string> console;
  // Table file in datos -> DXCC of every record afterwards.
  std::map<std::string, std::vector<std::string>> dxcc;
  bool endsAtOnce = false;
};

inline std::ostream& operator<<(std::ostream& out, const RunCase& c) { return out << c.name; }

// Runs the case and checks all of it.
void CheckRun(const RunCase& c);

// The error output of "Quit": a line end and the message (with " (DOS Error n)" when given),
// then a line end and "Called from LEVEL(LINE)  " per level, innermost first.
std::string QuitOutput(const std::string& message, const std::vector<std::string>& levels);

// The box of an error: its message line, and "(DOS Error n)" under it when osError is not 0.
ShownBox ErrorBox(const std::string& message, int osError, std::vector<std::string> buttons);
std::string WithSystemPart(const std::string& message, int osError);

// Test names from the case names.
struct CaseName {
  std::string operator()(const ::testing::TestParamInfo<RunCase>& info) const { return info.param.name; }
};

// The scene most cases start from: books Uno and Dos, the entity table with its index, and
// both logs holding ThreeContacts().
void StandardScene(RepairProcess& p);

}  // namespace quorvel::e2e
