// The kit-wide settings every part of the kit reads, and the kit's start:
// the command line in two passes around the host files, the local decision
// and the port.
#pragma once

#include <cstdint>

#include "platform/dos.h"
#include "platform/pstring.h"
#include "platform/runtime.h"

inline constexpr char kKitName[] = "VOLSAR";
inline constexpr char kKitVersion[] = "2.67";

struct DoorSettingsRecord {
  std::uint8_t Node = 0;
  std::uint8_t FirstSwitchParam = 1;
  std::uint8_t StatusLabelColor = 0;
  std::uint8_t StatusValueColor = 4;
  std::uint8_t StatusBackColor = 15;
  std::uint8_t StatusPage = 0;
  bool StatusBarShown = false;
  bool UseMacroCodes = true;
  bool UsePipeCodes = true;
  bool UseColourCodes = true;
  PString<79> BbsHomeDir;
  PString<79> ConferenceMsgBaseDir;
  String255 StatusTitle;
  bool DropFileRead = false;
  bool HotKeysOff = false;
  bool ConfigRead = false;
  bool TimeLimitCheck = true;
  bool ExtraLinesMode = false;
  bool MonoDisplay = false;
  bool Ansi = false;
  bool LocalMode = true;
  bool CarrierCheck = true;
  bool Quiet = false;
  bool LastKeyRemote = false;
  bool TrapRunTimeErrors = true;
  std::uint16_t InactivityLimit = 180;
  std::uint16_t InactivityWarning = 120;
  bool InternalAnsi = false;
  std::uint16_t ReceiveBufferSize = 5000;
  std::uint16_t TransmitBufferSize = 5000;
  std::uint8_t IrqVectors[14] = {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x70,
                                 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77};
};

extern DoorSettingsRecord DoorSettings;

// The caller's minutes when the door started, as the sysop changed them,
// and the wall-clock start of the call, both taken when the drop file is
// read (MarkCallStart).
extern std::int16_t MinutesAllowed;
extern std::uint16_t StartHour;
extern std::uint16_t StartMinute;
extern std::int32_t StartDay;  // days since 1 January 1980
void MarkCallStart();

// The day and the time of one instant, whole across midnight.
struct ClockReading {
  std::int32_t day;  // days since 1 January 1980
  DosTime time;
};
ClockReading ReadClock();

// The settings and the call's start at their start values.
void DoorSettingsStartup();

// The parameter being examined.
extern String255 CurrentParam;

// What DoorInit found and the exit handler puts back.
extern ExitProcedure SavedExitProc;
extern std::uint8_t SavedTextAttr;
extern std::uint16_t SavedTextMode;

// Command-line error codes; each is also the exit code.
inline constexpr std::uint8_t kErrorBadArgument = 1;
inline constexpr std::uint8_t kErrorBadNode = 2;

void DoorInit();
void ParseCommandLine();
[[noreturn]] void ShowSwitchHelp();
void ReadNodeSwitch();
[[noreturn]] void CommandLineError(std::uint8_t code);
void UseInternalAnsi();

// Start-up of every subsystem, lowest layer first, as before the door's
// main program; also what puts every kit-wide variable at its start value.
// RunDoor runs it before the door's main.
void ProgramStartup();
// Whether ProgramStartup has run. Without it the serial drivers, the
// console and the kit's variables are not at their start, and a remote
// call sends its first character and no more; so DoorInit ends the door
// at once with this message and exit code 1.
extern bool KitStarted;
inline constexpr std::uint8_t kErrorNotStarted = 1;
inline constexpr char kNotStartedMessage[] =
    "VOLSAR 2.67: DoorInit before the kit's start-up. Start the door with "
    "RunDoor(argc, argv, DoorMain), or call ProgramStartup first.";
