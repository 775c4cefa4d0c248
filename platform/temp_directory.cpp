#include "platform/temp_directory.h"

#include <string_view>

namespace {

constexpr std::string_view kTempVariables[] = {"TMP=", "TEMP="};
constexpr std::string_view kOfferedVariable = "TEMP=";
constexpr std::string_view kHostTempVariable = "TMPDIR=";
constexpr std::string_view kHostDefaultTemp = "/tmp";

// A set variable: one with a value, as DOS programs read it.
bool IsSet(const std::vector<std::string>& environment, std::string_view prefix) {
  for (const std::string& e : environment)
    if (e.size() > prefix.size() && e.starts_with(prefix)) return true;
  return false;
}

}  // namespace

std::string HostTempDirectory(const std::vector<std::string>& environment) {
  for (const std::string& e : environment)
    if (e.size() > kHostTempVariable.size() && e.starts_with(kHostTempVariable))
      return e.substr(kHostTempVariable.size());
  return std::string(kHostDefaultTemp);
}

void OfferHostTempDirectory(std::vector<std::string>& environment, const host::DriveMap& drives,
                            const std::string& hostTempDir) {
  for (std::string_view v : kTempVariables)
    if (IsSet(environment, v)) return;
  const std::string dir = host::CanonicalDirectory(hostTempDir);
  if (dir.empty() || dir[0] != '/') return;
  char bestDrive = 0;
  std::size_t bestLength = 0;
  for (char drive = 'A'; drive <= 'Z'; ++drive) {
    const std::string mapped = drives.RootOf(drive);
    if (mapped.empty()) continue;
    const std::string root = host::CanonicalDirectory(mapped);
    const bool reaches =
        root == "/" || dir == root ||
        (dir.starts_with(root) && dir.size() > root.size() && dir[root.size()] == '/');
    const std::size_t length = root == "/" ? 0 : root.size();
    if (reaches && (bestDrive == 0 || length > bestLength)) {
      bestDrive = drive;
      bestLength = length;
    }
  }
  if (bestDrive == 0) return;
  // Through the current drive at the host's root the host's own spelling
  // is a DOS name too, and the one a host program the shell runs reads.
  if (host::CanonicalDirectory(drives.RootOf('C')) == "/") {
    environment.push_back(std::string(kOfferedVariable) + dir);
    return;
  }
  std::string name = std::string(kOfferedVariable) + bestDrive + ":\\";
  for (char c : std::string_view(dir).substr(bestLength)) {
    if (c == '/') {
      if (name.back() != '\\') name += '\\';
    } else {
      name += c;
    }
  }
  environment.push_back(std::move(name));
}
