#include "kit/startup/exit_handler.h"

#include "comm/modem.h"
#include "comm/port_services.h"
#include "comm/shared_routines.h"
#include "comm/timers.h"
#include "console/ansi_emulator.h"
#include "console/shared_text.h"
#include "kit/interact/door_input.h"
#include "kit/output/door_output.h"
#include "kit/startup/door_settings.h"
#include "kit/startup/host_files.h"
#include "kit/startup/port_open.h"
#include "platform/console.h"
#include "platform/pc_text.h"
#include "platform/runtime.h"

namespace {

struct ErrorCategoryRange {
  std::uint8_t low, high;
  const char* name;
};
constexpr ErrorCategoryRange kErrorCategories[] = {
    {1, 99, "DOS ERROR"},
    {100, 149, "I/O ERROR"},
    {150, 199, "CRITICAL ERROR"},
    {200, 249, "FATAL ERROR"},
};
constexpr char kUnknownCategory[] = "UNKNOWN ERROR";

struct ErrorTextEntry {
  std::uint8_t number;
  const char* text;
};
constexpr ErrorTextEntry kErrorTexts[] = {
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {6, "Bad file handle"},
    {12, "Bad file access code"},
    {15, "Bad drive number"},
    {16, "Can't remove current dir"},
    {17, "Can't rename across drives"},
    {100, "Disk read error, read past eof on Typed File"},
    {101, "Disk write error"},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Bad numeric format"},
    {150, "Disk is write-protected"},
    {151, "Unknown diskette unit"},
    {152, "Drive not ready"},
    {153, "Unknown command"},
    {154, "CRC error in data"},
    {155, "Bad drive request structure length"},
    {156, "Disk seek error"},
    {157, "Unknown diskette type"},
    {158, "Sector not found"},
    {159, "Printer out of paper"},
    {160, "Device write fault"},
    {161, "Device read fault"},
    {162, "Hardware failure"},
    {200, "Division by zero"},
    {201, "Range check"},
    {202, "Stack overflow"},
    {203, "Heap overflow (Not enough memory to run)"},
    {204, "Bad pointer operation"},
    {205, "Floating point overflow"},
    {206, "Floating point underflow"},
    {207, "Bad floating point operation"},
};
constexpr char kUnknownText[] = "Unkown.";  // as the kit has always spelt it

constexpr char kLineA[] = "  * VOLSAR has trapped a runtime error.";
constexpr char kLineB[] = "  This is NOT a VOLSAR error, VOLSAR is just reporting the error so";
constexpr char kLineC[] = "  you may inform the author of the error or take precautions not to";
constexpr char kLineD[] = "  let an error in a door ruine your bbs.";

// What is still on its way to a caller who is there gets about half a
// second to leave before the port closes.
constexpr std::uint16_t kExitDrainTicks = 10;

String255 Rule(int before, const char* middle, int after) {
  String255 s("  ");
  for (int i = 0; i < before; ++i) s += kBoxHorizontal;
  s += middle;
  for (int i = 0; i < after; ++i) s += kBoxHorizontal;
  return s;
}

// Writes a record back when it was read: no sharing at all, the minutes
// left counted whether or not the file opens.
template <std::size_t Size>
void HandBack(bool wasRead, const String255& name, std::array<std::uint8_t, Size>& block,
              bool isCallerRecord) {
  if (!wasRead) return;
  SetShareMode(false, false);
  if (isCallerRecord && DoorSettings.TimeLimitCheck)
    SetRecordNumber(block, caller_field::MinutesLeft, DoorMinutesLeft());
  WriteBackRecord(name, block.data(), block.size());
}

void ReportRunTimeError() {
  if (DoorSettings.Ansi) {
    const bool saved = DoorSettings.UsePipeCodes;
    DoorSettings.UsePipeCodes = true;
    DoorWrite("|07|40");
    DoorSettings.UsePipeCodes = saved;
  }
  DoorClearScreen();
  for (int i = 0; i < 3; ++i) DoorNewLine();
  DoorWriteLn(kLineA);
  DoorNewLine();
  DoorWriteLn(kLineB);
  DoorWriteLn(kLineC);
  DoorWriteLn(kLineD);
  DoorNewLine();
  DoorWriteLn(Rule(7, "[ ERROR INFORMATION ]", 37));
  WriteErrorLine(static_cast<std::uint8_t>(ExitCode()));
  DoorWriteLn(Rule(65, "", 0));
  DoorNewLine();
  SetExitCode(0);
  ClearErrorAddr();
  DoorNewLine();
}

// The caller stays connected for the BBS: what was sent gets its time,
// what was typed and not read is dropped, and the close leaves DTR up.
// Output held back by the caller's side (CTS down) leaves the chip idle
// with the buffer full, so the buffer is asked as well as the chip.
void HandBackPort() {
  if (PortCarrier(PortHandle) && DoorOutputPending()) PortDrainOutput(PortHandle, kExitDrainTicks);
  PortFlushIn(PortHandle);
  DoorClosePort();
  ModemClose(DoorModem);
  DoorModem = nullptr;
}

}  // namespace

void DoorClosePort() {
  PortTable.PortClose(PortHandle);
  DoorSettings.CarrierCheck = false;
}

String255 ErrorCategory(std::uint8_t n) {
  for (const ErrorCategoryRange& c : kErrorCategories)
    if (n >= c.low && n <= c.high) return c.name;
  return kUnknownCategory;
}

String255 ErrorText(std::uint8_t n) {
  for (const ErrorTextEntry& e : kErrorTexts)
    if (e.number == n) return e.text;
  return kUnknownText;
}

void WriteErrorLine(std::uint8_t n) {
  const PString<16> category = ErrorCategory(n);
  const String255 text = ErrorText(n);
  const std::uint32_t address = ErrorAddr();
  DoorWriteLn(String255("  ") + category + ": " + text + " at " +
              WordToHex(static_cast<std::uint16_t>(address >> 16)) + ":" +
              WordToHex(static_cast<std::uint16_t>(address)));
}

void DoorExitHandler() {
  SetExitProc(SavedExitProc);
  HandBack(DoorSettings.DropFileRead, DropFileName(), CallerRecord, true);
  HandBack(DoorSettings.ConfigRead, BbsConfigName(), BbsConfig, false);
  if (DoorSettings.TrapRunTimeErrors && ErrorAddrSet()) ReportRunTimeError();
  if (!DoorSettings.LocalMode && PortHandle != nullptr) HandBackPort();
  ShareMode = kShareModeDefault;
  if (LastMode() != SavedTextMode) TextMode(SavedTextMode);
  SetTextAttr(SavedTextAttr);
  StdOutWrite("");
  RestoreCursorShape();
}
