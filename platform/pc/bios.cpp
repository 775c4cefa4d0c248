// System services (15h) and the multiplex interrupt (2Fh): the two calls a
// program makes to give up its time slice.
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
    // System configuration: not supported unless a machine says otherwise.
    r.SetAh(0x86);
    r.flags |= kCarryFlag;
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
