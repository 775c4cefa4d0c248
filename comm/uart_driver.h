// The direct UART driver: programs 8250/16450/16550 chips and owns their
// interrupt. An interrupt handler moves received bytes into the receive
// ring and bytes to send out of the transmit ring, and applies XON/XOFF and
// RTS/DTR/CTS/DSR flow control. Up to eight ports are open at once.
#pragma once

#include <cstdint>

#include "comm/port_table.h"
#include "platform/ports.h"

namespace uart {
// Interrupt enable.
inline constexpr std::uint8_t kReceivedInterrupt = 0x01;  // with FIFOs also the character timeout
inline constexpr std::uint8_t kTransmitEmptyInterrupt = 0x02;
inline constexpr std::uint8_t kLineStatusInterrupt = 0x04;
inline constexpr std::uint8_t kModemStatusInterrupt = 0x08;
}  // namespace uart

// Interrupt-enable values: received data, line status and modem status
// while nothing is sent; the transmitter-empty interrupt added while the
// transmit ring is being emptied.
inline constexpr std::uint8_t kUartInterruptsIdle =
    uart::kReceivedInterrupt | uart::kLineStatusInterrupt | uart::kModemStatusInterrupt;
inline constexpr std::uint8_t kUartInterruptsSending =
    kUartInterruptsIdle | uart::kTransmitEmptyInterrupt;
static_assert(kUartInterruptsIdle == 13 && kUartInterruptsSending == 15);

inline constexpr std::uint8_t kUartInterruptSlots = 8;

// The line-control value of a parity code (0-4: none, odd, even, mark,
// space), data bits (5-8) and stop bits (1-2).
std::uint8_t UartLineControl(std::uint8_t parity, std::uint8_t dataBits, std::uint8_t stopBits);
// The divisor latch value for a speed in 10..115200.
std::uint16_t UartDivisor(std::int32_t speed);

// Writes the driver's operation into every slot of the PortTable.
void DriverInstallUart();

// Starts the next byte of the transmit ring unless the gates or the
// caller's XOFF hold it (from the main program and the handler).
void UartTransmitNext(PortRecord& port);
// Writes one byte to the transmit holding register as soon as it is empty,
// past the ring.
void UartSendNow(PortRecord& port, std::uint8_t byte);

// The handler's common body for the port in registry slot k.
void UartInterrupt(std::uint8_t slot);
// Interrupt entry k (1-8) serves registry slot k.
extern const InterruptHandler kUartInterruptEntries[kUartInterruptSlots];

// Whether interrupt entry k (1-8) belongs to an open port.
bool UartInterruptSlotInUse(std::uint8_t slot);

// Run once at program start, after the layer's start-up.
void UartDriverStartup();
