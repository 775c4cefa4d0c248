// The kit's end: runs once on every way out after DoorInit.
#pragma once

void DoorExitHandler();
