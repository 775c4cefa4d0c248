// Throughput of DoorShowFile: one 64 KB ANSI picture made of real art from
// the corpus, paging off, to the local screen (headless) in a local call,
// and in a remote call to a caller on a loopback TCP socket (telnet) as
// well, through the FOSSIL driver and the machine's FOSSIL, and through the
// UART driver and the 16550 model. Both remote calls show the picture on
// the local screen too; a remote one is done when the last byte has been
// written to the socket.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "bench/bench_port.h"
#include "bench/loopback_caller.h"
#include "comm/fossil_driver.h"
#include "comm/port_services.h"
#include "comm/timers.h"
#include "comm/uart_detect.h"
#include "comm/uart_driver.h"
#include "kit/output/file_display.h"
#include "kit/startup/door_settings.h"
#include "kit/startup/port_open.h"
#include "platform/fossil.h"
#include "platform/host/lines.h"
#include "platform/intr.h"
#include "platform/pc/host_line.h"
#include "platform/pc/machine.h"
#include "platform/ports.h"
#include "platform/runtime.h"

namespace {

constexpr std::size_t kFileSize = 64 * 1024;

// Corpus pictures joined up to 64 KB, each cut at its SAUCE Ctrl-Z so the
// whole file is shown.
std::string MakePicture() {
  std::string art;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(MIRAVELT_CORPUS_DIR "/ansi", ec)) {
    const std::string ext = e.path().extension().string();
    if (ext != ".ans" && ext != ".ANS") continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string one = s.str();
    one = one.substr(0, one.find('\x1a'));
    art += one;
    if (art.size() >= kFileSize) break;
  }
  // Without the corpus, a picture of colour changes and text of that size.
  while (art.size() < kFileSize) art += "\x1b[1;33;44mMiravelt \x1b[0;36mshow file\r\n";
  art.resize(kFileSize, ' ');
  return art;
}

// The picture in a scratch directory that is the current one meanwhile.
class PictureDir {
 public:
  PictureDir() : picture(MakePicture()) {
    char tmpl[] = "/tmp/miravelt-bench-XXXXXX";
    m_dir = mkdtemp(tmpl);
    std::ofstream(m_dir + "/PICTURE.ANS", std::ios::binary) << picture;
    m_previous = std::filesystem::current_path().string();
    std::filesystem::current_path(m_dir);
  }
  ~PictureDir() {
    std::filesystem::current_path(m_previous);
    std::filesystem::remove_all(m_dir);
  }
  const std::string picture;

 private:
  std::string m_dir;
  std::string m_previous;
};

void BM_ShowFileLocal(benchmark::State& state) {
  PictureDir dir;
  MachineConfig config;
  config.stdoutSink = [](std::string_view) {};
  Machine machine(std::move(config));
  MachineScope scope(machine);
  for (auto _ : state) {
    RunProgram([] {
      ProgramStartup();
      DoorSettings.CarrierCheck = false;
      DoorShowFile("PICTURE.ANS", false);
    });
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * dir.picture.size()));
}
BENCHMARK(BM_ShowFileLocal)->Unit(benchmark::kMillisecond);

enum class Driver { Uart, Fossil };
constexpr std::uint32_t kDrainMicros = 5'000'000;

// The caller's port opened as the kit opens it for the driver.
void OpenCallerPort(Driver driver) {
  if (driver == Driver::Fossil) {
    DriverInstallFossil();
  } else if (!UartFifoEnabled(kBenchCom1)) {
    UartSetFifo(kBenchCom1, true, 8);
  }
  PortTable.PortOpen(PortHandle, 0, 5000, 5000);
  if (driver == Driver::Fossil)
    PortSetOptions(PortHandle, PortOptions::FossilTransmitWait | PortOptions::FossilCountFix);
  PortSetDtr(PortHandle, true);
  PortSetRts(PortHandle, true);
  PortEnableHardwareFlow(PortHandle, 4000, 500, 0x000A);
  PortClearOptions(PortHandle, PortOptions::DropOnClose);
  DoorSettings.LocalMode = false;
  DoorSettings.CarrierCheck = true;
}

// Until what the driver and the FOSSIL hold has reached the line.
void DrainPort(Driver driver) {
  if (driver == Driver::Uart) {
    PortDrainOutput(PortHandle, 182);
    return;
  }
  for (;;) {
    Registers r;
    r.SetAh(fossil::kStatus);
    Intr(fossil::kInterrupt, r);
    if ((r.Ah() & fossil::kOutputEmpty) != 0) break;
    ReleaseTimeSlice();
  }
}

// A board whose COM1 chip and FOSSIL port 0 share one line, as a sysop's
// binding gives it, to a caller on loopback TCP.
void ShowFileToSocket(benchmark::State& state, Driver driver) {
  PictureDir dir;
  LoopbackCaller caller;
  host::Line* host = nullptr;
  std::shared_ptr<HostSerialLine> line = caller.Dial(state, host);
  if (!line) return;
  {
    MachineConfig config = Com1Board(line);
    config.fossil.lines = {line};
    Machine machine(std::move(config));
    MachineScope scope(machine);
    // The BBS leaves the chip with DTR, RTS and OUT2 up; the UART driver
    // puts that back at each close.
    PortOut(kBenchCom1 + 4, 0x0B);
    for (auto _ : state) {
      RunProgram([driver] {
        ProgramStartup();
        OpenCallerPort(driver);
        DoorShowFile("PICTURE.ANS", false);
        DrainPort(driver);
      });
      if (!host->Drain(kDrainMicros)) state.SkipWithError("the socket did not take it all");
    }
    if (host->Counts().overflowed != 0) state.SkipWithError("bytes lost");
    state.counters["socket_writes"] = benchmark::Counter(static_cast<double>(host->Counts().writes),
                                                         benchmark::Counter::kAvgIterations);
  }
  line.reset();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * dir.picture.size()));
}

void BM_ShowFileFossilToSocket(benchmark::State& state) { ShowFileToSocket(state, Driver::Fossil); }
BENCHMARK(BM_ShowFileFossilToSocket)->Unit(benchmark::kMillisecond);

void BM_ShowFileUartToSocket(benchmark::State& state) { ShowFileToSocket(state, Driver::Uart); }
BENCHMARK(BM_ShowFileUartToSocket)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
