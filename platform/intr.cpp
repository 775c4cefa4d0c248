#include "platform/intr.h"

#include "platform/machine.h"

void Intr(std::uint8_t n, Registers& regs) { Pc().SoftwareInterrupt(n, regs); }
