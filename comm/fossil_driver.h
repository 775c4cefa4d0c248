// The FOSSIL driver: the second driver behind the port table. It hands
// every request to a resident FOSSIL driver through interrupt 14h, which
// owns the buffers, the interrupts and the UART; a port's record keeps
// only the shared fields (options, status copies, error handler) and no
// rings of its own.
#pragma once

#include <cstdint>

#include "comm/port_table.h"
#include "platform/intr.h"

// The one register block of every call of this driver.
extern Registers FossilRegs;

// Loads the block, issues interrupt 14h and stores the registers back.
void FossilCall();

// The line settings code of a speed (by speed div 10: 300 -> 2 ... 38400
// -> 1); false for a speed without one.
bool FossilSpeedCode(std::int32_t speed, std::uint8_t& code);

// Function 03h: the status copies refreshed; whether a byte waits.
bool FossilStatus(PortRef h);

// Function 1Bh into the block's buffer, filled with FFh first.
inline constexpr std::uint16_t kFossilInfoSize = 21;
struct FossilInfoBlock {
  std::uint8_t bytes[kFossilInfoSize];
  std::uint16_t Word(std::uint16_t at) const {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
  }
};
void FossilInfo(PortRef h, FossilInfoBlock& block);

// Writes the driver's operations into the slots it implements; slot 11
// keeps its entry.
void DriverInstallFossil();

// Run once at program start, after the layer's start-up and before the
// UART driver's, whose entries then win.
void FossilDriverStartup();
