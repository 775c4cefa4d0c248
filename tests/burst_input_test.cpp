// A caller's burst (a paste, a flood) on the host line a BBS hands over,
// over the UART and over the FOSSIL, at a prompt and in chat: every byte
// reaches the door in order, none lost to an overrun, the burst is taken
// at the program's pace and the key after it a pass after its last byte,
// not a sleep per byte later. The machine runs on the host's clock, as the door does.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "kit/interact/door_input.h"
#include "kit/startup/door_settings.h"
#include "platform/host/lines.h"
#include "platform/pc/host_line.h"
#include "tests/line_peers.h"
#include "tests/remote_board.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kAltC = 0x2E00;
constexpr std::uint8_t kAltShift = 0x08;
constexpr char kKeyAfter = '#';
constexpr char kEsc = 27;
// A pass takes microseconds; a sleeping one a tick or a fifth of a second.
constexpr auto kKeyAfterWithin = std::chrono::milliseconds(100);
// The whole burst is taken at the program's pace, not a byte a sleep:
// far more than a loaded machine under a sanitizer needs (7 s for 1 MB
// in chat).
std::chrono::milliseconds TimeFor(std::size_t bytes) {
  return std::chrono::milliseconds(5000 + bytes * 15000 / (1 << 20));
}
// A case that has not ended by then has lost the caller's bytes: the
// caller hangs up and the door ends.
constexpr auto kCaseLimit = std::chrono::seconds(60);

struct BurstCase {
  const char* name;
  std::size_t bytes;
  bool fossil;
  bool chat;
};
void PrintTo(const BurstCase& c, std::ostream* os) { *os << c.name; }

// Letters only: no ESC to start a key sequence, no CR or BS that chat
// echoes as more than the key.
std::string Burst(std::size_t n) {
  std::string s(n, 'a');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return s;
}

// The caller's view of chat's echo: the keys, without the colour sequences
// around them.
std::string Keys(const std::string& echo) {
  std::string keys;
  for (std::size_t i = 0; i < echo.size(); ++i) {
    if (echo[i] != kEsc) {
      keys += echo[i];
      continue;
    }
    if (i + 1 < echo.size() && echo[i + 1] == '[') {
      i += 2;
      while (i < echo.size() && !(echo[i] >= '@' && echo[i] <= '~')) ++i;
    } else {
      keys += echo[i];
    }
  }
  return keys;
}

// Writes all of it, as the socket takes it, until the socket is shut.
void WriteAll(int fd, const std::string& bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return;
    at += static_cast<std::size_t>(n);
  }
}

class BurstInput : public ::testing::TestWithParam<BurstCase> {};

TEST_P(BurstInput, EveryByteInOrderAndTheKeyAfterAtOnce) {
  const BurstCase& c = GetParam();
  const std::string burst = Burst(c.bytes);
  auto [doorEnd, callerEnd] = peers::SocketPair();
  RemoteBoard board;
  board.fossil = c.fossil;
  auto line = std::make_shared<HostSerialLine>(
      host::BindLine("COM1", "fd:" + std::to_string(doorEnd.get()) + ",raw").line);
  board.uarts = {UartOn(line)};
  VirtualPcOptions options = board.Options();
  if (c.fossil) options.fossil.lines = {line};
  options.realTime = true;
  VirtualPc pc(std::move(options));

  // The caller: the burst and the key after it at once; in chat, once the
  // key after is echoed, ESC to end the chat and the key that ends the
  // door. It hangs up when the case runs out of time.
  std::atomic<bool> ended = false;
  std::string echo;
  Clock::time_point lastEchoedAt{}, keyAfterEchoedAt{};
  const Clock::time_point start = Clock::now();
  std::thread writer([&, fd = callerEnd.get()] { WriteAll(fd, burst + kKeyAfter); });
  std::thread reader([&, fd = callerEnd.get()] {
    const auto until = Clock::now() + kCaseLimit;
    int phase = 0;  // chat: 0 until the key after is echoed, 1 until the ESC is
    while (!ended && Clock::now() < until) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      char buffer[16384];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      echo.append(buffer, static_cast<std::size_t>(n));
      if (!c.chat) continue;
      const std::size_t keys = Keys(echo).size();
      if (lastEchoedAt == Clock::time_point{} && keys >= burst.size()) lastEchoedAt = Clock::now();
      if (phase == 0 && keys > burst.size()) {
        keyAfterEchoedAt = Clock::now();
        (void)!::write(fd, &kEsc, 1);
        phase = 1;
      } else if (phase == 1 && keys > burst.size() + 1) {
        (void)!::write(fd, "Z", 1);
        phase = 2;
      }
    }
    if (!ended) ::shutdown(fd, SHUT_RDWR);
  });

  std::size_t inOrder = 0;
  std::uint8_t keyAfter = 0, lastKey = 0;
  Clock::time_point lastTakenAt{}, keyAfterTakenAt{};
  const int status = board.Run(pc, [&] {
    if (DoorSettings.LocalMode) return ADD_FAILURE() << "the call is not remote";
    if (c.chat) {
      pc.machine().Keys().TypeKeys({{kAltC, kAltShift}});
      lastKey = DoorGetKey();
      return;
    }
    while (inOrder < burst.size() && DoorGetKey() == static_cast<std::uint8_t>(burst[inOrder]))
      ++inOrder;
    lastTakenAt = Clock::now();
    keyAfter = DoorGetKey();
    keyAfterTakenAt = Clock::now();
  });
  ended = true;
  // A door that ended early leaves the writer held by a full socket.
  ::shutdown(callerEnd.get(), SHUT_RDWR);
  writer.join();
  reader.join();

  EXPECT_EQ(status, 0);
  if (c.chat) {
    const std::string keys = Keys(echo);
    EXPECT_EQ(keys.size(), burst.size() + 2);
    EXPECT_TRUE(keys.starts_with(burst + kKeyAfter + kEsc))
        << "first difference at "
        << std::mismatch(burst.begin(), burst.end(), keys.begin(), keys.end()).first -
               burst.begin();
    EXPECT_EQ(lastKey, 'Z');
    EXPECT_LE(keyAfterEchoedAt - lastEchoedAt, kKeyAfterWithin);
    EXPECT_LE(keyAfterEchoedAt - start, TimeFor(burst.size()));
    return;
  }
  EXPECT_EQ(inOrder, burst.size());
  EXPECT_EQ(keyAfter, kKeyAfter);
  EXPECT_LE(keyAfterTakenAt - lastTakenAt, kKeyAfterWithin);
  EXPECT_LE(keyAfterTakenAt - start, TimeFor(burst.size()));
}

INSTANTIATE_TEST_SUITE_P(Bursts, BurstInput,
                         ::testing::Values(BurstCase{"uartPrompt1K", 1024, false, false},
                                           BurstCase{"uartPrompt4500", 4500, false, false},
                                           BurstCase{"uartPrompt6K", 6144, false, false},
                                           BurstCase{"uartPrompt64K", 65536, false, false},
                                           BurstCase{"uartPrompt1M", 1 << 20, false, false},
                                           BurstCase{"fossilPrompt1K", 1024, true, false},
                                           BurstCase{"fossilPrompt4500", 4500, true, false},
                                           BurstCase{"fossilPrompt64K", 65536, true, false},
                                           BurstCase{"fossilPrompt1M", 1 << 20, true, false},
                                           BurstCase{"uartChat1K", 1024, false, true},
                                           BurstCase{"uartChat4500", 4500, false, true},
                                           BurstCase{"uartChat64K", 65536, false, true},
                                           BurstCase{"uartChat1M", 1 << 20, false, true},
                                           BurstCase{"fossilChat1K", 1024, true, true},
                                           BurstCase{"fossilChat4500", 4500, true, true},
                                           BurstCase{"fossilChat64K", 65536, true, true},
                                           BurstCase{"fossilChat1M", 1 << 20, true, true}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
