#include "comm/fossil_driver.h"

#include "comm/port_table.h"
#include "platform/intr.h"

namespace {

// Only the open's sign-on test is here so far: a door that asks for the
// FOSSIL learns whether one is resident (2950 when none answers), and the
// handle is not touched. With one resident there are no operations yet to
// drive it, which is the layer's "no driver" (8905), not a port opened.
void FossilOpen(PortRef&, std::uint8_t port, std::uint16_t, std::uint16_t) {
  PortError = 0;
  Registers r;
  r.SetAh(kFossilInitialise);
  r.bx = 0;
  r.dx = port;
  Intr(kFossilInterrupt, r);
  PortError = r.ax == kFossilSignature ? PortErrorCode::NoDriver : PortErrorCode::NoFossil;
}

}  // namespace

// Every other slot answers as before any driver, so nothing of the UART
// driver is used in a run that chose the FOSSIL.
void DriverInstallFossil() {
  PortTableDefaults();
  PortTable.PortOpen = FossilOpen;
}
