// The platform's own command-line options: words `--name=value` at the
// front of the command line, taken out before the program sees its
// parameters, as DOS never shows a program its redirections.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t kComOptionPorts = 8;

// Which driver the records written from a drop file name for its port.
enum class DriverChoice { FromDropFile, Uart, Fossil };

// Whether the door listens for watchers of its local screen: as usual (a
// door without a terminal does), or as --watch and --watch=off say.
enum class WatchMode { kAsUsual, kOn, kOff };

// Whether an option takes a value: never, always, or as the sysop likes
// (`--watch` and `--watch=off`).
enum class OptionValue { kNone, kRequired, kOptional };

struct PlatformOptions {
  std::string dropFile;
  // --comN= lines, COM1 first; an empty one leaves the COMn variable to say.
  std::array<std::string, kComOptionPorts> comLines;
  DriverChoice driver = DriverChoice::FromDropFile;
  WatchMode watch = WatchMode::kAsUsual;
  bool version = false;
  bool help = false;
};

// One row per option: its name without the dashes, whether it takes a
// value, what it sets (false with `error` filled when the value is wrong),
// and its line in the help text, the value's name first (no line for a row
// another row speaks for).
struct PlatformOption {
  std::string_view name;
  OptionValue value;
  bool (*apply)(PlatformOptions& options, std::string_view value, std::string& error);
  std::string_view valueName;
  std::string_view help;
};

std::span<const PlatformOption> PlatformOptionTable();

// Takes the platform options from the front of `params` (the program's
// parameters after its name) into `options`; the first word that does not
// begin with "--" ends them, and a lone "--" ends them and is taken too.
// False with one line for the sysop in `error` when an option is unknown,
// lacks its value, has one it must not, or has a wrong one.
bool TakePlatformOptions(std::vector<std::string>& params, PlatformOptions& options,
                         std::string& error);

// The lines --help prints: the options, and where the program's own
// switches are listed.
std::string PlatformOptionsHelp();
