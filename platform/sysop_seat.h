// Whether a door listens for watchers of its local screen, and on which
// node's socket: a door without a terminal does unless told not to
// (--watch=off), one with a terminal only when asked (--watch).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/watch_seat.h"
#include "platform/options.h"

// The node of the door's -N switch (or /N), as the kit reads it: the last
// one, 0 when there is none or it is no digit.
int NodeOfParams(const std::vector<std::string>& params);

// What opens node `node`'s seat when the program first waits (what is to
// be said about it once in `notice`), or none when the door is not to
// listen.
using SeatOpener = std::function<std::unique_ptr<host::WatchSeat>(std::string& notice)>;
SeatOpener SysopSeatOpener(WatchMode mode, bool hasTerminal, int node);
