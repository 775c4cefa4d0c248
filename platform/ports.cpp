// I/O ports and interrupts over the current machine. Every port access
// ends in an interrupt window, as the instruction boundary after it would
// on a PC.
#include "platform/ports.h"

#include "platform/pc/machine.h"

std::uint8_t PortIn(std::uint16_t port) { return Pc().PortIn(port); }

void PortOut(std::uint16_t port, std::uint8_t value) { Pc().PortOut(port, value); }

bool DisableInterrupts() { return Pc().SetInterruptFlag(false); }

void RestoreInterrupts(bool previous) { Pc().SetInterruptFlag(previous); }

void EnableInterrupts() { Pc().SetInterruptFlag(true); }

bool InterruptsEnabled() { return Pc().InterruptFlag(); }

std::uint32_t HandlerAddress(InterruptHandler handler) { return Pc().HandlerAddress(handler); }

std::uint32_t GetIntVec(std::uint8_t vector) { return Pc().Vector(vector); }

void SetIntVec(std::uint8_t vector, std::uint32_t farAddress) {
  Pc().SetVector(vector, farAddress);
}
