// A door without the kit, for tests of what runs it: it finds its line in
// COM1..COM8 ("fd:N"), writes a greeting naming its node there, waits for
// one byte from the caller (none when the first argument is "nokey"),
// sets the Field=Value arguments in its node's records through bbsfiles'
// own code and ends with the exit code given.
//
//   fd_door EXITCODE [nokey] [Field=Value ...] -N<node>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/records/bbs_records.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const int code = std::atoi(argv[1]);
  int fd = -1;
  for (int n = 1; n <= 8 && fd < 0; ++n) {
    const char* v = std::getenv(("COM" + std::to_string(n)).c_str());
    if (v != nullptr && std::strncmp(v, "fd:", 3) == 0) fd = std::atoi(v + 3);
  }
  std::string node = "0";
  bool key = true;
  std::vector<std::string> fields;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.starts_with("-N"))
      node = a.substr(2);
    else if (a == "nokey")
      key = false;
    else
      fields.push_back(a);
  }
  if (fd < 0) return 3;
  const std::string hello = "Hello from node " + node + "\r\n";
  if (::write(fd, hello.data(), hello.size()) != static_cast<ssize_t>(hello.size())) return 4;
  char c = 0;
  if (key && ::read(fd, &c, 1) != 1) return 5;
  if (!fields.empty()) {
    const char* home = std::getenv("PCEXPRESS");
    std::vector<std::string> args{home ? home : ".", "--node", node};
    args.insert(args.end(), fields.begin(), fields.end());
    std::ostringstream quiet;
    try {
      bbs_records::Write(args, quiet);
    } catch (...) {
      return 6;
    }
  }
  return code;
}
