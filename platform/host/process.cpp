#include <unistd.h>

#include "platform/host/bridges.h"

namespace host {

std::vector<std::string> ProcessEnvironment() {
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) entries.emplace_back(*e);
  return entries;
}

}  // namespace host
