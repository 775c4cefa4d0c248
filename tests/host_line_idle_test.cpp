// A serial card whose wire is a host line, as the idle machine sees it: a
// quiet line lets the machine sleep, and the wait it names ends when the
// caller sends a byte, hangs up or makes room to send, but not for bytes
// the kit is holding the caller back from with RTS.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/host/lines.h"
#include "platform/pc/host_line.h"
#include "platform/pc/uart_card.h"
#include "tests/line_peers.h"
#include "tests/serial_pc.h"

namespace {

using peers::Fd;

constexpr std::uint16_t kCom1 = 0x3F8;
constexpr std::uint64_t kFarAway = ~std::uint64_t{0} / 2;

// COM1 on one end of a socket pair, the caller on the other.
struct CardOnSocket {
  explicit CardOnSocket(int sendBuffer = 0) {
    auto [mine, theirs] = peers::SocketPair();
    if (sendBuffer > 0)
      setsockopt(mine.get(), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    doorEnd = std::move(mine);
    caller = std::move(theirs);
    line = std::make_shared<HostSerialLine>(
        host::BindLine("COM1", "fd:" + std::to_string(doorEnd.get()) + ",raw").line);
    VirtualPcOptions o;
    o.uarts.push_back(UartOn(line, kCom1, 4));
    pc = std::make_unique<VirtualPc>(std::move(o));
    card = dynamic_cast<UartCard*>(pc->machine().DeviceAt(kCom1));
    // DTR and RTS up, as a BBS leaves them.
    line->SetOutputs(true, true);
  }

  // What the card names for an idle pass now.
  IdleWait Named() {
    IdleWait wait(0, kFarAway);
    card->BeforeIdle(wait);
    return wait;
  }

  Fd doorEnd, caller;
  std::shared_ptr<HostSerialLine> line;
  std::unique_ptr<VirtualPc> pc;
  UartCard* card = nullptr;
};

TEST(HostLineIdle, AQuietLineLetsTheMachineSleep) {
  CardOnSocket s;
  ASSERT_NE(s.card, nullptr);
  s.Named();  // the first pass takes whatever the start brought
  for (int pass = 0; pass < 3; ++pass) {
    const IdleWait wait = s.Named();
    EXPECT_EQ(wait.Deadline(), kFarAway) << "pass " << pass << " would not sleep";
    ASSERT_EQ(wait.DescriptorCount(), 1u);
    EXPECT_EQ(wait.Descriptors()[0].fd, s.doorEnd.get());
    EXPECT_TRUE(wait.Descriptors()[0].readable);
    EXPECT_FALSE(wait.Descriptors()[0].writable);
  }
}

// Output pending at a time-slice release goes out before the machine
// sleeps, so the caller never waits on the door's idle wait for it.
TEST(HostLineIdle, PendingOutputLeavesBeforeTheSleep) {
  CardOnSocket s;
  s.Named();
  s.line->Transmit('a');
  s.line->Transmit('b');
  const IdleWait wait = s.Named();
  EXPECT_EQ(wait.Deadline(), kFarAway);
  EXPECT_EQ(peers::ReadFor(s.caller.get(), 2, 500), "ab");
}

struct WakeCase {
  const char* name;
  bool wakes;
  std::function<void(CardOnSocket&)> setup;   // before the pass
  std::function<void(CardOnSocket&)> caller;  // the caller meanwhile
};
void PrintTo(const WakeCase& c, std::ostream* os) { *os << c.name; }

// The kit holding the caller back: RTS down, bytes waiting in the socket.
void PacedWithBytesWaiting(CardOnSocket& s) {
  s.line->SetOutputs(true, false);
  ASSERT_TRUE(peers::WriteAll(s.caller.get(), "typed ahead"));
}

// More output than the host takes: the line holds the rest for later.
void HostFull(CardOnSocket& s) {
  for (int i = 0; i < 64 * 1024 && s.line->Inputs().clearToSend; ++i) s.line->Transmit('o');
  s.line->Pump();
}

void ReadAll(CardOnSocket& s) { peers::ReadFor(s.caller.get(), ~std::size_t{0}, 300); }

const WakeCase kWakes[] = {
    {"CallersByte", true, [](CardOnSocket&) {},
     [](CardOnSocket& s) { peers::WriteAll(s.caller.get(), "k"); }},
    {"CallerHangsUp", true, [](CardOnSocket&) {}, [](CardOnSocket& s) { s.caller.Reset(); }},
    {"RoomToSend", true, HostFull, ReadAll},
    {"PacedCallersBytes", false, PacedWithBytesWaiting,
     [](CardOnSocket& s) { peers::WriteAll(s.caller.get(), "more"); }},
    {"PacedCallerHangsUp", true, PacedWithBytesWaiting, [](CardOnSocket& s) { s.caller.Reset(); }},
};

class HostLineWake : public ::testing::TestWithParam<WakeCase> {};

TEST_P(HostLineWake, TheNamedWaitEndsOnlyForNewsFromTheLine) {
  const WakeCase& c = GetParam();
  CardOnSocket s(16 * 1024);
  s.Named();
  c.setup(s);
  s.Named();  // the setup's own news
  const IdleWait wait = s.Named();
  ASSERT_EQ(wait.Deadline(), kFarAway) << "no sleep at all";
  std::thread caller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    c.caller(s);
  });
  // Long enough that a wait that does not end for the news shows.
  const std::uint32_t timeout = c.wakes ? 5'000'000 : 300'000;
  const std::uint64_t start = peers::NowMicros();
  const bool woke = host::WaitForDescriptors(wait.Descriptors(), wait.DescriptorCount(), timeout);
  const std::uint64_t waited = peers::NowMicros() - start;
  caller.join();
  EXPECT_EQ(woke, c.wakes);
  if (c.wakes) {
    EXPECT_LT(waited, 2'000'000u);
  }
}

INSTANTIATE_TEST_SUITE_P(News, HostLineWake, ::testing::ValuesIn(kWakes),
                         [](const auto& info) { return std::string(info.param.name); });

// A caller gone while the kit paced it is a lost carrier all the same.
TEST(HostLineIdle, ACallerGoneWhilePacedDropsCarrier) {
  CardOnSocket s;
  PacedWithBytesWaiting(s);
  s.caller.Reset();
  s.line->Pump();
  EXPECT_FALSE(s.line->Inputs().carrier);
}

}  // namespace
