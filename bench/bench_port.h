// COM1 on a line of the benchmark's choosing, opened as the kit opens it
// (FIFO on, DTR and RTS up, hardware flow 4000/500/000Ah), for the
// benchmarks of bytes through the UART driver and the 16550 model.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "comm/port_table.h"
#include "comm/uart_detect.h"
#include "comm/uart_driver.h"
#include "platform/pc/machine.h"
#include "platform/pc/serial_line.h"

inline constexpr std::uint16_t kBenchCom1 = 0x3F8;

// A board with COM1 on the line and standard output swallowed.
inline MachineConfig Com1Board(std::shared_ptr<SerialLine> line) {
  MachineConfig c;
  c.stdoutSink = [](std::string_view) {};
  UartConfig u;
  u.base = kBenchCom1;
  u.irq = 4;
  u.line = std::move(line);
  c.uarts.push_back(std::move(u));
  return c;
}

struct BenchPort {
  explicit BenchPort(std::shared_ptr<SerialLine> line)
      : machine(Com1Board(std::move(line))), scope(machine) {
    PortLayerStartup();
    UartDriverStartup();
    PortTable.PortOpen(handle, 0, 5000, 5000);
    UartSetFifo(kBenchCom1, true, 8);
    PortTable.PortSetModemControl(handle, true, true);
    PortTable.PortSetHardwareFlow(handle, true, 4000, 500, 0x0A);
  }
  ~BenchPort() { PortTable.PortClose(handle); }
  BenchPort(const BenchPort&) = delete;
  BenchPort& operator=(const BenchPort&) = delete;

  Machine machine;
  MachineScope scope;
  PortRef handle = nullptr;
};
