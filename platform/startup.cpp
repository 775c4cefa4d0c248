#include "platform/startup.h"

#include <cctype>

#include "platform/host/bridges.h"
#include "platform/host/signals.h"
#include "platform/machine.h"
#include "platform/pc/sysop_console.h"
#include "platform/runtime.h"

namespace {

constexpr std::string_view kProgramDirectory = "C:\\";
constexpr std::string_view kProgramExtension = ".EXE";
constexpr std::size_t kNameLength = 8;  // DOS 8.3

// Where COM1..COM8 get their lines from the COMn variables of the
// environment. The platform has no host line to give them, so it binds
// none: every port is left without a chip, its ports float and the kit
// finds no UART there.
void BindComPorts(MachineConfig& config) { (void)config; }

}  // namespace

std::string ProgramPathFor(std::string_view hostName) {
  const std::size_t slash = hostName.find_last_of('/');
  if (slash != std::string_view::npos) hostName.remove_prefix(slash + 1);
  const std::size_t dot = hostName.find('.');
  if (dot != std::string_view::npos) hostName = hostName.substr(0, dot);
  std::string path(kProgramDirectory);
  for (std::size_t i = 0; i < hostName.size() && i < kNameLength; ++i)
    path += static_cast<char>(std::toupper(static_cast<unsigned char>(hostName[i])));
  path += kProgramExtension;
  return path;
}

int RunOnHost(int argc, char** argv, ProgramEntry entry) {
  MachineConfig config;
  config.programPath = ProgramPathFor(argc > 0 ? argv[0] : "");
  for (int i = 1; i < argc; ++i) config.params.emplace_back(argv[i]);
  config.environment = host::ProcessEnvironment();
  config.drives = host::DriveMapFromEnvironment();
  BindComPorts(config);
  config.terminal = host::OpenSysopTerminal();
  host::InstallEndSignals();
  Machine machine(std::move(config));
  MachineScope scope(machine);
  const int status = RunProgram(entry);
  machine.Sysop().Restore();
  return status;
}
