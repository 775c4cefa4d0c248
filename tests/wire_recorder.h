// A stand-in driver for the port table that records what the kit sends to
// the caller and plays back what the caller types.
#pragma once

#include <functional>
#include <string>

#include "comm/port_table.h"

struct WireRecorder {
  std::string sent;      // bytes the kit handed to the port
  std::string incoming;  // bytes the caller has typed, not yet read
  bool carrier = true;
  int carrierQueries = 0;
  // False while the kit has the port deactivated (around a DOS shell).
  bool active = true;
  // Called each time the kit looks for input: a test types there at the
  // moment it chooses.
  std::function<void()> onPoll;

  // Installs the recorder in the port table and makes the call remote.
  void Install();
};

extern WireRecorder* g_wire;
