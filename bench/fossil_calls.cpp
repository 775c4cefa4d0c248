// What one call of the kit's output and carrier paths costs over the FOSSIL
// driver and the machine's FOSSIL, on a test peer: a status call
// (interrupt 14h, 03h), the carrier test of the port services, a byte sent
// as the kit sends it (transmit-ready, then put), and an interrupt window
// with and without a FOSSIL port on the board. DoorShowFile pays two
// carrier tests and one byte sent per character it shows.
#include <benchmark/benchmark.h>

#include <memory>

#include "comm/fossil_driver.h"
#include "comm/port_services.h"
#include "comm/port_table.h"
#include "platform/machine.h"
#include "platform/pc/serial_line.h"
#include "platform/ports.h"

namespace {

// COM1's chip and FOSSIL port 0 on one test peer, the port opened by the
// FOSSIL driver.
struct Board {
  explicit Board(bool fossil) : machine(Config(peer, fossil)), scope(machine) {
    PortLayerStartup();
    DriverInstallFossil();
    if (fossil) PortTable.PortOpen(handle, 0, 5000, 5000);
  }
  ~Board() { PortCloseAll(); }

  static MachineConfig Config(const std::shared_ptr<TestPeer>& peer, bool fossil) {
    MachineConfig c;
    c.stdoutSink = [](std::string_view) {};
    UartConfig u;
    u.line = peer;
    c.uarts.push_back(std::move(u));
    if (fossil) c.fossil.lines = {peer};
    return c;
  }

  std::shared_ptr<TestPeer> peer = std::make_shared<TestPeer>();
  Machine machine;
  MachineScope scope;
  PortRef handle = nullptr;
};

void BM_FossilStatus(benchmark::State& state) {
  Board b(true);
  for (auto _ : state) benchmark::DoNotOptimize(FossilStatus(b.handle));
}
BENCHMARK(BM_FossilStatus);

void BM_FossilCarrier(benchmark::State& state) {
  Board b(true);
  for (auto _ : state) benchmark::DoNotOptimize(PortCarrier(b.handle));
}
BENCHMARK(BM_FossilCarrier);

void BM_FossilSendChar(benchmark::State& state) {
  Board b(true);
  int n = 0;
  for (auto _ : state) {
    while (!PortTable.PortTransmitReady(b.handle)) {
    }
    PortTable.PortPutChar(b.handle, 'x');
    if (++n == 4096) {
      b.peer->TakeReceived();
      n = 0;
    }
  }
}
BENCHMARK(BM_FossilSendChar);

void BM_WindowWithFossil(benchmark::State& state) {
  Board b(true);
  for (auto _ : state) b.machine.Window();
}
BENCHMARK(BM_WindowWithFossil);

void BM_WindowWithoutFossil(benchmark::State& state) {
  Board b(false);
  for (auto _ : state) b.machine.Window();
}
BENCHMARK(BM_WindowWithoutFossil);

// The interrupt flag cleared and restored, as the port services do around
// each step of the carrier test: the restore is an interrupt window.
void BM_InterruptFlagPair(benchmark::State& state) {
  Board b(true);
  for (auto _ : state) RestoreInterrupts(DisableInterrupts());
}
BENCHMARK(BM_InterruptFlagPair);

}  // namespace

BENCHMARK_MAIN();
