#include "kit/startup/exit_handler.h"

#include "console/ansi_emulator.h"
#include "console/shared_text.h"
#include "kit/startup/door_settings.h"
#include "platform/console.h"
#include "platform/runtime.h"

// Writing the host records back, the run-time error report and closing the
// port come with the host-file and serial support; the console is always
// put back as DoorInit found it.
void DoorExitHandler() {
  SetExitProc(SavedExitProc);
  ShareMode = kShareModeDefault;
  if (LastMode() != SavedTextMode) TextMode(SavedTextMode);
  SetTextAttr(SavedTextAttr);
  StdOutWrite("");
  RestoreCursorShape();
}
