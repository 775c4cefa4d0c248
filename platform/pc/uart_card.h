// A serial card: a UART decoded at eight ports from its base, its
// interrupt output on one IRQ line of the board, its wire a SerialLine.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/pc/device.h"
#include "platform/pc/serial_line.h"
#include "platform/pc/uart16550.h"

class Machine;

// A serial port on the board.
struct UartConfig {
  std::uint16_t base = 0x3F8;
  std::uint8_t irq = 4;
  UartVariant variant{};  // the 16550A
  // No line: no chip at the address, and its ports float at FFh.
  std::shared_ptr<SerialLine> line;
};

class UartCard final : public Device {
 public:
  static constexpr std::uint16_t kPorts = 8;

  // The chip's interrupt output drives the configured IRQ of the machine.
  UartCard(Machine& machine, const UartConfig& config);

  std::uint8_t In(std::uint16_t port) override {
    return m_uart.Read(static_cast<std::uint8_t>(port - m_base));
  }
  void Out(std::uint16_t port, std::uint8_t value) override {
    m_uart.Write(static_cast<std::uint8_t>(port - m_base), value);
  }
  void Serve() override { m_uart.Service(); }
  const bool& Due() const { return m_uart.Due(); }
  void Pump(std::uint64_t nowMicros, bool mayRead) override;
  // The line sends what it holds and names what to wait for. The pass
  // does not sleep while the card holds input the program can take now:
  // news from the line since the last pass (a byte, a modem line), bytes
  // the chip or its line offer the program's handler, and bytes the
  // handler took that the program works through a pass at a time.
  void BeforeIdle(IdleWait& wait) override;
  // What the caller sent while a child program ran is not the program's.
  void AfterChild() override { m_uart.Line().DropReceived(); }

  std::uint16_t Base() const { return m_base; }
  Uart16550& Chip() { return m_uart; }

 private:
  // The chip's interrupt output onto the card's IRQ line of the machine.
  static void DriveIrq(void* card, bool level);

  std::uint16_t m_base;
  Machine& m_machine;
  std::uint8_t m_irq;
  std::uint32_t m_irqSource;
  Uart16550 m_uart;
  std::uint32_t m_changesAtIdle = 0;
  std::uint32_t m_takenAtIdle = 0;
  std::uint64_t m_passesOwed = 0;  // bytes the handler took, not yet worked through
};

// The chip of the card at a serial base address, if the board has one there.
Uart16550* UartAt(Machine& machine, std::uint16_t base);
