// A virtual PC whose serial ports are wired to test peers. One 16550A at
// 0x3F8 on IRQ 4 unless told otherwise:
//
//   SerialPc pc;
//   pc.peer().Send("ATZ\r");
//
// or, on a VirtualPc of one's own:
//
//   VirtualPcOptions options;
//   options.uarts = {UartOn(peer), UartOn(nullptr, 0x2F8, 3)};  // COM2: no chip
//   VirtualPc pc(std::move(options));
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/pc/uart16550.h"
#include "tests/test_peer.h"
#include "tests/virtual_pc.h"

// A serial port for VirtualPcOptions::uarts on the given line.
UartConfig UartOn(std::shared_ptr<SerialLine> line, std::uint16_t base = 0x3F8,
                  std::uint8_t irq = 4, UartVariant variant = UartVariant::Uart16550A);

struct SerialPort {
  std::uint16_t base = 0x3F8;
  std::uint8_t irq = 4;
  UartVariant variant = UartVariant::Uart16550A;
};

class SerialPc {
 public:
  explicit SerialPc(UartVariant variant = UartVariant::Uart16550A);
  explicit SerialPc(std::vector<SerialPort> ports, VirtualPcOptions options = {});

  VirtualPc& pc() { return m_pc; }
  Machine& machine() { return m_pc.machine(); }
  TestPeer& peer(std::size_t port = 0) { return *m_peers.at(port); }
  Uart16550& uart(std::size_t port = 0);
  std::uint16_t base(std::size_t port = 0) const { return m_ports.at(port).base; }

  // A register of a port, through the bus: each access is an interrupt
  // window, as on the kit's side.
  std::uint8_t In(std::uint8_t offset, std::size_t port = 0);
  void Out(std::uint8_t offset, std::uint8_t value, std::size_t port = 0);
  // An interrupt window without a port access (a BIOS data read gives one).
  void Window() { machine().Window(); }

  // What a driver does to take a port's interrupt: the handler on the
  // IRQ's vector, the IRQ (and for 8-15 the cascade) unmasked.
  void InstallHandler(std::uint8_t irq, InterruptHandler handler);
  void UnmaskIrq(std::uint8_t irq);
  static std::uint8_t VectorOf(std::uint8_t irq) {
    return static_cast<std::uint8_t>(irq < 8 ? 0x08 + irq : 0x70 + irq - 8);
  }

 private:
  static VirtualPcOptions Wire(const std::vector<SerialPort>& ports,
                               std::vector<std::shared_ptr<TestPeer>>& peers,
                               VirtualPcOptions options);

  std::vector<SerialPort> m_ports;
  std::vector<std::shared_ptr<TestPeer>> m_peers;
  VirtualPc m_pc;
};
