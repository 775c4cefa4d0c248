// Child programs as host processes, and the host side of the DOS handles
// that are handed to them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct ChildProgram {
  std::vector<std::string> argv;         // argv[0] is the host path
  std::vector<std::string> environment;  // "NAME=value"
  int stdio[3] = {-1, -1, -1};           // -1: the program's own stream
};

// How the child ended: the DOS return code's kind (0 normal, 1 Ctrl+C,
// stopped by a signal) and exit code, or a DOS error when it did not start.
struct ChildEnd {
  std::uint16_t error = 0;
  std::uint8_t kind = 0;
  std::uint8_t code = 0;
};

// Runs the child on the program's terminal and waits for it. It inherits
// no descriptor but its three standard streams; the program ignores the
// terminal's interrupt and quit keys meanwhile, as a shell's caller does.
ChildEnd RunChild(const ChildProgram& child);

// The host's interactive shell: $SHELL, else /bin/sh.
std::string HostShell();

// A second descriptor of the same open file, closed on exec; -1 on failure.
int DuplicateFile(int fd);
// Creates a file, owner-only, or truncates the one there; exclusive fails
// when it exists. A symbolic link at the name is never followed (access
// denied). 0 or a DOS error number.
std::uint16_t CreateFile(const std::string& path, bool exclusive, int& fd);
std::uint16_t DeleteFile(const std::string& path);
// The file lies on a network file system.
bool IsRemoteFile(int fd);

}  // namespace host
