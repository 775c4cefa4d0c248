// A door built from the kit for tests of its ends: the action named in
// TESTDOOR_ACTION runs after DoorInit; afterwards the local screen is
// printed on standard output so a test can read what the sysop saw. With
// TESTDOOR_SEAT set it listens for watchers as a headless door does.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "comm/timers.h"
#include "kit/interact/door_input.h"
#include "kit/output/door_output.h"
#include "kit/startup/door_settings.h"
#include "platform/host/bridges.h"
#include "platform/pc/machine.h"
#include "platform/pc/video.h"
#include "platform/runtime.h"

extern char** environ;

namespace {

volatile int g_zero = 0;
volatile int g_hundred = 100;
volatile bool g_forever = true;
// An address no mapping holds, kept where the compiler cannot see it.
volatile std::uintptr_t g_badAddress = 16;

int Recurse(int depth) {
  volatile char pad[512];
  pad[0] = static_cast<char>(depth);
  if (!g_forever) return pad[0];
  return Recurse(depth + 1) + pad[0];
}

void Act(const std::string& action) {
  if (action == "end") return;
  if (action == "key") {
    DoorGetKey();
    return;
  }
  if (action == "div0") {
    std::printf("%d", g_hundred / g_zero);
    return;
  }
  if (action == "range") CommandLineError(7);
  if (action == "segv") *reinterpret_cast<volatile int*>(g_badAddress) = 1;
  if (action == "stack") std::printf("%d", Recurse(0));
  if (action == "heap") {
    std::vector<char> huge(std::size_t{1} << 46);
    std::printf("%d", huge[0]);
  }
  if (action == "runerror") RunError(150);
  if (action == "halt") Halt(42);
  if (action == "busy") {
    // One idle pass (the seat opens), then three seconds of output with
    // the time slice never given up.
    ReleaseTimeSlice();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < end) DoorWrite("busy ");
  }
}

}  // namespace

int main(int argc, char** argv) {
  MachineConfig config;
  for (int i = 1; i < argc; ++i) config.params.emplace_back(argv[i]);
  for (char** e = environ; *e != nullptr; ++e) config.environment.emplace_back(*e);
  config.drives = host::DriveMapFromEnvironment();
  if (std::getenv("TESTDOOR_SEAT") != nullptr)
    config.watchSeat = [](std::string& notice) { return host::OpenWatchSeat(0, notice); };
  Machine machine(std::move(config));
  MachineScope scope(machine);
  const char* a = std::getenv("TESTDOOR_ACTION");
  const std::string action = a ? a : "end";
  const int status = RunProgram([&] {
    ProgramStartup();
    DoorInit();
    Act(action);
  });
  std::printf("\n--- screen ---\n");
  for (int row = 0; row < machine.Display().Rows(); ++row) {
    std::string s = machine.Display().RowText(row);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    std::printf("%s\n", host::Cp437ToUtf8(s).c_str());
  }
  return status;
}
