// Host lines over real descriptors, one rig per kind of binding: a socket
// pair handed over by descriptor (raw and telnet), loopback TCP out and
// in, a new pseudo-terminal (with and without a link), a pseudo-terminal's
// slave as the serial device, and standard input and output on pipes.
// Every byte value both ways, carrier lost when the peer goes, the DTR
// hang-up, the RTS pause; then what is particular to some kinds: the BBS's
// descriptors put back, back-pressure, a null-modem pair of lines.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "platform/host/lines.h"
#include "platform/host/telnet.h"
#include "tests/line_peers.h"

namespace {

using peers::Fd;

std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

const std::string kOffers = B({255, 251, 1, 255, 251, 3, 255, 251, 0, 255, 253, 0});
// A client agreeing to all of them.
const std::string kAgreed = B({255, 253, 1, 255, 253, 3, 255, 253, 0, 255, 251, 0});

// Standard input and output swapped for pipes while a rig lives.
class StdioSwap {
 public:
  StdioSwap(int in, int out) : m_in(dup(0)), m_out(dup(1)) {
    fflush(stdout);
    dup2(in, 0);
    dup2(out, 1);
  }
  ~StdioSwap() {
    fflush(stdout);
    dup2(m_in.get(), 0);
    dup2(m_out.get(), 1);
  }

 private:
  Fd m_in, m_out;
};

struct Rig {
  std::unique_ptr<StdioSwap> stdio;  // first in, last out
  Fd inherited;                      // the BBS's copy of a handed-over descriptor
  Fd peer;                           // the far end
  Fd peerOut;                        // stdio: where the line's output comes out
  std::string dir;                   // a scratch directory to remove
  host::LineBinding binding;
  bool telnet = false;

  ~Rig() {
    binding.line.reset();
    if (!dir.empty()) std::system(("rm -rf " + dir).c_str());
  }
  host::Line& line() { return *binding.line; }
  int PeerIn() const { return peerOut.get() >= 0 ? peerOut.get() : peer.get(); }
  std::string Wire(const std::string& s) const { return telnet ? peers::Doubled(s) : s; }
};

using RigMaker = std::unique_ptr<Rig> (*)();

host::BindOptions NoWait() {
  host::BindOptions o;
  o.callerWaitMicros = 0;
  return o;
}

std::string TempDir() {
  char name[] = "/tmp/lines-XXXXXX";
  return mkdtemp(name) ? name : "";
}

// A line the door opened itself offers telnet first; the peer agrees.
void Handshake(Rig& r) {
  if (!r.telnet || !r.binding.line) return;
  r.line().Pump(peers::NowMicros(), host::PumpAt::Release);
  EXPECT_EQ(peers::ReadFor(r.PeerIn(), kOffers.size()), kOffers);
  peers::WriteAll(r.peer.get(), kAgreed);
}

std::unique_ptr<Rig> DescriptorRig(bool raw) {
  auto r = std::make_unique<Rig>();
  auto [mine, theirs] = peers::SocketPair();
  r->binding = host::BindLine("COM1", "fd:" + std::to_string(mine.get()) + (raw ? ",raw" : ""));
  r->inherited = std::move(mine);
  r->peer = std::move(theirs);
  r->telnet = !raw;
  return r;
}

std::unique_ptr<Rig> ConnectRig(bool raw) {
  auto r = std::make_unique<Rig>();
  std::uint16_t port = 0;
  Fd listener = peers::ListenLoopback(port);
  r->binding =
      host::BindLine("COM1", "tcp:127.0.0.1:" + std::to_string(port) + (raw ? ",raw" : ""));
  r->peer = peers::AcceptWithin(listener.get(), 2000);
  r->telnet = !raw;
  Handshake(*r);
  return r;
}

std::unique_ptr<Rig> ListenRig(bool raw) {
  auto r = std::make_unique<Rig>();
  const std::uint16_t port = peers::FreePort();
  r->binding = host::BindLine(
      "COM1", "listen:127.0.0.1:" + std::to_string(port) + (raw ? ",raw" : ""), NoWait());
  if (!r->binding.line) return r;
  EXPECT_FALSE(r->line().Signals().carrier);  // no caller yet
  r->peer = peers::ConnectLoopback(port);
  EXPECT_TRUE(peers::PumpUntil(r->line(), [&] { return r->line().Signals().carrier; }));
  r->telnet = !raw;
  Handshake(*r);
  return r;
}

std::unique_ptr<Rig> PtyRig(bool link) {
  auto r = std::make_unique<Rig>();
  std::string path;
  if (link) {
    r->dir = TempDir();
    path = r->dir + "/com1";
    r->binding = host::BindLine("COM1", "pty:" + path);
  } else {
    r->binding = host::BindLine("COM1", "pty");
    const std::string prefix = "COM1: ";
    EXPECT_EQ(r->binding.notice.substr(0, prefix.size()), prefix);
    path = r->binding.notice.substr(prefix.size());
  }
  r->peer = peers::OpenRaw(path);
  return r;
}

std::unique_ptr<Rig> DeviceRig() {
  auto r = std::make_unique<Rig>();
  std::string slave;
  auto [master, slaveFd] = peers::PtyPair(&slave);
  r->binding = host::BindLine("COM1", slave);
  r->peer = std::move(master);
  return r;
}

std::unique_ptr<Rig> StdioRig() {
  auto r = std::make_unique<Rig>();
  auto [inRead, inWrite] = peers::Pipe();
  auto [outRead, outWrite] = peers::Pipe();
  r->stdio = std::make_unique<StdioSwap>(inRead.get(), outWrite.get());
  r->binding = host::BindLine("COM1", "stdio");
  r->peer = std::move(inWrite);
  r->peerOut = std::move(outRead);
  return r;
}

struct Kind {
  const char* name;
  RigMaker make;
};

const Kind kKinds[] = {
    {"fd_socket_raw", [] { return DescriptorRig(true); }},
    {"fd_socket_telnet", [] { return DescriptorRig(false); }},
    {"tcp_raw", [] { return ConnectRig(true); }},
    {"tcp_telnet", [] { return ConnectRig(false); }},
    {"listen_raw", [] { return ListenRig(true); }},
    {"listen_telnet", [] { return ListenRig(false); }},
    {"pty", [] { return PtyRig(false); }},
    {"pty_link", [] { return PtyRig(true); }},
    {"device", [] { return DeviceRig(); }},
    {"stdio", [] { return StdioRig(); }},
};

class Lines : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    m_rig = GetParam().make();
    ASSERT_TRUE(m_rig->binding.line) << m_rig->binding.error;
    ASSERT_GE(m_rig->peer.get(), 0);
    ASSERT_TRUE(Line().Signals().carrier);
  }
  Rig& R() { return *m_rig; }
  host::Line& Line() { return m_rig->line(); }

  std::unique_ptr<Rig> m_rig;
};

TEST_P(Lines, EveryByteValueBothWays) {
  const std::string all = peers::AllBytes();
  ASSERT_TRUE(peers::WriteAll(R().peer.get(), R().Wire(all)));
  EXPECT_EQ(peers::ReceiveFromLine(Line(), all.size()), all);

  peers::SendToLine(Line(), all);
  EXPECT_TRUE(Line().Drain(2'000'000));
  const std::string expected = R().Wire(all);
  EXPECT_EQ(peers::ReadFor(R().PeerIn(), expected.size()), expected);
  EXPECT_EQ(Line().Counts().overflowed, 0u);
}

// The peer going away wakes the idle wait, and the next pump drops carrier;
// from then on nothing waits on the line.
TEST_P(Lines, CarrierDropsWhenThePeerCloses) {
  R().peer.Reset();
  std::vector<host::LineWaitFd> fds;
  Line().WaitFds(fds);
  std::vector<pollfd> p;
  for (const auto& f : fds)
    p.push_back(
        {f.fd, static_cast<short>((f.readable ? POLLIN : 0) | (f.writable ? POLLOUT : 0)), 0});
  ASSERT_GT(poll(p.data(), p.size(), 2000), 0);
  Line().Pump(peers::NowMicros(), host::PumpAt::Release);
  const host::LineSignals s = Line().Signals();
  EXPECT_FALSE(s.carrier);
  EXPECT_TRUE(s.clearToSend);
  peers::SendToLine(Line(), std::string(100'000, 'x'));
  EXPECT_TRUE(Line().Drain(0));
  EXPECT_EQ(Line().Counts().overflowed, 0u);
  fds.clear();
  Line().WaitFds(fds);
  EXPECT_TRUE(fds.empty());
}

// A peer that stops taking output (its reading side closed) is a lost
// carrier too, and no signal of the host's ends the program.
TEST_P(Lines, PeerThatStopsReadingIsALostCarrier) {
  if (R().peerOut.get() >= 0)
    R().peerOut.Reset();
  else
    R().peer.Reset();
  EXPECT_TRUE(peers::PumpUntil(Line(), [&] {
    peers::SendToLine(Line(), std::string(1000, 'x'));
    return !Line().Signals().carrier;
  }));
  EXPECT_TRUE(Line().Signals().clearToSend);
}

TEST_P(Lines, DtrDropSendsWhatIsPendingThenHangsUp) {
  Line().SetModemOutputs(true, true);
  peers::SendToLine(Line(), "bye");
  // The caller reads as the door hangs up, as another program would.
  bool closed = false;
  std::string got;
  std::thread caller([&] { got = peers::ReadFor(R().PeerIn(), 100, 2000, &closed); });
  const std::uint32_t before = Line().Changes();
  Line().SetModemOutputs(false, true);
  EXPECT_NE(Line().Changes(), before);
  EXPECT_FALSE(Line().Signals().carrier);
  caller.join();
  EXPECT_EQ(got, "bye");
  EXPECT_TRUE(closed);
  // Raising DTR again does not call back.
  Line().SetModemOutputs(true, true);
  Line().Pump(peers::NowMicros(), host::PumpAt::Release);
  EXPECT_FALSE(Line().Signals().carrier);
}

// The door's last words reach the caller when the line goes at the end.
TEST_P(Lines, PendingOutputGoesOutAtTheEnd) {
  peers::SendToLine(Line(), "bye");
  std::string got;
  std::thread caller([&] { got = peers::ReadFor(R().PeerIn(), 3); });
  R().binding.line.reset();
  caller.join();
  EXPECT_EQ(got, "bye");
}

// The chip's DTR and RTS are low at power-on: that is no hang-up.
TEST_P(Lines, PowerOnLowsAreNoHangUp) {
  Line().SetModemOutputs(false, false);
  ASSERT_TRUE(peers::WriteAll(R().peer.get(), "hi"));
  EXPECT_EQ(peers::ReceiveFromLine(Line(), 2), "hi");
  EXPECT_TRUE(Line().Signals().carrier);
}

TEST_P(Lines, RtsDropPausesReading) {
  Line().SetModemOutputs(true, true);
  Line().SetModemOutputs(true, false);
  ASSERT_TRUE(peers::WriteAll(R().peer.get(), "abc"));
  EXPECT_FALSE(peers::PumpUntil(
      Line(), [&] { return !peers::Take(Line()).empty(); }, 100));
  std::vector<host::LineWaitFd> fds;
  Line().WaitFds(fds);
  for (const auto& f : fds) EXPECT_FALSE(f.readable);
  Line().SetModemOutputs(true, true);
  EXPECT_EQ(peers::ReceiveFromLine(Line(), 3), "abc");
}

// What the line had taken in before RTS dropped stays on it too, and
// comes in order once RTS rises: the chip is never offered a byte then.
TEST_P(Lines, RtsDropKeepsWhatTheLineHolds) {
  Line().SetModemOutputs(true, true);
  ASSERT_TRUE(peers::WriteAll(R().peer.get(), R().Wire("abc")));
  std::uint8_t b = 0;
  ASSERT_TRUE(peers::PumpUntil(Line(), [&] { return Line().Peek(b); }));
  Line().SetModemOutputs(true, false);
  ASSERT_TRUE(peers::WriteAll(R().peer.get(), R().Wire("def")));
  EXPECT_FALSE(peers::PumpUntil(
      Line(), [&] { return Line().Peek(b); }, 100));
  const std::uint32_t before = Line().Changes();
  Line().SetModemOutputs(true, true);
  EXPECT_NE(Line().Changes(), before);
  EXPECT_EQ(peers::ReceiveFromLine(Line(), 6), "abcdef");
}

INSTANTIATE_TEST_SUITE_P(HostLines, Lines, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the BBS's descriptors ----

// A caller who reads, however slowly, gives a sender held by CTS room
// within seconds, not only once the line's backlog is down to its low
// mark; one who reads nothing gives none.
TEST(HostLines, ASlowReaderGivesRoomWithinSeconds) {
  for (bool reads : {true, false}) {
    SCOPED_TRACE(reads ? "reads" : "reads nothing");
    auto [mine, theirs] = peers::SocketPair();
    constexpr int kRoom = 4096;
    setsockopt(mine.get(), SOL_SOCKET, SO_SNDBUF, &kRoom, sizeof kRoom);
    setsockopt(theirs.get(), SOL_SOCKET, SO_RCVBUF, &kRoom, sizeof kRoom);
    host::LineBinding b = host::BindLine("COM1", "fd:" + std::to_string(mine.get()) + ",raw");
    ASSERT_TRUE(b.line);
    host::Line& line = *b.line;
    std::uint64_t now = peers::NowMicros();
    for (int i = 0; i < 1000 && line.Signals().clearToSend; ++i) {
      peers::SendToLine(line, std::string(256, 'x'));
      line.Pump(now, host::PumpAt::Release);
    }
    ASSERT_FALSE(line.Signals().clearToSend);
    if (reads) {
      EXPECT_GE(peers::ReadFor(theirs.get(), 1024, 500).size(), 1024u);
    }
    line.Pump(now += 1'000'000, host::PumpAt::Release);
    EXPECT_FALSE(line.Signals().clearToSend);  // far above the low mark yet
    line.Pump(now += 10'000'000, host::PumpAt::Release);
    EXPECT_EQ(line.Signals().clearToSend, reads);
    EXPECT_EQ(line.Counts().overflowed, 0u);
  }
}

TEST(HostLines, HandedOverSocketIsLeftOpenAndBlocking) {
  auto [mine, theirs] = peers::SocketPair();
  const int flags = fcntl(mine.get(), F_GETFL);
  ASSERT_EQ(flags & O_NONBLOCK, 0);
  {
    host::LineBinding b = host::BindLine("COM1", "fd:" + std::to_string(mine.get()));
    ASSERT_TRUE(b.line) << b.error;
    EXPECT_NE(fcntl(mine.get(), F_GETFL) & O_NONBLOCK, 0);
    peers::SendToLine(*b.line, "door");
  }
  EXPECT_EQ(fcntl(mine.get(), F_GETFL), flags);
  // Still connected: the door's last words came, and the BBS can go on.
  EXPECT_EQ(peers::ReadFor(theirs.get(), 4), "door");
  ASSERT_TRUE(peers::WriteAll(theirs.get(), "bbs"));
  char buf[3];
  EXPECT_EQ(read(mine.get(), buf, 3), 3);
}

TEST(HostLines, HandedOverTerminalGetsItsSettingsBack) {
  auto [master, slave] = peers::PtyPair();
  termios cooked{};
  ASSERT_EQ(tcgetattr(slave.get(), &cooked), 0);
  cooked.c_lflag |= ICANON | ECHO;
  cooked.c_iflag |= ICRNL;
  cooked.c_oflag |= OPOST;
  ASSERT_EQ(tcsetattr(slave.get(), TCSANOW, &cooked), 0);
  ASSERT_EQ(tcgetattr(slave.get(), &cooked), 0);
  {
    host::LineBinding b = host::BindLine("COM1", "fd:" + std::to_string(slave.get()));
    ASSERT_TRUE(b.line) << b.error;
    termios during{};
    tcgetattr(slave.get(), &during);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
    // Raw while the door runs: CR and LF pass as they are.
    ASSERT_TRUE(peers::WriteAll(master.get(), "a\r\n"));
    EXPECT_EQ(peers::ReceiveFromLine(*b.line, 3), "a\r\n");
    // Hanging up a terminal without modem lines leaves it to its owner.
    b.line->SetModemOutputs(true, true);
    b.line->SetModemOutputs(false, true);
  }
  termios after{};
  ASSERT_EQ(tcgetattr(slave.get(), &after), 0);
  EXPECT_EQ(after.c_lflag, cooked.c_lflag);
  EXPECT_EQ(after.c_iflag, cooked.c_iflag);
  EXPECT_EQ(after.c_oflag, cooked.c_oflag);
  EXPECT_EQ(fcntl(slave.get(), F_GETFL) & O_NONBLOCK, 0);
}

// A caller who has gone before the line is bound (a handed-over socket)
// or accepted (listen:) is known from the binding on, before any pump: the
// port's opening reads no carrier. What they sent last is still there.
TEST(HostLines, ACallerGoneBeforeTheBindingHasNoCarrier) {
  {
    auto [mine, theirs] = peers::SocketPair();
    ASSERT_TRUE(peers::WriteAll(theirs.get(), "bye"));
    theirs.Reset();
    host::LineBinding b = host::BindLine("COM1", "fd:" + std::to_string(mine.get()) + ",raw");
    ASSERT_TRUE(b.line) << b.error;
    EXPECT_FALSE(b.line->Signals().carrier);
    std::string left;
    for (std::uint8_t byte = 0; b.line->Peek(byte); b.line->Pop()) left += static_cast<char>(byte);
    EXPECT_EQ(left, "bye");
  }
  const std::uint16_t port = peers::FreePort();
  host::LineBinding b =
      host::BindLine("COM1", "listen:127.0.0.1:" + std::to_string(port), NoWait());
  ASSERT_TRUE(b.line) << b.error;
  ASSERT_GE(peers::ConnectLoopback(port).get(), 0);  // and gone at once
  const std::uint64_t start = peers::NowMicros();
  EXPECT_FALSE(b.line->WaitForCaller(2'000'000));  // one came, and is gone
  EXPECT_LT(peers::NowMicros() - start, 1'000'000u) << "no caller accepted";
  EXPECT_FALSE(b.line->Signals().carrier);
}

// The BBS has negotiated with the client already: the door opens with
// nothing of its own and only answers, once per request.
TEST(HostLines, HandedOverSocketOnlyAnswers) {
  auto [mine, theirs] = peers::SocketPair();
  host::LineBinding b = host::BindLine("COM1", "fd:" + std::to_string(mine.get()));
  ASSERT_TRUE(b.line) << b.error;
  b.line->Pump(peers::NowMicros(), host::PumpAt::Release);
  EXPECT_EQ(peers::ReadFor(theirs.get(), 1, 50), "");
  ASSERT_TRUE(peers::WriteAll(theirs.get(),
                              B({255, 253, 1, 255, 253, 1, 'k', 255, 250, 24, 0, 'x', 255, 240})));
  EXPECT_EQ(peers::ReceiveFromLine(*b.line, 1), "k");
  b.line->Pump(peers::NowMicros(), host::PumpAt::Release);
  EXPECT_EQ(peers::ReadFor(theirs.get(), 3), B({255, 251, 1}));
  EXPECT_EQ(peers::ReadFor(theirs.get(), 1, 50), "");
}

// A hang-up shuts the BBS's socket (so its copy drops the caller too) but
// does not close the descriptor.
TEST(HostLines, HangUpShutsButKeepsTheHandedOverSocket) {
  auto [mine, theirs] = peers::SocketPair();
  host::LineBinding b = host::BindLine("COM1", "fd:" + std::to_string(mine.get()) + ",raw");
  ASSERT_TRUE(b.line) << b.error;
  b.line->SetModemOutputs(true, true);
  b.line->SetModemOutputs(false, false);
  bool closed = false;
  peers::ReadFor(theirs.get(), 1, 1000, &closed);
  EXPECT_TRUE(closed);
  b.line.reset();
  EXPECT_GE(fcntl(mine.get(), F_GETFD), 0);
}

// ---- back-pressure ----

// A peer that stops reading holds the sender by CTS; nothing is dropped,
// and once it reads again every byte arrives once, in order.
void HoldAndRelease(host::Line& line, int peer, std::size_t kTotal = 1 << 20) {
  std::string pattern(kTotal, '\0');
  for (std::size_t i = 0; i < kTotal; ++i) pattern[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  std::size_t sent = 0;
  const auto sendWhileClear = [&] {
    while (sent < kTotal && line.Signals().clearToSend)
      line.Send(static_cast<std::uint8_t>(pattern[sent++]));
  };
  // The peer reads nothing: the sender must come to a stop well short.
  ASSERT_TRUE(peers::PumpUntil(
      line,
      [&] {
        sendWhileClear();
        return !line.Signals().clearToSend;
      },
      10000));
  // The host may still take a little as its own buffers settle; then it
  // holds for good while the peer reads nothing.
  peers::PumpUntil(
      line,
      [&] {
        sendWhileClear();
        return false;
      },
      200);
  ASSERT_TRUE(peers::PumpUntil(line, [&] {
    sendWhileClear();
    return !line.Signals().clearToSend;
  }));
  EXPECT_LT(sent, kTotal);
  EXPECT_TRUE(line.Signals().carrier);
  EXPECT_EQ(line.Counts().overflowed, 0u);

  std::string got;
  got.reserve(kTotal);
  fcntl(peer, F_SETFL, fcntl(peer, F_GETFL) | O_NONBLOCK);
  ASSERT_TRUE(peers::PumpUntil(
      line,
      [&] {
        sendWhileClear();
        char buf[65536];
        ssize_t n;
        while ((n = read(peer, buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
        return got.size() >= kTotal;
      },
      20000));
  EXPECT_EQ(line.Counts().overflowed, 0u);
  ASSERT_EQ(got.size(), kTotal);
  EXPECT_TRUE(got == pattern) << "bytes lost, repeated or out of order";
}

TEST(HostLines, BackPressureOverASocketPair) {
  auto [mine, theirs] = peers::SocketPair();
  const int small = 4096;
  setsockopt(mine.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(theirs.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  host::LineBinding b = host::BindLine("COM1", "fd:" + std::to_string(mine.get()) + ",raw");
  ASSERT_TRUE(b.line) << b.error;
  HoldAndRelease(*b.line, theirs.get());
}

TEST(HostLines, BackPressureOverTcp) {
  std::uint16_t port = 0;
  Fd listener = peers::ListenLoopback(port, 4096);
  host::LineBinding b = host::BindLine("COM1", "tcp:127.0.0.1:" + std::to_string(port) + ",raw");
  ASSERT_TRUE(b.line) << b.error;
  Fd peer = peers::AcceptWithin(listener.get(), 2000);
  ASSERT_GE(peer.get(), 0);
  // Loopback TCP may take megabytes into its own buffers before it pushes
  // back: the sender must get past those first.
  HoldAndRelease(*b.line, peer.get(), 16 << 20);
}

// ---- two lines on one null-modem cable ----

// One door's pty is the other's serial device: what each sends the other
// receives, and one hanging up is the other's lost carrier.
TEST(HostLines, PtyAndDeviceMakeANullModem) {
  host::LineBinding a = host::BindLine("COM1", "pty");
  ASSERT_TRUE(a.line) << a.error;
  const std::string path = a.notice.substr(std::string("COM1: ").size());
  host::LineBinding b = host::BindLine("COM2", path);
  ASSERT_TRUE(b.line) << b.error;
  const std::string all = peers::AllBytes();
  peers::SendToLine(*a.line, all);
  a.line->Pump(peers::NowMicros(), host::PumpAt::Release);
  EXPECT_EQ(peers::ReceiveFromLine(*b.line, all.size()), all);
  peers::SendToLine(*b.line, all);
  b.line->Pump(peers::NowMicros(), host::PumpAt::Release);
  EXPECT_EQ(peers::ReceiveFromLine(*a.line, all.size()), all);
  a.line->SetModemOutputs(true, true);
  a.line->SetModemOutputs(false, true);
  EXPECT_TRUE(peers::PumpUntil(*b.line, [&] { return !b.line->Signals().carrier; }));
}

// ---- the device's speed and format ----

// Whether this kernel's pseudo-terminals keep a word length and parity
// (some emulated ones hold every line at 8 bits without parity).
bool PtysKeepTheFormat() {
  auto [master, slave] = peers::PtyPair();
  termios t{};
  tcgetattr(slave.get(), &t);
  t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7 | PARENB;
  tcsetattr(slave.get(), TCSANOW, &t);
  tcgetattr(slave.get(), &t);
  return (t.c_cflag & (CSIZE | PARENB)) == (CS7 | PARENB);
}

TEST(HostLines, DeviceTakesTheDivisorAndLineControl) {
  std::string slave;
  auto [master, slaveFd] = peers::PtyPair(&slave);
  host::LineBinding b = host::BindLine("COM1", slave);
  ASSERT_TRUE(b.line) << b.error;
  const bool formats = PtysKeepTheFormat();
  struct Case {
    std::uint16_t divisor;
    std::uint8_t lineControl;
    speed_t speed;
    tcflag_t cflags;  // of CSIZE | CSTOPB | PARENB | PARODD
  };
  const Case cases[] = {
      {12, 0x03, B9600, CS8},
      {1, 0x1A, B115200, CS7 | PARENB},          // 7E1
      {96, 0x0A, B1200, CS7 | PARENB | PARODD},  // 7O1
      {384, 0x07, B300, CS8 | CSTOPB},           // 8N2
      {3, 0x00, B38400, CS5},
      {8, 0x03, B19200, CS8},  // 14400: the faster neighbour
  };
  for (const Case& c : cases) {
    b.line->SetLineSettings(c.divisor, c.lineControl);
    termios t{};
    ASSERT_EQ(tcgetattr(slaveFd.get(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), c.speed) << c.divisor;
    std::uint16_t divisor = 0;
    std::uint8_t lineControl = 0;
    ASSERT_TRUE(b.line->HostLineSettings(divisor, lineControl));
    if (c.divisor != 8) {
      EXPECT_EQ(divisor, c.divisor);
    }
    if (formats) {
      EXPECT_EQ(t.c_cflag & (CSIZE | CSTOPB | PARENB | PARODD), c.cflags) << c.divisor;
      EXPECT_EQ(lineControl, c.lineControl);
    }
  }
  // A latch never written (the chip at power-on) changes nothing.
  b.line->SetLineSettings(0, 0);
  termios t{};
  tcgetattr(slaveFd.get(), &t);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
  if (!formats)
    GTEST_SKIP() << "speeds checked; this kernel's pseudo-terminals keep no word length or parity";
}

// ---- bindings ----

struct GrammarCase {
  const char* value;
  bool ok;
  host::LineKind kind;
  const char* detail;  // host, path or the start of the reason
};

const GrammarCase kGrammar[] = {
    {"fd:3", true, host::LineKind::Descriptor, ""},
    {"fd:3,raw", true, host::LineKind::Descriptor, ""},
    {"tcp:bbs.example.org:23", true, host::LineKind::Connect, "bbs.example.org"},
    {"tcp:[::1]:2323,raw", true, host::LineKind::Connect, "::1"},
    {"listen::2323", true, host::LineKind::Listen, ""},
    {"listen:127.0.0.1:2323", true, host::LineKind::Listen, "127.0.0.1"},
    {"/dev/ttyS0", true, host::LineKind::Device, "/dev/ttyS0"},
    {"pty", true, host::LineKind::Pty, ""},
    {"pty:/tmp/com1", true, host::LineKind::Pty, "/tmp/com1"},
    {"stdio", true, host::LineKind::Stdio, ""},
    {"stdio,raw", true, host::LineKind::Stdio, ""},
    {"", false, {}, "not a line"},
    {"com1", false, {}, "not a line"},
    {"fd:", false, {}, "a descriptor number"},
    {"fd:x1", false, {}, "a descriptor number"},
    {"fd:-1", false, {}, "a descriptor number"},
    {"tcp:host", false, {}, "HOST:PORT"},
    {"tcp:host:0", false, {}, "port 1-65535"},
    {"tcp:host:65536", false, {}, "port 1-65535"},
    {"tcp::23", false, {}, "a host"},
    {"/dev/", false, {}, "a device name"},
    {"/dev/ttyS0,raw", false, {}, "raw applies"},
    {"pty,raw", false, {}, "raw applies"},
    {"pty:", false, {}, "a link path"},
    {"tcp:h:23,fast", false, {}, "unknown option"},
};

class Grammar : public ::testing::TestWithParam<GrammarCase> {};

TEST_P(Grammar, Parses) {
  const GrammarCase& c = GetParam();
  host::LineSpec spec;
  std::string reason;
  ASSERT_EQ(host::ParseLineSpec(c.value, spec, reason), c.ok) << reason;
  if (!c.ok) {
    EXPECT_EQ(reason.substr(0, std::string(c.detail).size()), c.detail);
    return;
  }
  EXPECT_EQ(spec.kind, c.kind);
  const std::string detail = spec.kind == host::LineKind::Device || spec.kind == host::LineKind::Pty
                                 ? spec.path
                                 : spec.host;
  EXPECT_EQ(detail, c.detail);
  EXPECT_EQ(spec.raw, std::string(c.value).ends_with(",raw"));
}

INSTANTIATE_TEST_SUITE_P(HostLines, Grammar, ::testing::ValuesIn(kGrammar),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// A value that cannot be used gives one line naming the variable, the
// value and the reason, and no line; none of them waits long.
TEST(HostLines, UnusableBindingsSayWhy) {
  std::uint16_t closedPort = peers::FreePort();
  const std::string dir = TempDir();
  struct Case {
    std::string variable, value, reason;
  };
  const Case cases[] = {
      {"COM1", "fd:99", "descriptor 99 is not open"},
      {"COM2", "tcp:nowhere:1", "cannot find nowhere ("},
      {"COM3", "tcp:127.0.0.1:" + std::to_string(closedPort), "cannot connect to 127.0.0.1 port "},
      {"COM4", "/dev/no-such-tty", "cannot open /dev/no-such-tty (No such file or directory)"},
      {"COM5", "/dev/null", "/dev/null is not a terminal"},
      {"COM6", "pty:" + dir + "/missing/com6", "cannot link " + dir + "/missing/com6 to /dev/"},
      {"COM7", "listen:256.1.1.1:23", "cannot find 256.1.1.1"},
      {"COM8", "bogus", "not a line"},
  };
  for (const Case& c : cases) {
    const std::uint64_t start = peers::NowMicros();
    host::BindOptions o;
    o.connectTimeoutMicros = 2'000'000;
    host::LineBinding b = host::BindLine(c.variable, c.value, o);
    EXPECT_LT(peers::NowMicros() - start, 3'000'000u) << c.value;
    EXPECT_FALSE(b.line) << c.value;
    const std::string head = c.variable + "=" + c.value + ": ";
    EXPECT_EQ(b.error.substr(0, head.size() + c.reason.size()), head + c.reason);
    EXPECT_EQ(b.error.find('\n'), std::string::npos);
  }
  rmdir(dir.c_str());
}

TEST(HostLines, DescriptorThatIsNeitherSocketNorTerminal) {
  auto [r, w] = peers::Pipe();
  host::LineBinding b = host::BindLine("COM1", "fd:" + std::to_string(r.get()));
  EXPECT_FALSE(b.line);
  EXPECT_EQ(b.error, "COM1=fd:" + std::to_string(r.get()) + ": descriptor " +
                         std::to_string(r.get()) + " is neither a socket nor a terminal");
}

// A connect that gets no answer gives up on time: a listener whose queue
// is full lets the next caller's handshake go unanswered.
TEST(HostLines, ConnectIsBoundedInTime) {
  std::uint16_t port = 0;
  Fd listener = peers::ListenLoopback(port);
  listen(listener.get(), 0);
  Fd first(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  connect(first.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  pollfd p{first.get(), POLLOUT, 0};
  ASSERT_EQ(poll(&p, 1, 1000), 1);
  host::BindOptions o;
  o.connectTimeoutMicros = 300'000;
  const std::uint64_t start = peers::NowMicros();
  const std::string value = "tcp:127.0.0.1:" + std::to_string(port);
  host::LineBinding b = host::BindLine("COM1", value, o);
  const std::uint64_t took = peers::NowMicros() - start;
  if (b.line) GTEST_SKIP() << "this kernel answers past a full listen queue";
  EXPECT_GE(took, 250'000u);
  EXPECT_LT(took, 1'500'000u);
  EXPECT_EQ(b.error, "COM1=" + value + ": no answer from 127.0.0.1 port " + std::to_string(port) +
                         " within 300 ms");
}

// listen: waits for its caller, at most as long as it was told.
TEST(HostLines, ListenWaitsForItsCaller) {
  const std::uint16_t port = peers::FreePort();
  host::BindOptions o;
  o.callerWaitMicros = 100'000;
  host::LineBinding b =
      host::BindLine("COM1", "listen:127.0.0.1:" + std::to_string(port) + ",raw", o);
  ASSERT_TRUE(b.line) << b.error;
  EXPECT_FALSE(b.line->Signals().carrier);
  std::vector<host::LineWaitFd> fds;
  b.line->WaitFds(fds);
  ASSERT_EQ(fds.size(), 1u);
  EXPECT_TRUE(fds[0].readable);
  Fd caller = peers::ConnectLoopback(port);
  EXPECT_TRUE(b.line->WaitForCaller(2'000'000));
  EXPECT_TRUE(b.line->Signals().carrier);
  // One caller only: the door listens no more.
  Fd second = peers::ConnectLoopback(port);
  EXPECT_LT(second.get(), 0);
}

// ---- batching ----

// At interrupt windows output waits until a batch is full or it is a
// millisecond old, and the deadline asks for the pump that sends it; a
// time-slice release sends it at once.
TEST(HostLines, OutputIsBatched) {
  auto [mine, theirs] = peers::SocketPair();
  host::LineBinding b = host::BindLine("COM1", "fd:" + std::to_string(mine.get()) + ",raw");
  ASSERT_TRUE(b.line) << b.error;
  host::Line& line = *b.line;
  const auto writes = [&] { return line.Counts().writes; };
  line.Pump(1000, host::PumpAt::Window);
  EXPECT_EQ(line.Deadline(), host::kNoDeadline);
  peers::SendToLine(line, "abc");
  EXPECT_EQ(line.Deadline(), 2000u);
  line.Pump(1500, host::PumpAt::Window);  // first seen here
  EXPECT_EQ(line.Deadline(), 2500u);
  line.Pump(2400, host::PumpAt::Window);
  EXPECT_EQ(writes(), 0u);
  EXPECT_EQ(peers::ReadFor(theirs.get(), 1, 20), "");
  line.Pump(2500, host::PumpAt::Window);
  EXPECT_EQ(writes(), 1u);
  EXPECT_EQ(peers::ReadFor(theirs.get(), 3), "abc");
  EXPECT_EQ(line.Deadline(), host::kNoDeadline);

  peers::SendToLine(line, "de");
  line.Pump(2600, host::PumpAt::Release);
  EXPECT_EQ(writes(), 2u);
  EXPECT_EQ(peers::ReadFor(theirs.get(), 2), "de");

  // A full batch goes at once, without a pump: 64 KB in 16 writes.
  peers::SendToLine(line, std::string(64 * 1024, 'z'));
  EXPECT_EQ(writes(), 18u);
  EXPECT_EQ(peers::ReadFor(theirs.get(), 64 * 1024).size(), 64u * 1024);
}

}  // namespace
