#include "platform/intr.h"

#include "platform/machine.h"
#include "platform/pc/models.h"

void Intr(std::uint8_t n, Registers& regs) {
  Machine& m = Pc();
  switch (n) {
    case 0x10: VideoBios(m, regs); break;
    case 0x14:
      if (ResidentFossil* fossil = m.Fossil()) fossil->Serve(regs);
      break;
    case 0x15: SystemBios(m, regs); break;
    case 0x16: KeyboardBios(m, regs); break;
    case 0x21: DosServices(m, regs); break;
    case 0x2F: Multiplex(m, regs); break;
    default: break;  // no handler: the vector points at an IRET
  }
}
