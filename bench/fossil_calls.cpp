// What one call of the kit's output and carrier paths costs over the FOSSIL
// driver and the machine's FOSSIL, on a test peer: a status call
// (interrupt 14h, 03h), the carrier test of the port services, a byte sent
// as the kit sends it (transmit-ready, then put), and an interrupt window
// with and without a FOSSIL port on the board. DoorShowFile pays two
// carrier tests and one byte sent per character it shows: the three
// together are a shown character.
#include <benchmark/benchmark.h>

#include <memory>

#include "comm/fossil_driver.h"
#include "comm/port_services.h"
#include "comm/port_table.h"
#include "platform/pc/machine.h"
#include "platform/ports.h"
#include "tests/test_peer.h"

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
  int sent = 0;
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

// A byte sent as the kit sends it: transmit-ready, then put. What the
// test peer took is dropped now and then.
void SendAsTheKit(Board& b) {
  while (!PortTable.PortTransmitReady(b.handle)) {
  }
  PortTable.PortPutChar(b.handle, 'x');
  if (++b.sent == 4096) {
    b.peer->TakeReceived();
    b.sent = 0;
  }
}

void BM_FossilSendChar(benchmark::State& state) {
  Board b(true);
  for (auto _ : state) SendAsTheKit(b);
}
BENCHMARK(BM_FossilSendChar);

// One character as DoorShowFile pays for it over the FOSSIL: its own
// carrier test, DoorWrite's, and the byte sent.
void BM_FossilShownChar(benchmark::State& state) {
  Board b(true);
  for (auto _ : state) {
    benchmark::DoNotOptimize(PortCarrier(b.handle));
    benchmark::DoNotOptimize(PortCarrier(b.handle));
    SendAsTheKit(b);
  }
}
BENCHMARK(BM_FossilShownChar);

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
