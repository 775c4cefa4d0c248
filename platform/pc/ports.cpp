// I/O ports and interrupts over the current machine. Every port access
// ends in an interrupt window, as the instruction boundary after it would
// on a PC.
#include "platform/ports.h"

#include "platform/machine.h"

std::uint8_t PortIn(std::uint16_t port) {
  Machine& m = Pc();
  const std::uint8_t v = m.BusIn(port);
  m.Window();
  return v;
}

void PortOut(std::uint16_t port, std::uint8_t value) {
  Machine& m = Pc();
  m.BusOut(port, value);
  m.Window();
}

bool DisableInterrupts() { return Pc().SetInterruptFlag(false); }

void RestoreInterrupts(bool previous) { Pc().SetInterruptFlag(previous); }

void EnableInterrupts() { Pc().SetInterruptFlag(true); }

bool InterruptsEnabled() { return Pc().InterruptFlag(); }

std::uint32_t HandlerAddress(InterruptHandler handler) { return Pc().HandlerAddress(handler); }

std::uint32_t GetIntVec(std::uint8_t vector) { return Pc().Vector(vector); }

void SetIntVec(std::uint8_t vector, std::uint32_t farAddress) {
  Pc().SetVector(vector, farAddress);
}
