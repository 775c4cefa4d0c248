// Throughput of DoorShowFile to the local screen (headless): one 64 KB ANSI
// picture made of real art from the corpus, paging off, local call.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "kit/output/file_display.h"
#include "kit/startup/door_settings.h"
#include "platform/machine.h"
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

void BM_ShowFileLocal(benchmark::State& state) {
  char tmpl[] = "/tmp/miravelt-bench-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string picture = MakePicture();
  std::ofstream(dir + "/PICTURE.ANS", std::ios::binary) << picture;
  const std::string previous = std::filesystem::current_path().string();
  std::filesystem::current_path(dir);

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
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * picture.size()));
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ShowFileLocal)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
