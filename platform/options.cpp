#include "platform/options.h"

namespace {

constexpr std::string_view kOptionPrefix = "--";
constexpr std::string_view kUnknownOption = ": not a platform option (--help lists them)";
constexpr std::string_view kNeedsValue = ": needs a value (--NAME=VALUE)";
constexpr std::string_view kTakesNoValue = ": takes no value";
constexpr std::string_view kBadDriver = ": not a driver (uart or fossil)";
constexpr std::string_view kBadWatch = ": not a watch setting (on or off)";
constexpr std::string_view kHelpHeading = "Platform options, before the program's own switches:";
constexpr std::string_view kHelpTail =
    "A COMn variable binds its port as --comN= does; the option wins over it.\n"
    "The program's own switches follow these; -? lists them.\n";

bool SetDropFile(PlatformOptions& options, std::string_view value, std::string&) {
  options.dropFile = std::string(value);
  return true;
}

template <std::size_t Port>
bool SetComLine(PlatformOptions& options, std::string_view value, std::string&) {
  options.comLines[Port] = std::string(value);
  return true;
}

bool SetDriver(PlatformOptions& options, std::string_view value, std::string& error) {
  if (value == "uart") {
    options.driver = DriverChoice::Uart;
  } else if (value == "fossil") {
    options.driver = DriverChoice::Fossil;
  } else {
    error = kBadDriver;
    return false;
  }
  return true;
}

bool SetWatch(PlatformOptions& options, std::string_view value, std::string& error) {
  if (value.empty() || value == "on") {
    options.watch = WatchMode::kOn;
  } else if (value == "off") {
    options.watch = WatchMode::kOff;
  } else {
    error = kBadWatch;
    return false;
  }
  return true;
}

bool SetVersion(PlatformOptions& options, std::string_view, std::string&) {
  options.version = true;
  return true;
}

bool SetHelp(PlatformOptions& options, std::string_view, std::string&) {
  options.help = true;
  return true;
}

constexpr std::string_view kComHelp =
    "COM1's line (fd:N, tcp:HOST:PORT, /dev/..., stdio, ...); --com2= to --com8= likewise";

constexpr PlatformOption kOptions[] = {
    {"dropfile", OptionValue::kRequired, SetDropFile, "FILE",
     "the BBS's DOOR32.SYS, DOOR.SYS or DORINFOn.DEF"},
    {"com1", OptionValue::kRequired, SetComLine<0>, "LINE", kComHelp},
    {"com2", OptionValue::kRequired, SetComLine<1>, "LINE", ""},
    {"com3", OptionValue::kRequired, SetComLine<2>, "LINE", ""},
    {"com4", OptionValue::kRequired, SetComLine<3>, "LINE", ""},
    {"com5", OptionValue::kRequired, SetComLine<4>, "LINE", ""},
    {"com6", OptionValue::kRequired, SetComLine<5>, "LINE", ""},
    {"com7", OptionValue::kRequired, SetComLine<6>, "LINE", ""},
    {"com8", OptionValue::kRequired, SetComLine<7>, "LINE", ""},
    {"driver", OptionValue::kRequired, SetDriver, "uart|fossil",
     "the driver the records name for the port (FOSSIL unless told)"},
    {"version", OptionValue::kNone, SetVersion, "", "print the program's and the kit's versions"},
    {"watch", OptionValue::kOptional, SetWatch, "on|off",
     "listen for nodewatch (a headless door does unless told off)"},
    {"help", OptionValue::kNone, SetHelp, "", "print these lines"},
};

const PlatformOption* FindOption(std::string_view name) {
  for (const PlatformOption& option : kOptions)
    if (option.name == name) return &option;
  return nullptr;
}

}  // namespace

std::span<const PlatformOption> PlatformOptionTable() { return kOptions; }

bool TakePlatformOptions(std::vector<std::string>& params, PlatformOptions& options,
                         std::string& error) {
  std::size_t taken = 0;
  for (; taken < params.size(); ++taken) {
    const std::string_view word = params[taken];
    if (word.substr(0, kOptionPrefix.size()) != kOptionPrefix) break;
    if (word == kOptionPrefix) {
      ++taken;
      break;
    }
    const std::string_view body = word.substr(kOptionPrefix.size());
    const std::size_t equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    const PlatformOption* option = FindOption(name);
    if (option == nullptr) {
      error = std::string(word) + std::string(kUnknownOption);
      return false;
    }
    const bool hasValue = equals != std::string_view::npos;
    if (option->value == OptionValue::kRequired && (!hasValue || equals + 1 == body.size())) {
      error = std::string(kOptionPrefix) + std::string(name) + std::string(kNeedsValue);
      return false;
    }
    if (option->value == OptionValue::kNone && hasValue) {
      error = std::string(word) + std::string(kTakesNoValue);
      return false;
    }
    const std::string_view value = hasValue ? body.substr(equals + 1) : std::string_view{};
    std::string reason;
    if (!option->apply(options, value, reason)) {
      error = std::string(word) + reason;
      return false;
    }
  }
  params.erase(params.begin(), params.begin() + static_cast<std::ptrdiff_t>(taken));
  return true;
}

std::string PlatformOptionsHelp() {
  std::string text(kHelpHeading);
  text += '\n';
  for (const PlatformOption& option : kOptions) {
    if (option.help.empty()) continue;
    std::string left = "  --" + std::string(option.name);
    if (option.value == OptionValue::kRequired) left += "=" + std::string(option.valueName);
    if (option.value == OptionValue::kOptional) left += "[=" + std::string(option.valueName) + "]";
    constexpr std::size_t kHelpColumn = 24;
    if (left.size() < kHelpColumn) left.resize(kHelpColumn, ' ');
    text += left + " " + std::string(option.help) + "\n";
  }
  text += kHelpTail;
  return text;
}
