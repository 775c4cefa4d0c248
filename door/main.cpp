// The door's executable: the kit's start-up, then the info door, on the
// platform's machine.
#include "door/miravelt.h"
#include "kit/startup/door_settings.h"
#include "platform/startup.h"

namespace {
void Door() {
  ProgramStartup();
  MiraveltMain();
}
}  // namespace

int main(int argc, char** argv) { return RunOnHost(argc, argv, Door, kVersionLine); }
