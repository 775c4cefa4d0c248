// A door from the kit that shows every key it reads, on both sides, as
// "<code R>" from the caller or "<code L>" from the local keyboard, so a
// test can see where each key came from; a local "q" ends it.
#include <cstdint>
#include <cstdio>

#include "kit/interact/door_input.h"
#include "kit/output/door_output.h"
#include "kit/startup/door_settings.h"
#include "platform/startup.h"

namespace {

void EchoKeys() {
  ProgramStartup();
  DoorInit();
  for (;;) {
    const std::uint8_t k = DoorGetKey();
    const bool remote = DoorSettings.LastKeyRemote;
    char text[16];
    std::snprintf(text, sizeof text, "<%03u %c>", static_cast<unsigned>(k), remote ? 'R' : 'L');
    DoorWrite(String255(text));
    if (!remote && k == 'q') return;
  }
}

}  // namespace

int main(int argc, char** argv) { return RunOnHost(argc, argv, EchoKeys); }
