#include "platform/host/terminfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace host {
namespace {

// The header's magic numbers: 16-bit numbers, and the newer 32-bit form.
constexpr int kMagic16 = 0432;
constexpr int kMagic32 = 01036;
constexpr std::size_t kHeaderBytes = 12;
// An entry is a few kilobytes; anything much larger is not one.
constexpr std::size_t kMaxEntryBytes = 32768;

// Positions of the capabilities used, in the standard order every compiled
// entry keeps (ncurses' Caps file).
constexpr int kBoolBce = 28;
constexpr int kNumColumns = 0;
constexpr int kNumLines = 2;
constexpr int kNumColours = 13;
constexpr int kStrBell = 1;
constexpr int kStrCup = 10;
constexpr int kStrCivis = 13;
constexpr int kStrCnorm = 16;
constexpr int kStrSmcup = 28;
constexpr int kStrRmcup = 40;
constexpr int kStrSetf = 302;
constexpr int kStrSetaf = 359;

// The places searched after the user's own, as Debian's ncurses has them.
constexpr const char* kSystemDirs[] = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};

int Short(std::string_view b, std::size_t at) {
  const auto lo = static_cast<std::uint8_t>(b[at]), hi = static_cast<std::uint8_t>(b[at + 1]);
  return static_cast<std::int16_t>(lo | hi << 8);
}

int Long(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(b[at + i]);
  return static_cast<std::int32_t>(v);
}

// A string capability with its padding ("$<5>", a delay for old hardware)
// left out: today's terminals need none.
std::string WithoutPadding(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '$' && i + 1 < s.size() && s[i + 1] == '<') {
      const std::size_t close = s.find('>', i);
      if (close != std::string_view::npos) {
        i = close;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

bool ReadWhole(const std::string& path, std::string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out.resize(kMaxEntryBytes);
  std::size_t got = 0;
  for (;;) {
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
    if (got == out.size()) break;
  }
  ::close(fd);
  out.resize(got);
  return got > 0;
}

std::optional<TermCaps> LoadFrom(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::nullopt;
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(name[0]));
  std::string entry;
  for (const std::string& sub : {std::string(1, name[0]), std::string(hex)}) {
    if (ReadWhole(dir + "/" + sub + "/" + std::string(name), entry)) return ParseTermInfo(entry);
  }
  return std::nullopt;
}

}  // namespace

std::optional<TermCaps> ParseTermInfo(std::string_view b) {
  if (b.size() < kHeaderBytes) return std::nullopt;
  const int magic = Short(b, 0);
  if (magic != kMagic16 && magic != kMagic32) return std::nullopt;
  const std::size_t numberBytes = magic == kMagic32 ? 4 : 2;
  const int namesSize = Short(b, 2), boolCount = Short(b, 4), numCount = Short(b, 6),
            strCount = Short(b, 8), tableSize = Short(b, 10);
  if (namesSize < 0 || boolCount < 0 || numCount < 0 || strCount < 0 || tableSize < 0) {
    return std::nullopt;
  }
  const std::size_t bools = kHeaderBytes + static_cast<std::size_t>(namesSize);
  std::size_t numbers = bools + static_cast<std::size_t>(boolCount);
  if (numbers % 2 != 0) ++numbers;  // numbers start on an even byte
  const std::size_t offsets = numbers + static_cast<std::size_t>(numCount) * numberBytes;
  const std::size_t table = offsets + static_cast<std::size_t>(strCount) * 2;
  const std::size_t end = table + static_cast<std::size_t>(tableSize);
  if (end > b.size()) return std::nullopt;

  const auto flag = [&](int i) { return i < boolCount && b[bools + i] == 1; };
  const auto number = [&](int i) {
    if (i >= numCount) return -1;
    const std::size_t at = numbers + static_cast<std::size_t>(i) * numberBytes;
    return numberBytes == 4 ? Long(b, at) : Short(b, at);
  };
  const auto text = [&](int i) -> std::optional<std::string_view> {
    if (i >= strCount) return std::nullopt;
    const int at = Short(b, offsets + static_cast<std::size_t>(i) * 2);
    if (at < 0 || at >= tableSize) return std::nullopt;  // absent or cancelled
    const std::string_view rest = b.substr(table + static_cast<std::size_t>(at), tableSize - at);
    const std::size_t nul = rest.find('\0');
    if (nul == std::string_view::npos) return std::nullopt;
    return rest.substr(0, nul);
  };
  const auto plain = [&](int i) { return WithoutPadding(text(i).value_or("")); };

  TermCaps caps;
  caps.canPlaceCursor = text(kStrCup).has_value();
  caps.backColourErase = flag(kBoolBce);
  // Colours count only where they can be set, as curses' has_colors has it.
  const int colours = number(kNumColours);
  if (colours >= 8 && (text(kStrSetaf) || text(kStrSetf))) caps.colours = colours;
  caps.lines = std::max(0, number(kNumLines));
  caps.columns = std::max(0, number(kNumColumns));
  caps.enterScreen = plain(kStrSmcup);
  caps.leaveScreen = plain(kStrRmcup);
  caps.hideCursor = plain(kStrCivis);
  caps.showCursor = plain(kStrCnorm);
  caps.bell = plain(kStrBell);
  return caps;
}

std::optional<TermCaps> LoadTermInfo(std::string_view name) {
  // A name with a slash would climb out of the directories searched.
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..") {
    return std::nullopt;
  }
  if (const char* dir = std::getenv("TERMINFO"); dir != nullptr && *dir != '\0') {
    if (auto caps = LoadFrom(dir, name)) return caps;
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    if (auto caps = LoadFrom(std::string(home) + "/.terminfo", name)) return caps;
  }
  bool systemSearched = false;
  const auto system = [&]() -> std::optional<TermCaps> {
    systemSearched = true;
    for (const char* dir : kSystemDirs) {
      if (auto caps = LoadFrom(dir, name)) return caps;
    }
    return std::nullopt;
  };
  if (const char* dirs = std::getenv("TERMINFO_DIRS"); dirs != nullptr && *dirs != '\0') {
    std::string_view rest = dirs;
    for (;;) {
      const std::size_t colon = rest.find(':');
      const std::string_view part = rest.substr(0, colon);
      if (auto caps = part.empty() ? system() : LoadFrom(std::string(part), name)) return caps;
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  if (!systemSearched) return system();
  return std::nullopt;
}

}  // namespace host
