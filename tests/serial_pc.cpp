#include "tests/serial_pc.h"

#include "platform/ports.h"

UartConfig UartOn(std::shared_ptr<SerialLine> line, std::uint16_t base, std::uint8_t irq,
                  UartVariant variant) {
  UartConfig u;
  u.base = base;
  u.irq = irq;
  u.variant = variant;
  u.line = std::move(line);
  return u;
}

SerialPc::SerialPc(UartVariant variant) : SerialPc(std::vector<SerialPort>{{0x3F8, 4, variant}}) {}

SerialPc::SerialPc(std::vector<SerialPort> ports, VirtualPcOptions options)
    : m_ports(std::move(ports)), m_pc(Wire(m_ports, m_peers, std::move(options))) {}

VirtualPcOptions SerialPc::Wire(const std::vector<SerialPort>& ports,
                                std::vector<std::shared_ptr<TestPeer>>& peers,
                                VirtualPcOptions options) {
  for (const SerialPort& p : ports) {
    peers.push_back(std::make_shared<TestPeer>());
    options.uarts.push_back(UartOn(peers.back(), p.base, p.irq, p.variant));
  }
  return options;
}

Uart16550& SerialPc::uart(std::size_t port) { return *UartAt(machine(), base(port)); }

std::uint8_t SerialPc::In(std::uint8_t offset, std::size_t port) {
  return PortIn(static_cast<std::uint16_t>(base(port) + offset));
}

void SerialPc::Out(std::uint8_t offset, std::uint8_t value, std::size_t port) {
  PortOut(static_cast<std::uint16_t>(base(port) + offset), value);
}

void SerialPc::InstallHandler(std::uint8_t irq, InterruptHandler handler) {
  SetIntVec(VectorOf(irq), HandlerAddress(handler));
  UnmaskIrq(irq);
}

void SerialPc::UnmaskIrq(std::uint8_t irq) {
  if (irq < 8) {
    PortOut(0x21, static_cast<std::uint8_t>(PortIn(0x21) & ~(1u << irq)));
  } else {
    PortOut(0xA1, static_cast<std::uint8_t>(PortIn(0xA1) & ~(1u << (irq - 8))));
    PortOut(0x21, static_cast<std::uint8_t>(PortIn(0x21) & ~(1u << 2)));
  }
}
