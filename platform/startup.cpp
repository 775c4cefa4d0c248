#include "platform/startup.h"

#include <cctype>

#include "platform/host/bridges.h"
#include "platform/host/lines.h"
#include "platform/host/signals.h"
#include "platform/pc/host_line.h"
#include "platform/pc/machine.h"
#include "platform/pc/sysop_console.h"
#include "platform/pc/uart_card.h"
#include "platform/runtime.h"

namespace {

constexpr std::string_view kProgramDirectory = "C:\\";
constexpr std::string_view kProgramExtension = ".EXE";
constexpr std::size_t kNameLength = 8;  // DOS 8.3
// What DOS sets at boot when CONFIG.SYS names no other shell; the DOS model
// presents this name as the host's shell.
constexpr std::string_view kComSpecVariable = "COMSPEC";
constexpr std::string_view kDefaultComSpec = "COMSPEC=C:\\COMMAND.COM";

// Where each COM port sits on the board: COM1-COM4 as the PC has them,
// COM5-COM8 at the PS/2-style addresses DOS serial libraries use for them
// (and this kit's UART driver looks at), all four sharing IRQ 3.
struct ComSlot {
  std::string_view variable;
  std::uint16_t base;
  std::uint8_t irq;
};
constexpr ComSlot kComSlots[] = {
    {"COM1", 0x3F8, 4},  {"COM2", 0x2F8, 3},  {"COM3", 0x3E8, 4},  {"COM4", 0x2E8, 3},
    {"COM5", 0x4220, 3}, {"COM6", 0x4228, 3}, {"COM7", 0x5220, 3}, {"COM8", 0x5228, 3},
};

// A chip as a BBS leaves the port to its door: DTR and RTS up with the
// caller on the line and OUT2 gating the IRQ, and the line's own speed and
// format. The kit's close restores MCR as it found it, so a chip at its
// power-on zero would drop DTR, and the caller, at the door's end. A line
// with no speed of its own (a socket) gets what a BBS locks a port at:
// 115200 bits per second (divisor 1), 8 bits, no parity, one stop bit.
struct ComPreset {
  std::uint16_t base = 0;
  std::uint16_t divisor = 1;
  std::uint8_t lineControl = 0x03;
};
constexpr std::uint8_t kMcrAsLeftByBbs = pc16550::kMcrDtr | pc16550::kMcrRts | pc16550::kMcrOut2;

std::string_view ValueOf(const std::vector<std::string>& environment, std::string_view variable) {
  for (const std::string& entry : environment)
    if (entry.size() > variable.size() && entry.compare(0, variable.size(), variable) == 0 &&
        entry[variable.size()] == '=')
      return std::string_view(entry).substr(variable.size() + 1);
  return {};
}

bool NamesStdio(std::string_view value) {
  host::LineSpec spec;
  std::string reason;
  return host::ParseLineSpec(value, spec, reason) && spec.kind == host::LineKind::Stdio;
}

// Where COM1..COM8 get their lines: the COMn variables of the environment.
// A value that does not bind is said on standard error and leaves the port
// without a chip, so the kit finds no UART there. Standard output is the
// caller's own when a port takes stdio, so a pty's path goes to standard
// error then; once taken, standard input and output are the sysop's, and
// no second port may have them.
std::vector<ComPreset> BindComPorts(MachineConfig& config) {
  std::vector<ComPreset> presets;
  bool stdioTaken = false;
  for (const ComSlot& slot : kComSlots)
    stdioTaken |= NamesStdio(ValueOf(config.environment, slot.variable));
  std::string_view stdioPort;
  for (const ComSlot& slot : kComSlots) {
    const std::string_view value = ValueOf(config.environment, slot.variable);
    if (value.empty()) continue;
    const bool stdio = NamesStdio(value);
    if (stdio && !stdioPort.empty()) {
      host::WriteHostStderr(std::string(slot.variable) + "=" + std::string(value) +
                            ": standard input and output are " + std::string(stdioPort) +
                            "'s line\n");
      continue;
    }
    host::LineBinding binding = host::BindLine(slot.variable, value);
    if (binding.line && stdio) stdioPort = slot.variable;
    if (!binding.line) {
      host::WriteHostStderr(binding.error + "\n");
      continue;
    }
    if (!binding.notice.empty()) {
      const std::string line = binding.notice + "\n";
      if (stdioTaken)
        host::WriteHostStderr(line);
      else
        host::WriteHostStdout(line);
    }
    ComPreset preset;
    preset.base = slot.base;
    binding.line->HostLineSettings(preset.divisor, preset.lineControl);
    UartConfig uart;
    uart.base = slot.base;
    uart.irq = slot.irq;
    uart.line = std::make_shared<HostSerialLine>(std::move(binding.line));
    // The resident FOSSIL serves the same line as FOSSIL port n-1, so a
    // drop file asking for the FOSSIL finds its caller there too.
    const std::size_t fossilPort = static_cast<std::size_t>(&slot - kComSlots);
    if (config.fossil.lines.size() <= fossilPort) config.fossil.lines.resize(fossilPort + 1);
    config.fossil.lines[fossilPort] = uart.line;
    config.uarts.push_back(std::move(uart));
    presets.push_back(preset);
  }
  return presets;
}

void PresetComPorts(Machine& machine, const std::vector<ComPreset>& presets) {
  for (const ComPreset& p : presets) {
    Uart16550* chip = UartAt(machine, p.base);
    if (chip == nullptr) continue;
    using namespace pc16550;
    // With DLAB set the first two registers are the divisor latch.
    chip->Write(kLineControl, static_cast<std::uint8_t>(p.lineControl | kLcrDlab));
    chip->Write(kData, static_cast<std::uint8_t>(p.divisor & 0xFF));
    chip->Write(kInterruptEnable, static_cast<std::uint8_t>(p.divisor >> 8));
    chip->Write(kLineControl, p.lineControl);
    chip->Write(kModemControl, kMcrAsLeftByBbs);
  }
}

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
  // First of all: a signal while the lines are bound and the terminal is
  // taken ends the door through its exit like any other, every descriptor
  // and the terminal put back.
  host::InstallEndSignals();
  MachineConfig config;
  config.programPath = ProgramPathFor(argc > 0 ? argv[0] : "");
  for (int i = 1; i < argc; ++i) config.params.emplace_back(argv[i]);
  config.environment = host::ProcessEnvironment();
  if (ValueOf(config.environment, kComSpecVariable).empty())
    config.environment.emplace_back(kDefaultComSpec);
  config.drives = host::DriveMapFromEnvironment();
  config.hostShellInterpreter = true;
  const std::vector<ComPreset> presets = BindComPorts(config);
  config.terminal = host::OpenSysopTerminal();
  Machine machine(std::move(config));
  PresetComPorts(machine, presets);
  MachineScope scope(machine);
  const int status = RunProgram(entry);
  machine.Sysop().Restore();
  return status;
}
