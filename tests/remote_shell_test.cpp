// The sysop's DOS shell in a remote call, the caller on a real socket
// through the host line a BBS's caller comes on: the leaving text reaches
// the caller before the shell runs and nothing more while it runs; a slow
// caller still gets all that was sent before, then both texts.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kit/interact/door_input.h"
#include "kit/interact/hot_keys.h"
#include "kit/output/door_output.h"
#include "kit/startup/door_settings.h"
#include "platform/host/lines.h"
#include "platform/pc/host_line.h"
#include "platform/pc/machine.h"
#include "shell/environment.h"
#include "shell/program_search.h"
#include "tests/line_peers.h"
#include "tests/remote_board.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;

constexpr std::uint16_t kAltJ = 0x2400;
constexpr std::uint8_t kAltShift = 0x08;
// How long the command interpreter stands in for the sysop's work.
constexpr auto kShellTime = std::chrono::milliseconds(300);
// Small socket buffers, so that a slow caller holds the door back soon.
constexpr int kSocketRoom = 4096;

// The command interpreter for the test, in the door's directory: it only
// takes its time.
constexpr char kInterpreter[] = "SHELL.COM";
void WriteInterpreter(const ScratchDir& dir) {
  dir.Write(kInterpreter, "#!/bin/sh\n/bin/sleep " +
                              std::to_string(static_cast<double>(kShellTime.count()) / 1e3) + "\n");
  std::filesystem::permissions(dir.path() + "/" + kInterpreter, std::filesystem::perms::owner_all);
}

struct Arrival {
  Clock::time_point at;
  char byte;
};

// The caller's end: every byte with the moment it came, taken `piece`
// bytes at a time with `pause` between; a moment after the leaving text
// the caller types `typed`, while the shell runs; once the return text is
// there the caller presses a key.
std::vector<Arrival> ReadUntilBack(int fd, std::size_t piece, microseconds pause,
                                   const std::string& typed) {
  std::vector<Arrival> got;
  std::string text;
  bool typing = !typed.empty();
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (text.find(kShellBack) == std::string::npos && Clock::now() < until) {
    if (typing && text.find(kShellLeaving) != std::string::npos) {
      std::this_thread::sleep_for(kShellTime / 3);
      (void)!::write(fd, typed.data(), typed.size());
      typing = false;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, std::min(piece, sizeof buffer));
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) got.push_back({Clock::now(), buffer[i]});
    text.append(buffer, static_cast<std::size_t>(n));
    std::this_thread::sleep_for(pause);
  }
  (void)!::write(fd, "z", 1);
  return got;
}

std::string Text(const std::vector<Arrival>& got) {
  std::string all;
  for (const Arrival& a : got) all += a.byte;
  return all;
}

// A remote call on COM1 bound to a socket as a BBS hands one over: the
// door writes `before`, then the sysop presses Alt+J; the caller reads as
// told and ends the wait with a key once "Thnx for waiting." is there.
std::vector<Arrival> AltJInACall(const std::string& before, std::size_t piece, microseconds pause,
                                 const std::string& typed = "", bool fossil = false) {
  // The kit's environment copy and interpreter live as long as the process.
  EnvCopy.reset();
  ComSpecPath.Clear();
  auto [doorEnd, callerEnd] = peers::SocketPair();
  setsockopt(doorEnd.get(), SOL_SOCKET, SO_SNDBUF, &kSocketRoom, sizeof kSocketRoom);
  setsockopt(callerEnd.get(), SOL_SOCKET, SO_RCVBUF, &kSocketRoom, sizeof kSocketRoom);
  RemoteBoard board;
  board.fossil = fossil;
  auto line = std::make_shared<HostSerialLine>(
      host::BindLine("COM1", "fd:" + std::to_string(doorEnd.get()) + ",raw").line);
  board.uarts = {UartOn(line)};
  WriteInterpreter(board.dir);
  VirtualPcOptions options = board.Options();
  if (fossil) options.fossil.lines = {line};
  options.environment.push_back(std::string("COMSPEC=") + kInterpreter);
  VirtualPc pc(std::move(options));
  std::vector<Arrival> got;
  std::thread caller([&, fd = callerEnd.get()] { got = ReadUntilBack(fd, piece, pause, typed); });
  int key = -1;
  const int status = board.Run(pc, [&] {
    // A local call would wait for a key the caller cannot give.
    if (DoorSettings.LocalMode) return ADD_FAILURE() << "the call is not remote";
    for (std::size_t at = 0; at < before.size(); at += 255)
      DoorWrite(String255(before.substr(at, 255)));
    pc.machine().Keys().TypeKeys({{kAltJ, kAltShift}});
    key = DoorGetKey();
  });
  caller.join();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(key, 'z');
  return got;
}

TEST(RemoteShell, TheCallerReadsTheLeavingTextBeforeTheShellAndNothingWhileItRuns) {
  const std::vector<Arrival> got = AltJInACall("", 4096, microseconds(0));
  const std::string leaving = kShellLeaving;
  ASSERT_EQ(Text(got), leaving + kShellBack);
  // The shell ran between the two texts: the leaving one was there before.
  const Arrival& lastLeaving = got[leaving.size() - 1];
  const Arrival& firstBack = got[leaving.size()];
  EXPECT_GE(firstBack.at - lastLeaving.at, kShellTime * 9 / 10);
}

// Behind by more than the sockets hold, the caller reads the rest of the
// screen and the leaving text once the shell has ended (the host line is
// not pumped while the interpreter runs), but nothing is lost or reordered.
TEST(RemoteShell, ASlowCallerGetsAllThatWasSentBeforeThenBothTexts) {
  const std::string screen(60000, '.');
  const std::vector<Arrival> got = AltJInACall(screen, 256, microseconds(1000));
  EXPECT_EQ(Text(got), screen + kShellLeaving + kShellBack);
}

// What the caller types while the shell runs is dropped with the rest:
// the key that ends the wait is the one pressed after the return text.
TEST(RemoteShell, KeysTypedWhileTheShellRunsNeverReachTheDoor) {
  for (bool fossil : {false, true}) {
    SCOPED_TRACE(fossil ? "FOSSIL" : "UART");
    const std::vector<Arrival> got =
        AltJInACall("", 4096, microseconds(0), std::string(100, 'x') + "q", fossil);
    EXPECT_EQ(Text(got), std::string(kShellLeaving) + kShellBack);
  }
}

}  // namespace
