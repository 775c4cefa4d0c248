// Everything the kit offers a door, in one header: the entry call, the
// settings, the records and their fields, output with its codes, keys and
// the watchdog, the sysop's bar and keys, text and shared files, timers,
// and the DOS services and runtime the kit itself uses.
//
//   #include <volsar/volsar.h>
//   void MyDoorMain() { DoorInit(); DoorWriteLn("Hello"); DoorGetKey(); }
//   int main(int argc, char** argv) { return RunDoor(argc, argv, MyDoorMain); }
#pragma once

#include "comm/timers.h"
#include "console/shared_text.h"
#include "console/text_format.h"
#include "kit/interact/door_input.h"
#include "kit/interact/hot_keys.h"
#include "kit/interact/status_bar.h"
#include "kit/output/colour_codes.h"
#include "kit/output/door_output.h"
#include "kit/output/file_display.h"
#include "kit/output/macro_codes.h"
#include "kit/startup/door_settings.h"
#include "kit/startup/exit_handler.h"
#include "kit/startup/host_files.h"
#include "kit/startup/port_open.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/pstring.h"
#include "platform/runtime.h"
#include "platform/textio.h"
#include "volsar/run_door.h"
