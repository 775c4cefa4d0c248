// 64 KB from PortPutChar through the ring, the handler and the 16550 model
// to a caller: the in-process test peer, next to a host line on loopback
// TCP with telnet framing, read by a thread on the far end. The host line
// should cost little next to the peer, and leave in few writes: the
// counter writes_per_64KB is the line's write calls for each 64 KB.
//
// The TCP line is pumped as the machine pumps it: at interrupt windows,
// at most once a millisecond, where output waits to make up 4 KB or to be
// a millisecond old.
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "comm/port_table.h"
#include "comm/uart_detect.h"
#include "comm/uart_driver.h"
#include "platform/host/lines.h"
#include "platform/machine.h"
#include "platform/pc/host_line.h"
#include "platform/pc/serial_line.h"

namespace {

constexpr std::uint16_t kCom1 = 0x3F8;
constexpr std::size_t kBlock = 64 * 1024;

struct OpenPort {
  explicit OpenPort(std::shared_ptr<SerialLine> line)
      : machine(Config(std::move(line))), scope(machine) {
    PortLayerStartup();
    UartDriverStartup();
    PortTable.PortOpen(handle, 0, 5000, 5000);
    UartSetFifo(kCom1, true, 8);
    PortTable.PortSetModemControl(handle, true, true);
    PortTable.PortSetHardwareFlow(handle, true, 4000, 500, 0x0A);
  }
  ~OpenPort() { PortTable.PortClose(handle); }

  static MachineConfig Config(std::shared_ptr<SerialLine> line) {
    MachineConfig c;
    c.stdoutSink = [](std::string_view) {};
    UartConfig u;
    u.base = kCom1;
    u.irq = 4;
    u.line = std::move(line);
    c.uarts.push_back(std::move(u));
    return c;
  }

  // The kit's output loop: PortPutChar, waiting for room in windows.
  void Put64K() {
    for (std::size_t i = 0; i < kBlock; ++i) {
      while (!PortTable.PortTransmitReady(handle)) machine.Window();
      PortTable.PortPutChar(handle, static_cast<std::uint8_t>(i));
    }
  }

  Machine machine;
  MachineScope scope;
  PortRef handle = nullptr;
};

void BM_PutCharToTestPeer(benchmark::State& state) {
  auto peer = std::make_shared<TestPeer>();
  OpenPort port(peer);
  for (auto _ : state) {
    port.Put64K();
    while (peer->Received().size() < kBlock) port.machine.Window();
    peer->TakeReceived();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlock));
}
BENCHMARK(BM_PutCharToTestPeer)->Unit(benchmark::kMillisecond);

// The caller's end: accepts the door's connection and reads all it gets.
class Caller {
 public:
  Caller() {
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(m_listener, 1);
    socklen_t len = sizeof a;
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    m_thread = std::thread([this] {
      const int fd = accept(m_listener, nullptr, nullptr);
      char buf[65536];
      ssize_t n;
      while (fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0)
        received += static_cast<std::size_t>(n);
      if (fd >= 0) close(fd);
    });
  }
  ~Caller() {
    m_thread.join();
    close(m_listener);
  }

  std::uint16_t port = 0;
  std::atomic<std::size_t> received{0};

 private:
  int m_listener = -1;
  std::thread m_thread;
};

// 64 KB of i & 0xFF holds 256 IACs, each doubled on the wire.
constexpr std::size_t kWireBlock = kBlock + kBlock / 256;

void BM_PutCharToTcpTelnet(benchmark::State& state) {
  Caller caller;
  host::LineBinding b = host::BindLine("COM1", "tcp:127.0.0.1:" + std::to_string(caller.port));
  if (!b.line) {
    state.SkipWithError(b.error.c_str());
    return;
  }
  host::Line* host = b.line.get();
  auto line = std::make_shared<HostSerialLine>(std::move(b.line));
  const std::uint64_t writesBefore = host->Counts().writes;
  std::size_t expected = caller.received + 12;  // the opening offers
  {
    OpenPort port(line);
    for (auto _ : state) {
      port.Put64K();
      expected += kWireBlock;
      while (caller.received < expected) port.machine.Window();
    }
    if (host->Counts().overflowed != 0) state.SkipWithError("bytes lost");
  }
  state.counters["writes_per_64KB"] = static_cast<double>(host->Counts().writes - writesBefore) /
                                      static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlock));
}

BENCHMARK(BM_PutCharToTcpTelnet)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
