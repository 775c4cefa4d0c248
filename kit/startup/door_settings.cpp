#include "kit/startup/door_settings.h"

// The kit-wide switches and mode flags, at the start values their record
// gives them; ProgramStartup puts them back there.
DoorSettingsRecord DoorSettings;
