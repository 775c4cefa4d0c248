// Where each COM index's UART lies and what it is: the per-index address
// tables, the COM3/COM4 choice, the presence test, the chip type with its
// FIFO, and the saving and restoring of a chip's whole register state.
#pragma once

#include <array>
#include <cstdint>

#include "comm/port_table.h"

// The 8250/16450/16550 register set, as offsets from the base address.
namespace uart {
inline constexpr std::uint16_t kData = 0;             // receive/transmit; divisor low with DLAB
inline constexpr std::uint16_t kInterruptEnable = 1;  // divisor high with DLAB
inline constexpr std::uint16_t kInterruptId = 2;      // read
inline constexpr std::uint16_t kFifoControl = 2;      // write
inline constexpr std::uint16_t kLineControl = 3;
inline constexpr std::uint16_t kModemControl = 4;
inline constexpr std::uint16_t kLineStatus = 5;
inline constexpr std::uint16_t kModemStatus = 6;
inline constexpr std::uint16_t kScratch = 7;
inline constexpr std::uint16_t kDivisorLow = 0;
inline constexpr std::uint16_t kDivisorHigh = 1;

// Line control.
inline constexpr std::uint8_t kDivisorLatch = 0x80;
inline constexpr std::uint8_t kBreak = 0x40;
// Line status, modem control and modem status bits: with the port record
// (comm/port_table.h).
// Interrupt identification.
inline constexpr std::uint8_t kNoInterrupt = 0x01;
inline constexpr std::uint8_t kCauseMask = 0x06;
inline constexpr std::uint8_t kCauseModemStatus = 0x00;
inline constexpr std::uint8_t kCauseTransmitEmpty = 0x02;
inline constexpr std::uint8_t kCauseReceived = 0x04;
inline constexpr std::uint8_t kCauseLineStatus = 0x06;
inline constexpr std::uint8_t kFifoStateMask = 0xC0;
inline constexpr std::uint8_t kFifosOn = 0xC0;
inline constexpr std::uint8_t kFifoBroken = 0x80;
// FIFO control.
inline constexpr std::uint8_t kFifoEnable = 0x01;
inline constexpr std::uint8_t kFifoProbe = 0xC1;  // enabled, trigger level 14
// Written to the scratch register: a chip without one does not give it back.
inline constexpr std::uint8_t kScratchProbe = 0xF0;
}  // namespace uart

inline constexpr std::uint8_t kComIndexes = 8;  // COM1 .. COM8

// The per-index tables as a program starts with them.
inline constexpr std::array<std::uint16_t, kComIndexes> kComBaseStart = {
    0x3F8, 0x2F8, 0x3E8, 0x2E8, 0x4220, 0x4228, 0x5220, 0x5228};
inline constexpr std::array<std::uint8_t, kComIndexes> kComIrqStart = {4, 3, 4, 3, 3, 3, 3, 3};
inline constexpr std::array<std::uint8_t, kComIndexes> kComVectorStart = {0x0C, 0x0B, 0x0C, 0x0B,
                                                                          0x0B, 0x0B, 0x0B, 0x0B};

// Where COM index i is now: changed by PortSetAddress and the COM3/COM4 choice.
extern std::array<std::uint16_t, kComIndexes> ComBaseTable;
extern std::array<std::uint8_t, kComIndexes> ComIrqTable;
extern std::array<std::uint8_t, kComIndexes> ComVectorTable;

struct ComAddress {
  std::uint16_t base;
  std::uint8_t irq;
  std::uint8_t vector;
};

// The two address pairs for COM3 (index 2) and COM4 (index 3).
inline constexpr ComAddress kCom34Alternative[2] = {{0x3220, 3, 0x0B}, {0x3228, 3, 0x0B}};
inline constexpr ComAddress kCom34Standard[2] = {{0x3E8, 4, 0x0C}, {0x2E8, 3, 0x0B}};

// Puts the three tables back to their start values.
void ComTablesReset();

// UART type codes of UartDetect.
namespace UartType {
inline constexpr std::uint8_t None = 0;
inline constexpr std::uint8_t Uart8250B = 1;   // no scratch register
inline constexpr std::uint8_t Uart16450 = 2;   // scratch register, no FIFO
inline constexpr std::uint8_t Uart16550 = 3;   // FIFO present but unusable
inline constexpr std::uint8_t Uart16550A = 4;  // working FIFOs
}  // namespace UartType

inline constexpr const char* kUartTypeNames[5] = {"No UART", "8250B", "8250A/16450", "16550",
                                                  "16550A"};

bool UartPresent(std::uint16_t base);
std::uint8_t UartDetect(std::uint16_t base, bool checkPresence);
bool UartFifoEnabled(std::uint16_t base);
void UartSetFifo(std::uint16_t base, bool enable, std::uint8_t trigger);
// The machine puts COM3 and COM4 at the alternative addresses.
bool IsPs2Class();
// Makes the COM3/COM4 choice of Com34Mode for index 2 or 3, into the tables.
void ChooseCom34Address(std::uint8_t index);
// Slot 29 as the UART driver fills it; affects ports opened afterwards.
void PortSetAddress(std::uint8_t index, std::uint16_t base, std::uint8_t irq, std::uint8_t vector);
void UartSaveRegisters(std::uint16_t base, PortStateRecord& state);
void UartRestoreRegisters(std::uint16_t base, const PortStateRecord& state);
