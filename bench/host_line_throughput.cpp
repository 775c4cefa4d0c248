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

#include <cstdint>
#include <memory>
#include <string>

#include "bench/bench_port.h"
#include "bench/loopback_caller.h"
#include "comm/port_table.h"
#include "comm/uart_detect.h"
#include "comm/uart_driver.h"
#include "platform/host/line_charset.h"
#include "platform/host/lines.h"
#include "platform/pc/host_line.h"
#include "platform/pc/machine.h"
#include "tests/test_peer.h"

namespace {

constexpr std::size_t kBlock = 64 * 1024;

struct OpenPort : BenchPort {
  explicit OpenPort(std::shared_ptr<SerialLine> line) : BenchPort(std::move(line)) {}

  // The kit's output loop: PortPutChar, waiting for room in windows.
  void Put64K() {
    for (std::size_t i = 0; i < kBlock; ++i) {
      while (!PortTable.PortTransmitReady(handle)) machine.Window();
      PortTable.PortPutChar(handle, static_cast<std::uint8_t>(i));
    }
  }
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

// 64 KB of i & 0xFF holds 256 IACs, each doubled on the wire.
constexpr std::size_t kWireBlock = kBlock + kBlock / 256;

void BM_PutCharToTcpTelnet(benchmark::State& state) {
  LoopbackCaller caller;
  host::Line* host = nullptr;
  std::shared_ptr<HostSerialLine> line = caller.Dial(state, host);
  if (!line) return;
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

// The same with ",utf8": every byte of the kit's read by the escape-
// sequence parser and sent as its UTF-8 glyph (two or three bytes from 128
// on), for a caller on an xterm-class terminal; and both without telnet
// (",raw"), where no byte takes the slow path. The wire's length comes
// from a second writer fed the same blocks.
void PutCharTo(benchmark::State& state, const std::string& options, bool telnet, bool utf8) {
  LoopbackCaller caller;
  host::Line* host = nullptr;
  std::shared_ptr<HostSerialLine> line = caller.Dial(state, host, options);
  if (!line) return;
  std::string block;
  for (std::size_t i = 0; i < kBlock; ++i) block += static_cast<char>(i);
  host::Utf8Writer shadow;
  std::string wire;
  std::size_t expected = caller.received + (telnet ? 12 : 0);  // the opening offers
  std::size_t wireBytes = 0;
  {
    OpenPort port(line);
    for (auto _ : state) {
      port.Put64K();
      wire.clear();
      if (utf8)
        shadow.Write(reinterpret_cast<const std::uint8_t*>(block.data()), block.size(), wire);
      const std::size_t sent = utf8 ? wire.size() : telnet ? kWireBlock : kBlock;
      expected += sent;
      wireBytes += sent;
      while (caller.received < expected) port.machine.Window();
    }
    if (host->Counts().overflowed != 0) state.SkipWithError("bytes lost");
  }
  state.counters["wire_per_64KB"] =
      static_cast<double>(wireBytes) / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlock));
}

void BM_PutCharToTcpTelnetUtf8(benchmark::State& state) { PutCharTo(state, ",utf8", true, true); }
void BM_PutCharToTcpRaw(benchmark::State& state) { PutCharTo(state, ",raw", false, false); }
void BM_PutCharToTcpRawUtf8(benchmark::State& state) { PutCharTo(state, ",raw,utf8", false, true); }
BENCHMARK(BM_PutCharToTcpTelnetUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PutCharToTcpRaw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PutCharToTcpRawUtf8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
