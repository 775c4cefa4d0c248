// How soon a door waiting in DoorGetKey has a caller's byte: COM1's line is
// one end of a socketpair, the caller writes one byte to the other end at
// a random point of the door's tick, and the time from that write to
// DoorGetKey returning is the iteration's time. A burst (a pasted line,
// a cursor key's sequence) is written at once and timed to its last key. The machine runs on the
// host clock, as the door does. The line is the tests' plain descriptor
// line, or the host line a COM1=fd:N binding gives the door (telnet on).
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "comm/port_table.h"
#include "kit/interact/door_input.h"
#include "kit/startup/door_settings.h"
#include "kit/startup/port_open.h"
#include "platform/host/lines.h"
#include "platform/pc/host_line.h"
#include "platform/pc/machine.h"
#include "platform/runtime.h"
#include "tests/descriptor_line.h"

namespace {

using Clock = std::chrono::steady_clock;

// A BIOS tick: the door sleeps at most this long at a time.
constexpr double kTickMicros = 86400e6 / 1573040;
// What a caller's key may take to reach the door.
constexpr double kPromptly = 0.001;

using LineOn = std::shared_ptr<SerialLine> (*)(int fd);

void KeysReachDoorGetKey(benchmark::State& state, LineOn lineOn, int keys) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
    state.SkipWithError("socketpair");
    return;
  }
  MachineConfig config;
  config.stdoutSink = [](std::string_view) {};
  UartConfig com1;
  com1.line = lineOn(pair[0]);
  if (!com1.line) {
    state.SkipWithError("no line");
    return;
  }
  config.uarts.push_back(com1);
  Machine machine(std::move(config));
  MachineScope scope(machine);
  std::mt19937 random(std::random_device{}());
  std::uniform_real_distribution<double> phase(0, kTickMicros);
  RunProgram([&] {
    ProgramStartup();
    PortTable.PortOpen(PortHandle, 0, 1000, 1000);
    if (PortError != 0) {
      state.SkipWithError("port did not open");
      return;
    }
    PortTable.PortSetModemControl(PortHandle, true, true);
    DoorSettings.LocalMode = false;
    DoorSettings.CarrierCheck = true;
    std::string burst;
    for (int i = 0; i < keys; ++i) burst += static_cast<char>('a' + i % 26);
    double slowest = 0;
    int late = 0;
    for (auto _ : state) {
      std::atomic<Clock::time_point::rep> sentAt{0};
      const auto delay = std::chrono::microseconds(static_cast<long>(phase(random)));
      std::thread caller([&] {
        std::this_thread::sleep_for(delay);
        sentAt = Clock::now().time_since_epoch().count();
        (void)::write(pair[1], burst.data(), burst.size());
      });
      bool inOrder = true;
      for (char want : burst) inOrder = DoorGetKey() == static_cast<std::uint8_t>(want) && inOrder;
      const auto gotAt = Clock::now().time_since_epoch().count();
      caller.join();
      if (!inOrder) state.SkipWithError("wrong key");
      const double seconds = std::chrono::duration<double>(Clock::duration(gotAt - sentAt)).count();
      state.SetIterationTime(seconds);
      slowest = std::max(slowest, seconds);
      if (seconds > kPromptly) ++late;
    }
    state.counters["max_us"] = slowest * 1e6;
    state.counters["over_1ms"] = static_cast<double>(late);
    PortTable.PortClose(PortHandle);
  });
  ::close(pair[0]);
  ::close(pair[1]);
}

std::shared_ptr<SerialLine> PlainLine(int fd) { return std::make_shared<DescriptorLine>(fd); }

std::shared_ptr<SerialLine> HostLine(int fd) {
  host::LineBinding b = host::BindLine("COM1", "fd:" + std::to_string(fd));
  if (!b.line) return nullptr;
  return std::make_shared<HostSerialLine>(std::move(b.line));
}

void BM_ByteWakesDoorGetKey(benchmark::State& state) { KeysReachDoorGetKey(state, PlainLine, 1); }
BENCHMARK(BM_ByteWakesDoorGetKey)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

void BM_ByteWakesDoorGetKeyOnHostLine(benchmark::State& state) {
  KeysReachDoorGetKey(state, HostLine, 1);
}
BENCHMARK(BM_ByteWakesDoorGetKeyOnHostLine)
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);

// Forty keys written at once: the last one's time.
void BM_BurstReachesDoorGetKey(benchmark::State& state) {
  KeysReachDoorGetKey(state, PlainLine, 40);
}
BENCHMARK(BM_BurstReachesDoorGetKey)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
