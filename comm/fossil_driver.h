// The FOSSIL driver: every request of the port table goes to a resident
// FOSSIL driver through interrupt 14h instead of to a UART.
#pragma once

#include <cstdint>

// Interrupt 14h, function 04h: a resident FOSSIL signs on with 1954h in AX.
inline constexpr std::uint8_t kFossilInterrupt = 0x14;
inline constexpr std::uint8_t kFossilInitialise = 0x04;
inline constexpr std::uint16_t kFossilSignature = 0x1954;

// Writes the driver into the PortTable in place of the UART driver.
void DriverInstallFossil();
