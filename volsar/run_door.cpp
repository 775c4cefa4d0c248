#include "volsar/run_door.h"

#include "kit/startup/door_settings.h"
#include "platform/startup.h"

namespace {

// The platform calls a plain function, so the door's main waits here.
DoorMain gDoorMain = nullptr;

void StartedDoor() {
  ProgramStartup();
  gDoorMain();
}

}  // namespace

std::string DoorVersionLine(std::string_view doorVersion) {
  std::string kit = std::string(kKitName) + " " + kKitVersion;
  if (doorVersion.empty()) return kit;
  return std::string(doorVersion) + " on " + kit;
}

int RunDoor(int argc, char** argv, DoorMain doorMain, std::string_view doorVersion) {
  gDoorMain = doorMain;
  // The platform's --version prints this line once it takes one.
  const std::string versionLine = DoorVersionLine(doorVersion);
  static_cast<void>(versionLine);
  return RunOnHost(argc, argv, StartedDoor);
}
