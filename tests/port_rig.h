// COM1 opened by the UART driver, as the kit opens it, on a line of the
// test's choosing, for tests of what lies above the port table:
//
//   auto peer = std::make_shared<TestPeer>();
//   OpenPort port(peer);
//   peer->Send("OK\r");
//   port.Settle();
//
// Every pass of a service's wait asks the port's AbortCheck; OnPass puts
// a test there, to act at the moment it chooses or to stop the wait.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "comm/port_table.h"
#include "comm/timers.h"
#include "comm/uart_detect.h"
#include "comm/uart_driver.h"
#include "tests/serial_pc.h"

inline std::function<bool()> g_portPass;

class OpenPort {
 public:
  static constexpr std::uint16_t kCom1 = 0x3F8;

  explicit OpenPort(std::shared_ptr<SerialLine> line, std::uint16_t bufferSize = 1000)
      : pc(Board(std::move(line))) {
    PortLayerStartup();
    UartDriverStartup();
    PortTable.PortOpen(h, 0, bufferSize, bufferSize);
    if (PortError != 0 || h == nullptr) {
      ADD_FAILURE() << "open: " << PortError;
      return;
    }
    UartSetFifo(kCom1, true, 8);
    PortTable.PortSetModemControl(h, true, true);
    h->AbortCheck = [] { return g_portPass && g_portPass(); };
  }
  ~OpenPort() {
    g_portPass = nullptr;
    PortTable.PortClose(h);
  }

  // Called on each pass of a wait; true stops it (condition 2926).
  void OnPass(std::function<bool()> pass) { g_portPass = std::move(pass); }

  // Interrupt windows until the receive ring has stopped filling.
  void Settle() {
    int quiet = 0;
    for (int i = 0; i < 20000 && quiet < 8; ++i) {
      const std::uint16_t before = h->InCount;
      pc.machine().Window();
      quiet = h->InCount == before ? quiet + 1 : 0;
    }
  }

  // What waits in the receive ring, read from the record so that PortError
  // stays as the call under test left it.
  std::string Waiting() const {
    std::string s;
    const std::uint8_t* p = h->InTail;
    for (std::uint16_t i = 0; i < h->InCount; ++i) {
      s += static_cast<char>(*p);
      if (++p == h->InEnd) p = h->InStart;
    }
    return s;
  }

  // Ticks and microseconds of the machine's clock since a mark.
  std::int32_t TicksSince(std::int32_t mark) const { return TickCount() - mark; }
  std::uint64_t Micros() { return pc.clock().MonotonicMicros(); }

  VirtualPc pc;
  PortRef h = nullptr;

 private:
  static VirtualPcOptions Board(std::shared_ptr<SerialLine> line) {
    VirtualPcOptions o;
    o.uarts.push_back(UartOn(std::move(line), kCom1, 4));
    return o;
  }
};

// About 54.9 ms: the BIOS clock's tick.
inline constexpr double kMicrosPerTick = 86400e6 / TicksPerDay;
