#include <cstdio>

#include "comm/fossil_driver.h"
#include "comm/port_table.h"
#include "comm/uart_driver.h"
#include "console/ansi_emulator.h"
#include "console/shared_text.h"
#include "kit/interact/door_input.h"
#include "kit/interact/status_bar.h"
#include "kit/output/door_output.h"
#include "kit/output/macro_codes.h"
#include "kit/startup/door_settings.h"
#include "kit/startup/exit_handler.h"
#include "kit/startup/host_files.h"
#include "kit/startup/port_open.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/pc_text.h"
#include "shell/run_program.h"

String255 CurrentParam;
bool KitStarted = false;
ExitProcedure SavedExitProc = nullptr;
std::uint8_t SavedTextAttr = 0x07;
std::uint16_t SavedTextMode = kModeCo80;

namespace {

// The help screen, line by line; the last line is built below.
constexpr const char* kSwitchHelp[] = {
    "",
    " Valid command line switches for all doors written with VOLSAR Version 2.67",
    "",
    " -A  Force no ANSI color switch",
    " -C  Force no carrier checking switch",
    " -D  Force no direct screen writes switch",
    " -L  Force local mode switch",
    " -I  Force internal ansi emulation switch",
    " -N  Node number switch",
    " -T  Time limit override switch",
    " -Q  Local quiet mode switch",
    " -?  This help screen switch",
    "",
};

constexpr char kHelpRuleName[] = "[ VOLSAR 2.67  1996-1999 ]";
constexpr int kHelpRuleWidth = 76;

constexpr const char* kCommandLineMessages[] = {
    "",
    "Unknown or incorrect argument on command line.",
    "Invalid or missing value in -N:x. \"x\" should be 0..9",
};

bool IsSwitch(const String255& p) { return p.Length() >= 2 && (p[0] == '/' || p[0] == '-'); }

char SwitchLetter(const String255& p) {
  const char c = static_cast<char>(p[1]);
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The six colour texts of a configuration that could not be read: each
// colour's foreground sequence and "m".
struct ConfigColour {
  const RecordField& field;
  std::uint8_t colour;
};
const ConfigColour kDefaultConfigColours[] = {
    {config_field::ColorText1, 7},      {config_field::ColorText2, 9},
    {config_field::ColorText3, 15},     {config_field::ColorText4, 1},
    {config_field::SysopChatColor, 14}, {config_field::CallerChatColor, 11},
};

void SetDefaultConfigColours() {
  for (const ConfigColour& d : kDefaultConfigColours)
    SetRecordString(BbsConfig, d.field, ForegroundSequence(d.colour) + "m");
}

template <typename Act>
void EachSwitch(Act act) {
  for (int i = DoorSettings.FirstSwitchParam; i <= ParamCount(); ++i) {
    CurrentParam = ParamStr(i);
    if (!IsSwitch(CurrentParam)) CommandLineError(kErrorBadArgument);
    act(SwitchLetter(CurrentParam));
  }
}

}  // namespace

void ShowSwitchHelp() {
  for (const char* line : kSwitchHelp) StdOutWriteLn(line);
  // One blank, then a rule with the kit's name and years in the middle.
  const int name = static_cast<int>(sizeof kHelpRuleName - 1);
  const int left = (kHelpRuleWidth - name) / 2;
  String255 rule(" ");
  for (int i = 0; i < left; ++i) rule += kBoxHorizontal;
  rule += kHelpRuleName;
  for (int i = left + name; i < kHelpRuleWidth; ++i) rule += kBoxHorizontal;
  StdOutWriteLn(rule.Str().c_str());
  Halt(0);
}

void ReadNodeSwitch() {
  if (CurrentParam.Length() > 3) CommandLineError(kErrorBadNode);
  if (CurrentParam.Length() == 2) CommandLineError(kErrorBadNode);
  const std::uint8_t c = CurrentParam[2];
  DoorSettings.Node = (c >= '0' && c <= '9') ? static_cast<std::uint8_t>(c - '0') : 0;
}

void CommandLineError(std::uint8_t code) {
  StdOutWriteLn("");
  StdOutWriteLn("VOLSAR 2.67: Abnormal termination.");
  char head[16];
  std::snprintf(head, sizeof head, "ERROR #%u ", code);
  StdOutWrite(head);
  RangeCheck(code >= 1 && code < sizeof kCommandLineMessages / sizeof kCommandLineMessages[0]);
  StdOutWriteLn(kCommandLineMessages[code]);
  StdOutWriteLn("");
  StdOutWriteLn("Use /? or -? for help with command line switches...");
  StdOutWriteLn("");
  Halt(code);
}

void UseInternalAnsi() {
  // Local output always goes through the kit's own emulator; the switch
  // only records that it was asked for.
  DoorSettings.InternalAnsi = true;
}

void ParseCommandLine() {
  EachSwitch([](char letter) {
    switch (letter) {
      case '?': ShowSwitchHelp();
      case 'D': SetDirectVideo(false); break;  // the console's DirectScreenWrites
      case 'N': ReadNodeSwitch(); break;
      case 'Q': DoorSettings.Quiet = true; break;
      default: break;
    }
  });
  SetHomeDir();
  ReadDropFile();
  ReadBbsConfig();
  EachSwitch([](char letter) {
    switch (letter) {
      case 'A': DoorSettings.Ansi = false; break;
      case 'C': DoorSettings.CarrierCheck = false; break;
      case 'L': DoorSettings.LocalMode = true; break;
      case 'T': DoorSettings.TimeLimitCheck = false; break;
      case 'I': UseInternalAnsi(); break;
      default: break;
    }
  });
}

void DoorInit() {
  if (!KitStarted) {
    StdOutWriteLn(kNotStartedMessage);
    Halt(kErrorNotStarted);
  }
  SavedExitProc = GetExitProc();
  SetExitProc(DoorExitHandler);
  SavedTextAttr = TextAttr();
  SavedTextMode = LastMode();
  if ((SavedTextMode & 0xFF) == kModeMono) DoorSettings.MonoDisplay = true;
  ParseCommandLine();
  if (DoorSettings.MonoDisplay) {
    DoorSettings.StatusLabelColor = 0;
    DoorSettings.StatusValueColor = 0;
    DoorSettings.StatusBackColor = 15;
  }
  if (!DoorSettings.DropFileRead || !DoorSettings.ConfigRead) {
    DoorSettings.LocalMode = true;
    DoorSettings.CarrierCheck = false;
    SayRecordsNotRead();
  }
  if (DoorSettings.LocalMode)
    DoorSettings.CarrierCheck = false;
  else
    DoorOpenPort();
  if (!DoorSettings.ConfigRead) SetDefaultConfigColours();
}

void ProgramStartup() {
  // Lowest layer first: the serial layer (its table, the FOSSIL driver,
  // then the UART driver, which installs itself last so that it is the
  // active one), program execution, the console and its text routines,
  // then the kit.
  PortLayerStartup();
  FossilDriverStartup();
  UartDriverStartup();
  ProgramExecutionStartup();
  ConsoleStartup();
  SharedTextStartup();
  DoorSettingsStartup();
  CurrentParam.Clear();
  SavedExitProc = nullptr;
  HostFilesStartup();
  PortOpenStartup();
  MacroCodesStartup();
  StatusBarStartup();
  DoorInputStartup();
  KitStarted = true;
}
