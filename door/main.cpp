// The door's executable: a virtual PC on this host, then the program.
#include <cstdio>
#include <string>
#include <vector>

#include "door/miravelt.h"
#include "kit/startup/door_settings.h"
#include "platform/host/bridges.h"
#include "platform/machine.h"
#include "platform/pc/sysop_console.h"
#include "platform/runtime.h"

extern char** environ;

int main(int argc, char** argv) {
  MachineConfig config;
  for (int i = 1; i < argc; ++i) config.params.emplace_back(argv[i]);
  for (char** e = environ; *e != nullptr; ++e) config.environment.emplace_back(*e);
  config.drives = host::DriveMapFromEnvironment();
  config.terminal = host::OpenSysopTerminal();
  Machine machine(std::move(config));
  MachineScope scope(machine);
  const int status = RunProgram([] {
    ProgramStartup();
    MiraveltMain();
  });
  machine.Sysop().Restore();
  return status;
}
