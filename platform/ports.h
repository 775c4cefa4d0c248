// I/O ports and interrupts of the machine: 8-bit port access, the CPU
// interrupt flag, the interrupt vector table. Hardware interrupts are
// delivered synchronously at interrupt windows (a port access, restoring
// or setting the interrupt flag, a BIOS data read, a time-slice release):
// a device's raised IRQ runs the vector's handler there when the flag is
// set, the line is unmasked and nothing of higher priority is in service.
// A handler runs with the flag clear, as on a PC.
#pragma once

#include <cstdint>

std::uint8_t PortIn(std::uint16_t port);
void PortOut(std::uint16_t port, std::uint8_t value);

// Saves the interrupt flag and clears it; the result goes to RestoreInterrupts.
bool DisableInterrupts();
void RestoreInterrupts(bool previous);
void EnableInterrupts();
bool InterruptsEnabled();

// A hardware interrupt handler, as an interrupt entry of the program. It
// ends its interrupt itself (end of interrupt to the controllers).
using InterruptHandler = void (*)();

// Vectors hold far addresses (segment in the high word), as at 0000:n*4.
// A handler gets a far address of its own, so a vector read back can be
// written back later and still mean the same handler. A vector that points
// at no handler of the program (the BIOS's own, as every vector starts)
// ends a hardware interrupt at the controllers and returns.
std::uint32_t HandlerAddress(InterruptHandler handler);
std::uint32_t GetIntVec(std::uint8_t vector);
void SetIntVec(std::uint8_t vector, std::uint32_t farAddress);
