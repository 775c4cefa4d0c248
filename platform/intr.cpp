#include "platform/intr.h"

#include "platform/pc/machine.h"

void Intr(std::uint8_t n, Registers& regs) { Pc().SoftwareInterrupt(n, regs); }

void CallFar(std::uint16_t segment, std::uint16_t offset, Registers& regs) {
  Pc().FarCall(segment, offset, regs);
}
