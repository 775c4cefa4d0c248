#include "platform/startup.h"

#include <array>
#include <cctype>

#include "platform/host/bridges.h"
#include "platform/host/drop_session.h"
#include "platform/host/lines.h"
#include "platform/host/signals.h"
#include "platform/options.h"
#include "platform/pc/host_line.h"
#include "platform/pc/machine.h"
#include "platform/pc/sysop_console.h"
#include "platform/pc/uart_card.h"
#include "platform/runtime.h"
#include "platform/sysop_seat.h"
#include "platform/temp_directory.h"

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

// What a line says of its call (the caller's character set) goes to the
// sysop's terminal before the screen is drawn, or to standard error when
// there is none.
void ReportLine(const host::LineBinding& binding, bool stdioTaken) {
  if (binding.report.empty()) return;
  const std::string line = binding.report + "\n";
  if (!stdioTaken && host::HostStdoutIsTerminal())
    host::WriteHostStdout(line);
  else
    host::WriteHostStderr(line);
}

// The lines the command line gives ports (--comN=, or a drop file's handed
// descriptor), each with the name the sysop's messages give it; a port
// given none takes its COMn variable.
struct ComLineSource {
  std::string name;
  std::string value;
};
using ComLines = std::array<ComLineSource, std::size(kComSlots)>;

ComLines ComLinesFrom(const PlatformOptions& options) {
  ComLines lines;
  for (std::size_t port = 0; port < lines.size() && port < options.comLines.size(); ++port) {
    if (options.comLines[port].empty()) continue;
    std::string name = "--" + std::string(kComSlots[port].variable);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    lines[port] = {name, options.comLines[port]};
  }
  return lines;
}

ComLineSource ComLineValue(const MachineConfig& config, const ComLines& lines,
                           const ComSlot& slot) {
  const ComLineSource& given = lines[static_cast<std::size_t>(&slot - kComSlots)];
  if (!given.value.empty()) return given;
  return {std::string(slot.variable), std::string(ValueOf(config.environment, slot.variable))};
}

// Where COM1..COM8 get their lines: the COMn variables of the environment.
// A value that does not bind is said on standard error and leaves the port
// without a chip, so the kit finds no UART there. Standard output is the
// caller's own when a port takes stdio, so a pty's path goes to standard
// error then; once taken, standard input and output are the sysop's, and
// no second port may have them.
std::vector<ComPreset> BindComPorts(MachineConfig& config, const ComLines& lines) {
  std::vector<ComPreset> presets;
  bool stdioTaken = false;
  for (const ComSlot& slot : kComSlots)
    stdioTaken |= NamesStdio(ComLineValue(config, lines, slot).value);
  std::string_view stdioPort;
  for (const ComSlot& slot : kComSlots) {
    const ComLineSource source = ComLineValue(config, lines, slot);
    const std::string_view value = source.value;
    if (value.empty()) continue;
    const bool stdio = NamesStdio(value);
    if (stdio && !stdioPort.empty()) {
      host::WriteHostStderr(std::string(source.name) + "=" + std::string(value) +
                            ": standard input and output are " + std::string(stdioPort) +
                            "'s line\n");
      continue;
    }
    host::LineBinding binding = host::BindLine(source.name, value);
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
    ReportLine(binding, stdioTaken);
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

namespace {

// The platform options' own ends: --help, --version, a wrong option.
// Nothing else has started, so nothing needs undoing.
constexpr int kExitAfterOption = 0;
constexpr int kExitBadOption = 1;

// Takes the platform options out of the program's parameters; false with
// the process's exit code when they end it before the machine is built.
bool TakeOptions(MachineConfig& config, PlatformOptions& options, std::string_view versionLine,
                 int& exitCode) {
  std::string error;
  if (!TakePlatformOptions(config.params, options, error)) {
    host::WriteHostStderr(error + "\n");
    exitCode = kExitBadOption;
    return false;
  }
  if (options.help || options.version) {
    host::WriteHostStdout(
        options.help
            ? PlatformOptionsHelp()
            : (versionLine.empty() ? config.programPath : std::string(versionLine)) + "\n");
    exitCode = kExitAfterOption;
    return false;
  }
  return true;
}

// The kit's home directory holds 79 characters with its closing backslash.
constexpr std::size_t kMostHomeDir = 78;
constexpr std::string_view kHomeVariable = "PCEXPRESS=";

void SetVariable(std::vector<std::string>& environment, std::string_view prefix,
                 std::string value) {
  std::erase_if(environment, [&](const std::string& e) { return e.starts_with(prefix); });
  environment.push_back(std::string(prefix) + value);
}

// With --dropfile=: the drop file read, and a handed-over caller bound to
// the drop file's port unless --comN= names that port's line. False with
// the exit code when the drop file is no good.
bool TakeDropFile(const PlatformOptions& options, host::DropFileSession& session, ComLines& lines,
                  int& exitCode) {
  if (options.dropFile.empty()) return true;
  std::string error;
  if (!session.Read(options.dropFile, error)) {
    host::WriteHostStderr(error + "\n");
    exitCode = kExitBadOption;
    return false;
  }
  const host::DropCall& call = session.Call();
  if (call.line == host::DropLine::Socket || call.line == host::DropLine::Serial) {
    ComLineSource& port = lines[static_cast<std::size_t>(call.port - 1)];
    if (port.value.empty())
      port = {options.dropFile + ": " + std::string(kComSlots[call.port - 1].variable),
              "fd:" + std::to_string(call.handle)};
  }
  return true;
}

// Then the kit's records written from it, once the lines are bound (a
// listen: line may wait long for its caller, and nothing is to be left
// behind if the door is ended meanwhile), and PCEXPRESS naming their
// directory, through a drive letter of its own when the path is longer
// than DOS holds.
bool WriteDropRecords(MachineConfig& config, const PlatformOptions& options,
                      host::DropFileSession& session, int& exitCode) {
  if (options.dropFile.empty()) return true;
  std::string error;
  if (!session.WriteRecords(NodeOfParams(config.params), options.driver == DriverChoice::Uart,
                            error)) {
    host::WriteHostStderr(error + "\n");
    exitCode = kExitBadOption;
    return false;
  }
  std::string home = session.Directory();
  if (home.size() > kMostHomeDir) {
    for (int drive = 25; drive >= 3; --drive)
      if (config.drives.roots[drive].empty()) {
        config.drives.roots[drive] = home;
        home = std::string(1, static_cast<char>('A' + drive)) + ":\\";
        break;
      }
  }
  SetVariable(config.environment, kHomeVariable, home);
  return true;
}

}  // namespace

int RunOnHost(int argc, char** argv, ProgramEntry entry, std::string_view versionLine) {
  // First of all: a signal while the lines are bound and the terminal is
  // taken ends the door through its exit like any other, every descriptor
  // and the terminal put back.
  host::InstallEndSignals();
  MachineConfig config;
  config.programPath = ProgramPathFor(argc > 0 ? argv[0] : "");
  for (int i = 1; i < argc; ++i) config.params.emplace_back(argv[i]);
  PlatformOptions options;
  if (int code = 0; !TakeOptions(config, options, versionLine, code)) return code;
  config.environment = host::ProcessEnvironment();
  if (ValueOf(config.environment, kComSpecVariable).empty())
    config.environment.emplace_back(kDefaultComSpec);
  config.drives = host::DriveMapFromEnvironment();
  OfferHostTempDirectory(config.environment, config.drives, HostTempDirectory(config.environment));
  config.hostShellInterpreter = true;
  ComLines lines = ComLinesFrom(options);
  host::DropFileSession dropFile;
  if (int code = 0; !TakeDropFile(options, dropFile, lines, code)) return code;
  const std::vector<ComPreset> presets = BindComPorts(config, lines);
  if (int code = 0; !WriteDropRecords(config, options, dropFile, code)) return code;
  config.terminal = host::OpenSysopTerminal();
  // A BBS's own node number (a drop file's) tells its nodes' seats apart
  // where -N, a digit, cannot.
  const int seatNode =
      options.dropFile.empty() ? NodeOfParams(config.params) : dropFile.Call().node;
  config.watchSeat = SysopSeatOpener(options.watch, config.terminal != nullptr, seatNode);
  Machine machine(std::move(config));
  PresetComPorts(machine, presets);
  MachineScope scope(machine);
  const int status = RunProgram(entry);
  machine.Sysop().ProgramEnded(status);
  machine.Sysop().Restore();
  dropFile.End();
  return status;
}
