#pragma once
// The console device on Windows: a thin layer over the console functions, with the
// console's records and rectangles mapped field by field to the device's own types.

#include <atomic>

#include "platform/console_device.h"

namespace quorvel::platform {

class WindowsConsole final : public ConsoleDevice {
 public:
  WindowsConsole() = default;
  ~WindowsConsole() override;
  WindowsConsole(const WindowsConsole&) = delete;
  WindowsConsole& operator=(const WindowsConsole&) = delete;

  bool AllocateConsole() override;
  bool StandardInputValid() override;
  void SetControlHandler(std::atomic<bool>* breakFlag) override;
  bool OpenOutput() override;
  bool OpenInput() override;
  void CloseOutput() override;

  bool GetScreenBufferInfo(ScreenBufferInfo& info) override;
  bool SetWindow(const Rect& window) override;
  bool SetScreenBufferSize(Coord size) override;
  bool ReadCells(const Rect& region, std::vector<Cell>& cells) override;
  bool WriteCells(const Rect& region, std::span<const Cell> cells) override;
  bool SetCursorInfo(bool visible, int size) override;
  bool SetCursorPosition(Coord position) override;
  bool ScrollUp(int rows, std::uint16_t attributes) override;

  bool GetInputMode(std::uint32_t& mode) override;
  bool GetOutputMode(std::uint32_t& mode) override;
  bool SetInputMode(std::uint32_t mode) override;
  bool CountInputRecords(std::uint32_t& count) override;
  bool ReadInputRecords(std::span<InputRecord> out, std::uint32_t& read) override;

  HandleKind StandardOutputKind() override;
  HandleKind StandardErrorKind() override;
  bool WriteStandardError(std::span<const std::uint8_t> bytes) override;

  void Beep(int frequency, int milliseconds) override;
  void Sleep(int milliseconds) override;
  void EndAtOnce(std::string_view text, bool onScreen) override;

 private:
  // HANDLEs of "CONOUT$" and "CONIN$"; null when not open.
  void* output_ = nullptr;
  void* input_ = nullptr;
  bool handlerInstalled_ = false;
};

}  // namespace quorvel::platform
