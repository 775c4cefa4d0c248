#include "platform/sysop_seat.h"

int NodeOfParams(const std::vector<std::string>& params) {
  int node = 0;
  for (const std::string& p : params) {
    if (p.size() < 2 || (p[0] != '-' && p[0] != '/') || (p[1] != 'N' && p[1] != 'n')) continue;
    node = p.size() == 3 && p[2] >= '0' && p[2] <= '9' ? p[2] - '0' : 0;
  }
  return node;
}

SeatOpener SysopSeatOpener(WatchMode mode, bool hasTerminal, int node) {
  if (mode == WatchMode::kOff || (hasTerminal && mode != WatchMode::kOn)) return nullptr;
  return [node](std::string& notice) { return host::OpenWatchSeat(node, notice); };
}
