// The kit's UART driver on the 16550 model whose wire is a host line: the
// same port calls a door makes, with a real descriptor at the far end.
// Every byte value both ways, carrier lost when the caller goes, the kit's
// DTR hang-up, and a caller who stops reading holding the kit by CTS.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "comm/port_services.h"
#include "comm/port_table.h"
#include "comm/uart_detect.h"
#include "comm/uart_driver.h"
#include "platform/host/lines.h"
#include "platform/pc/host_line.h"
#include "tests/line_peers.h"
#include "tests/serial_pc.h"

namespace {

using peers::Fd;

constexpr std::uint16_t kCom1 = 0x3F8;
// The kit's own choice when it opens a caller's port: pace by RTS at 4000
// bytes in, resume at 500, send only while CTS is up.
constexpr std::uint16_t kHighMark = 4000, kLowMark = 500, kRtsAndCts = 0x000A;

VirtualPcOptions Board(std::shared_ptr<SerialLine> line) {
  VirtualPcOptions o;
  o.uarts.push_back(UartOn(std::move(line), kCom1, 4));
  return o;
}

// A port opened by the kit's driver, as a door opens a caller's.
class KitPort {
 public:
  explicit KitPort(host::LineBinding binding)
      : m_host(binding.line.get()),
        m_line(std::make_shared<HostSerialLine>(std::move(binding.line))),
        m_pc(Board(m_line)) {
    PortLayerStartup();
    UartDriverStartup();
    PortTable.PortOpen(h, 0, 4096, 4096);
    if (PortError != 0 || h == nullptr) {
      ADD_FAILURE() << "open: " << PortError;
      return;
    }
    UartSetFifo(kCom1, true, 8);
    PortTable.PortSetModemControl(h, true, true);
    PortTable.PortSetHardwareFlow(h, true, kHighMark, kLowMark, kRtsAndCts);
  }
  ~KitPort() {
    if (h) PortTable.PortClose(h);
  }

  // A time-slice release: the machine pumps the line and serves the chip.
  void Release() { m_pc.machine().Idle(); }

  // Releases until `done` holds or the (real) time is up.
  bool ReleaseUntil(const std::function<bool()>& done, int millis = 2000) {
    const std::uint64_t end = peers::NowMicros() + static_cast<std::uint64_t>(millis) * 1000;
    while (!done()) {
      if (peers::NowMicros() >= end) return false;
      Release();
    }
    return true;
  }

  std::string Read(std::size_t want, int millis = 2000) {
    std::string got;
    ReleaseUntil(
        [&] {
          while (PortTable.PortCharReady(h)) {
            std::uint8_t c = 0;
            PortTable.PortGetChar(h, c);
            got += static_cast<char>(c);
          }
          return got.size() >= want;
        },
        millis);
    return got;
  }

  // PortPutChar as the output pipeline calls it: waiting for room.
  bool Put(std::uint8_t c, int millis = 2000) {
    if (!ReleaseUntil([&] { return PortTable.PortTransmitReady(h); }, millis)) return false;
    PortTable.PortPutChar(h, c);
    return PortError == 0;
  }

  bool Carrier() { return PortCarrier(h); }
  std::uint16_t OutUsed() {
    std::uint16_t inFree, outFree, inUsed, outUsed;
    PortTable.PortBufferCounts(h, inFree, outFree, inUsed, outUsed);
    return outUsed;
  }
  host::Line& HostLine() { return *m_host; }

  PortRef h = nullptr;

 private:
  host::Line* m_host;
  std::shared_ptr<HostSerialLine> m_line;
  VirtualPc m_pc;
};

struct Far {
  Fd inherited;  // the BBS's copy of a handed-over socket
  Fd peer;
  host::LineBinding binding;
  bool telnet = false;
};

Far SocketPairFar(bool raw) {
  Far f;
  auto [mine, theirs] = peers::SocketPair();
  f.binding = host::BindLine("COM1", "fd:" + std::to_string(mine.get()) + (raw ? ",raw" : ""));
  f.inherited = std::move(mine);
  f.peer = std::move(theirs);
  f.telnet = !raw;
  return f;
}

Far PtyFar() {
  Far f;
  f.binding = host::BindLine("COM1", "pty");
  f.peer = peers::OpenRaw(f.binding.notice.substr(std::string("COM1: ").size()));
  return f;
}

Far DeviceFar() {
  Far f;
  std::string slave;
  auto [master, slaveFd] = peers::PtyPair(&slave);
  f.binding = host::BindLine("COM1", slave);
  f.peer = std::move(master);
  return f;
}

struct FarKind {
  const char* name;
  Far (*make)();
};

const FarKind kFars[] = {
    {"fd_socket_telnet", [] { return SocketPairFar(false); }},
    {"fd_socket_raw", [] { return SocketPairFar(true); }},
    {"pty", PtyFar},
    {"device", DeviceFar},
};

class ThroughTheKit : public ::testing::TestWithParam<FarKind> {};

TEST_P(ThroughTheKit, EveryByteValueBothWaysAndCarrierAtTheEnd) {
  Far far = GetParam().make();
  ASSERT_TRUE(far.binding.line) << far.binding.error;
  KitPort port(std::move(far.binding));
  ASSERT_NE(port.h, nullptr);
  ASSERT_TRUE(port.Carrier());
  const std::string all = peers::AllBytes();
  const std::string wire = far.telnet ? peers::Doubled(all) : all;

  ASSERT_TRUE(peers::WriteAll(far.peer.get(), wire));
  EXPECT_EQ(port.Read(all.size()), all);

  for (char c : all) ASSERT_TRUE(port.Put(static_cast<std::uint8_t>(c)));
  port.ReleaseUntil([&] { return port.OutUsed() == 0; });
  port.Release();
  EXPECT_EQ(peers::ReadFor(far.peer.get(), wire.size()), wire);

  // The caller hangs up: carrier is gone at the next release that finds
  // the descriptor ready.
  far.peer.Reset();
  int releases = 0;
  EXPECT_TRUE(port.ReleaseUntil([&] {
    ++releases;
    return !port.Carrier();
  }));
  EXPECT_LE(releases, 3);
}

TEST_P(ThroughTheKit, DroppingDtrHangsUpTheCaller) {
  Far far = GetParam().make();
  ASSERT_TRUE(far.binding.line) << far.binding.error;
  KitPort port(std::move(far.binding));
  ASSERT_NE(port.h, nullptr);
  for (char c : std::string("bye")) ASSERT_TRUE(port.Put(static_cast<std::uint8_t>(c)));
  port.ReleaseUntil([&] { return port.OutUsed() == 0; });
  bool closed = false;
  std::string got;
  std::thread caller([&] { got = peers::ReadFor(far.peer.get(), 100, 2000, &closed); });
  PortTable.PortSetModemControl(port.h, false, true);
  caller.join();
  EXPECT_EQ(got, "bye");
  EXPECT_TRUE(closed);
  EXPECT_TRUE(port.ReleaseUntil([&] { return !port.Carrier(); }));
  // DTR up again: the line stays down.
  PortTable.PortSetModemControl(port.h, true, true);
  port.Release();
  EXPECT_FALSE(port.Carrier());
}

INSTANTIATE_TEST_SUITE_P(HostLine, ThroughTheKit, ::testing::ValuesIn(kFars),
                         [](const auto& info) { return std::string(info.param.name); });

// A megabyte from the kit to a caller who stops reading: the kit is held by
// CTS, its transmit ring fills and stays full, nothing is lost on the way;
// once the caller reads, every byte arrives once, in order.
TEST(HostLine, CallerWhoStopsReadingHoldsTheKitByCts) {
  auto [mine, theirs] = peers::SocketPair();
  const int small = 4096;
  setsockopt(mine.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(theirs.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  KitPort port(host::BindLine("COM1", "fd:" + std::to_string(mine.get()) + ",raw"));
  ASSERT_NE(port.h, nullptr);
  constexpr std::size_t kTotal = 1 << 20;
  std::string pattern(kTotal, '\0');
  for (std::size_t i = 0; i < kTotal; ++i)
    pattern[i] = static_cast<char>((i * 13 + i / 509) & 0xFF);

  std::size_t sent = 0;
  // The caller reads nothing: the kit comes to a stop with its ring full.
  port.ReleaseUntil(
      [&] {
        while (sent < kTotal && PortTable.PortTransmitReady(port.h))
          PortTable.PortPutChar(port.h, static_cast<std::uint8_t>(pattern[sent++]));
        return false;
      },
      300);
  EXPECT_LT(sent, kTotal);
  EXPECT_EQ(port.OutUsed(), 4096);
  EXPECT_EQ(PortTable.PortModemStatus(port.h) & uart::kCts, 0);
  EXPECT_TRUE(port.Carrier());
  EXPECT_EQ(port.HostLine().Counts().overflowed, 0u);

  // The caller reads again, on its own as a caller does: a door whose
  // line is full sleeps in its idle wait until there is room. A megabyte
  // takes some 10 s under the sanitizers alone, more on a loaded machine.
  constexpr int kPatience = 120000;
  std::string got;
  got.reserve(kTotal);
  std::atomic<bool> allRead{false};
  std::thread caller([&] {
    got = peers::ReadFor(theirs.get(), kTotal, kPatience);
    allRead = true;
  });
  EXPECT_TRUE(port.ReleaseUntil(
      [&] {
        while (sent < kTotal && PortTable.PortTransmitReady(port.h))
          PortTable.PortPutChar(port.h, static_cast<std::uint8_t>(pattern[sent++]));
        return allRead.load();
      },
      kPatience));
  caller.join();
  EXPECT_EQ(port.HostLine().Counts().overflowed, 0u);
  ASSERT_EQ(got.size(), kTotal);
  EXPECT_TRUE(got == pattern) << "bytes lost, repeated or out of order";
}

// The idle wait's view of the adapter: the line's descriptor, and a
// deadline only while output waits for its pump.
TEST(HostLine, AdapterTellsWhatItWaitsFor) {
  auto [mine, theirs] = peers::SocketPair();
  HostSerialLine line(host::BindLine("COM1", "fd:" + std::to_string(mine.get()) + ",raw").line);
  line.Pump();
  std::vector<host::LineWaitFd> fds;
  line.WaitFds(fds);
  ASSERT_EQ(fds.size(), 1u);
  EXPECT_EQ(fds[0].fd, mine.get());
  EXPECT_TRUE(fds[0].readable);
  EXPECT_FALSE(fds[0].writable);
  EXPECT_EQ(line.Deadline(), host::kNoDeadline);
  const std::uint32_t before = line.Changes();
  line.Transmit('x');
  EXPECT_NE(line.Deadline(), host::kNoDeadline);
  line.Pump();
  EXPECT_EQ(peers::ReadFor(theirs.get(), 1), "x");
  EXPECT_EQ(line.Changes(), before);  // nothing new for the chip
  ASSERT_TRUE(peers::WriteAll(theirs.get(), "k"));
  pollfd p{mine.get(), POLLIN, 0};
  poll(&p, 1, 1000);
  line.Pump();
  EXPECT_NE(line.Changes(), before);
  WireByte b;
  ASSERT_TRUE(line.Peek(b));
  EXPECT_EQ(b.value, 'k');
  EXPECT_FALSE(b.unpaced);
}

}  // namespace
