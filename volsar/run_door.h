// The one call that starts a door: the machine of this host, the kit's
// start-up, the door's own main, and the exit code for the BBS.
#pragma once

#include <string>
#include <string_view>

using DoorMain = void (*)();

// Builds the virtual PC from the process's environment and command line,
// runs the kit's start-up (ProgramStartup), then `doorMain`, and returns
// the exit code the door ended with (0 when it returns). `doorVersion`
// is the door's own name and version ("Colours 1.0"), shown with the
// kit's in the version line.
int RunDoor(int argc, char** argv, DoorMain doorMain, std::string_view doorVersion = {});

// The version line of a door: its name and version with the kit's
// ("Colours 1.0 on VOLSAR 2.67"), or the kit's alone.
std::string DoorVersionLine(std::string_view doorVersion);
