#include "volsar/run_door.h"

#include "kit/interact/door_input.h"
#include "kit/startup/door_settings.h"
#include "kit/startup/host_files.h"
#include "platform/call_summary.h"
#include "platform/startup.h"

namespace {

// The platform calls a plain function, so the door's main waits here.
DoorMain gDoorMain = nullptr;

void StartedDoor() {
  ProgramStartup();
  gDoorMain();
}

// For the sysop's list of nodes: until the caller's record is read there
// is no caller, and no minutes to count.
CallSummary Summary() {
  CallSummary s;
  const String255 name = RecordString(CallerRecord, caller_field::UserName);
  s.caller = name.Str();
  if (!s.caller.empty()) s.minutesLeft = DoorMinutesLeft();
  return s;
}

}  // namespace

std::string DoorVersionLine(std::string_view doorVersion) {
  std::string kit = std::string(kKitName) + " " + kKitVersion;
  if (doorVersion.empty()) return kit;
  return std::string(doorVersion) + " on " + kit;
}

int RunDoor(int argc, char** argv, DoorMain doorMain, std::string_view doorVersion) {
  gDoorMain = doorMain;
  SetCallSummarySource(Summary);
  // What the platform's --version prints.
  const std::string versionLine = DoorVersionLine(doorVersion);
  return RunOnHost(argc, argv, StartedDoor, versionLine);
}
