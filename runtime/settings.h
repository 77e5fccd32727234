#pragma once
// The platform settings with their defaults. Every run starts from these; the repair run
// changes three of them (deleted records hidden, automatic opening of production indexes,
// automatic order). Nothing is read from outside the program.

#include <string>

namespace quorvel {

enum class EventMask : unsigned {
  KeyboardKeys = 0x80,
  MouseMove = 0x01,
  MouseLeftPress = 0x02,
  MouseLeftRelease = 0x04,
  MouseRightPress = 0x08,
  MouseRightRelease = 0x10,
  MouseMiddle = 0x20,
  MouseWheel = 0x40,
  All = 0xFF,
};

struct Settings {
  bool exactComparison = false;
  bool softSeek = false;
  bool deletedHidden = false;
  bool exclusiveOpen = true;
  bool autoOpenIndex = true;
  long autoOrder = 0;
  long autoSharing = 0;
  bool defaultExtensions = true;
  std::string defaultDirectory;
  std::string searchPath;
  long lockScheme = 0;
  bool hardCommit = true;
  bool cancelKeys = true;
  bool consoleOutput = true;
  bool alternateOutput = false;
  std::string alternateFile;
  bool extraOutput = false;
  std::string extraFile;
  bool printerOutput = false;
  std::string printerFile = "LPT1";
  long printerMargin = 0;
  long typeaheadSize = 50;
  unsigned eventMask = static_cast<unsigned>(EventMask::KeyboardKeys);
  bool debugKey = false;
  std::string colour = "W/N,N/W,N/N,N/N,N/W";
  long decimals = 2;
  bool fixedDecimals = false;
  std::string dateFormat = "mm/dd/yy";
  std::string timeFormat = "hh:mm:ss.fff";
  std::string language = "EN";
  std::string codePage = "EN";  // code page 437
  std::string systemCodePage;   // none
  std::string tableCodePage;    // none
  long memoBlockSize = 64;
  std::string memoExtension;
  bool fileNameCaseUnchanged = true;
  bool directoryNameCaseUnchanged = true;
  std::string directorySeparator = "\\";
  bool trimFileNames = false;
};

}  // namespace quorvel
