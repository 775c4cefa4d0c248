// System services (15h) and the multiplex interrupt (2Fh): the two calls a
// program makes to give up its time slice, and the system configuration.
#include "platform/machine.h"
#include "platform/pc/models.h"

void SystemBios(Machine& m, Registers& r) {
  switch (r.ax) {
    case 0x1000:  // multitasker: release the time slice
      m.Idle();
      return;
    default: break;
  }
  if (r.Ah() == 0xC0) {
    // System configuration: ES:BX to the table; BIOSes older than the
    // call answer "function not supported".
    const std::uint32_t table = m.SystemConfigTable();
    if (table == 0) {
      r.SetAh(0x86);
      r.flags |= kCarryFlag;
      return;
    }
    r.es = static_cast<std::uint16_t>(table >> 16);
    r.bx = static_cast<std::uint16_t>(table);
    r.SetAh(0x00);
    r.flags &= static_cast<std::uint16_t>(~kCarryFlag);
    return;
  }
  r.flags |= kCarryFlag;
}

void Multiplex(Machine& m, Registers& r) {
  if (r.ax == 0x1680) {
    // The slice was already given up by the first call of the pass; this
    // one only keeps the machine's host side moving.
    m.Window();
    r.SetAl(0x00);
  }
}
