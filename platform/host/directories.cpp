// The host's current directory and file attributes, for the DOS model's
// directory services.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/dos_errors.h"
#include "platform/host/bridges.h"

namespace host {

std::string CurrentDirectory() {
  char buf[PATH_MAX];
  if (getcwd(buf, sizeof buf)) return buf;
  return "/";
}

std::uint16_t ChangeDirectory(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return dos::kPathNotFound;
  if (chdir(path.c_str()) != 0) return errno == EACCES ? dos::kAccessDenied : dos::kPathNotFound;
  return 0;
}

std::uint16_t FileAttributes(const std::string& path, std::uint8_t& attr) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0)
    return errno == ENOTDIR ? dos::kPathNotFound : dos::kFileNotFound;
  if (S_ISDIR(st.st_mode)) {
    attr = 0x10;
  } else if (S_ISREG(st.st_mode)) {
    attr = access(path.c_str(), W_OK) == 0 ? 0x20 : 0x21;
  } else {
    return dos::kFileNotFound;
  }
  return 0;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string CanonicalDirectory(const std::string& path) {
  char buf[PATH_MAX];
  if (realpath(path.c_str(), buf)) return buf;
  std::string r = path;
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  return r;
}

}  // namespace host
