#include "tests/wire_recorder.h"

#include "kit/startup/door_settings.h"
#include "kit/startup/port_open.h"

WireRecorder* g_wire = nullptr;

namespace {
// A record of its own: the services keep the modem status in it.
PortRecord* FakePort() {
  static PortRecord place;
  place = PortRecord{};
  return &place;
}
}  // namespace

void WireRecorder::Install() {
  g_wire = this;
  PortTable.PortTransmitReady = [](PortRef) { return true; };
  PortTable.PortPutChar = [](PortRef, std::uint8_t c) { g_wire->sent += static_cast<char>(c); };
  PortTable.PortModemStatus = [](PortRef) -> std::uint8_t {
    ++g_wire->carrierQueries;
    return g_wire->carrier ? 0x80 : 0x00;
  };
  PortTable.PortCharReady = [](PortRef) {
    if (g_wire->onPoll) g_wire->onPoll();
    return !g_wire->incoming.empty();
  };
  PortTable.PortGetChar = [](PortRef, std::uint8_t& c) {
    PortError = 0;
    c = static_cast<std::uint8_t>(g_wire->incoming.front());
    g_wire->incoming.erase(0, 1);
  };
  PortTable.PortFlushBuffers = [](PortRef, bool in, bool out) {
    if (in) g_wire->incoming.clear();
    (void)out;
  };
  // The kit's ends close and drain the port: a transmitter that is always
  // empty, a close that only lets go of the handle.
  PortTable.PortLineStatus = [](PortRef) -> std::uint8_t { return 0x60; };
  PortTable.PortClose = [](PortRef& h) { h = nullptr; };
  // The DOS shell sets the port aside and back: no chip to program here.
  PortTable.PortSaveState = [](PortRef, PortStateRecord&) {};
  PortTable.PortRestoreState = [](PortRef, const PortStateRecord&) {};
  PortTable.PortDeactivate = [](PortRef, bool) { g_wire->active = false; };
  PortTable.PortActivate = [](PortRef, bool) { g_wire->active = true; };
  PortHandle = FakePort();
  DoorSettings.LocalMode = false;
}
