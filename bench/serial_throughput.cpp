// Bytes per second through the UART driver on the virtual PC, both ways:
// PortPutChar -> transmit ring -> interrupt handler -> 16550 model -> the
// far side, and the far side -> model -> handler -> receive ring ->
// PortGetChar. The port is opened as the kit opens it: FIFOs at trigger 8,
// DTR and RTS up, RTS pacing at 4000/500 and sending only while CTS.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench/bench_port.h"
#include "comm/port_table.h"
#include "comm/uart_detect.h"
#include "comm/uart_driver.h"
#include "platform/pc/machine.h"
#include "platform/pc/serial_line.h"
#include "platform/pc/uart16550.h"
#include "platform/ports.h"

namespace {

constexpr std::size_t kBlock = 256 * 1024;

// A far side that takes everything at once and sends from a block of
// bytes while RTS is up, as a caller's line with room to spare would.
class BenchLine final : public SerialLine {
 public:
  explicit BenchLine(std::size_t size) : m_data(size) {
    for (std::size_t i = 0; i < size; ++i) m_data[i] = static_cast<std::uint8_t>(i * 7 + 3);
  }
  void Transmit(std::uint8_t byte) override {
    ++m_received;
    m_sum += byte;
  }
  bool Peek(WireByte& b) override {
    if (!m_rts || m_next == m_limit) return false;
    b = WireByte{};
    b.value = m_data[m_at];
    return true;
  }
  void Pop() override {
    ++m_next;
    if (++m_at == m_data.size()) m_at = 0;
  }
  ModemInputs Inputs() override { return {true, true, true, false}; }
  void SetOutputs(bool, bool rts) override {
    if (rts != m_rts) Changed();
    m_rts = rts;
  }

  // Lets n more bytes go to the chip.
  void Offer(std::size_t n) {
    m_limit += n;
    Changed();
  }
  std::size_t Received() const { return m_received; }

 private:
  std::vector<std::uint8_t> m_data;
  std::size_t m_next = 0;
  std::size_t m_at = 0;  // m_next within the block
  std::size_t m_limit = 0;
  std::size_t m_received = 0;
  std::uint64_t m_sum = 0;
  bool m_rts = false;
};

// The port on the benchmark's own line, which it reads back.
struct OpenPort : BenchPort {
  explicit OpenPort(std::shared_ptr<BenchLine> l) : BenchPort(l), line(std::move(l)) {}
  std::shared_ptr<BenchLine> line;
};

void BM_PutCharToPeer(benchmark::State& state) {
  auto line = std::make_shared<BenchLine>(1);
  OpenPort port(line);
  if (PortError != 0) {
    state.SkipWithError("port did not open");
    return;
  }
  for (auto _ : state) {
    const std::size_t start = line->Received();
    for (std::size_t i = 0; i < kBlock; ++i) {
      // As the kit waits for room; the wait is an interrupt window.
      while (!PortTable.PortTransmitReady(port.handle)) port.machine.Window();
      PortTable.PortPutChar(port.handle, static_cast<std::uint8_t>(i));
    }
    while (line->Received() - start < kBlock) port.machine.Window();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlock));
}
BENCHMARK(BM_PutCharToPeer)->Unit(benchmark::kMillisecond);

void BM_PeerToGetChar(benchmark::State& state) {
  auto line = std::make_shared<BenchLine>(4096);
  OpenPort port(line);
  if (PortError != 0) {
    state.SkipWithError("port did not open");
    return;
  }
  std::uint64_t sum = 0;
  for (auto _ : state) {
    line->Offer(kBlock);
    for (std::size_t got = 0; got < kBlock;) {
      // As the kit polls: an interrupt window when nothing waits.
      if (!PortTable.PortCharReady(port.handle)) {
        port.machine.Window();
        continue;
      }
      std::uint8_t c;
      PortTable.PortGetChar(port.handle, c);
      sum += c;
      ++got;
    }
  }
  benchmark::DoNotOptimize(sum);
  if (port.handle->Overflows != 0) state.SkipWithError("bytes lost");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlock));
}
BENCHMARK(BM_PeerToGetChar)->Unit(benchmark::kMillisecond);

// One register access and the interrupt window after it, the unit every
// figure above is made of: a line-status read with nothing pending.
void BM_RegisterAccess(benchmark::State& state) {
  auto line = std::make_shared<BenchLine>(1);
  OpenPort port(line);
  std::uint8_t lsr = 0;
  for (auto _ : state) {
    lsr |= PortIn(kBenchCom1 + pc16550::kLineStatus);
  }
  benchmark::DoNotOptimize(lsr);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_RegisterAccess);

}  // namespace

BENCHMARK_MAIN();
