// The real door on the demo board with a caller on COM1, bound to each kind
// of host line: the caller's side gets the start screen with every byte
// value the kit passes as it stands, then the info screen; a key from the
// caller (byte FFh) ends the door with exit code 0; a line the BBS handed
// over goes back to it open, connected and as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/door_process.h"
#include "tests/line_peers.h"

namespace {

using peers::Fd;

// The start screen's bytes: every value but CR, which the kit sends as
// its line end CR LF, and Ctrl-Z, where it stops showing a file.
std::string EveryPassedByte() {
  std::string s = "<<";
  for (int i = 0; i < 256; ++i)
    if (i != '\r' && i != 26) s += static_cast<char>(i);
  return s + ">>";
}

constexpr char kPrompt[] = "Press any key to resume";
constexpr int kHandedFd = 7;

// One caller's line as the test holds it.
struct Wiring {
  DemoBoard* board = nullptr;
  std::string value;  // COM1's binding
  std::vector<DoorProcess::Handed> handed;
  Fd caller;    // the caller's end
  Fd doorEnd;   // the BBS's copy of the door's end
  Fd listener;  // tcp: the caller's listening socket
  std::uint16_t port = 0;
  std::string link;  // pty: where the door links it
};

struct LineCase {
  const char* name;
  bool telnet;                          // IAC doubled on the wire
  bool inherited;                       // the BBS's descriptor: it must come back as it went
  std::function<void(Wiring&)> before;  // the binding, before the door starts
  std::function<bool(Wiring&)> after;   // the caller's end, once it runs
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

void HandSocket(Wiring& w, const std::string& options) {
  auto [door, caller] = peers::SocketPair();
  w.doorEnd = std::move(door);
  w.caller = std::move(caller);
  w.value = "fd:" + std::to_string(kHandedFd) + options;
  w.handed = {{w.doorEnd.get(), kHandedFd}};
}

bool Connected(Wiring& w) { return w.caller.get() >= 0; }

// The door listens once it has started; the caller tries until it does.
bool CallIn(Wiring& w) {
  for (int i = 0; i < 500 && w.caller.get() < 0; ++i) {
    w.caller = peers::ConnectLoopback(w.port);
    if (w.caller.get() < 0) usleep(10'000);
  }
  return Connected(w);
}

bool OpenLink(Wiring& w) {
  for (int i = 0; i < 500; ++i) {
    struct stat st {};
    if (lstat(w.link.c_str(), &st) == 0) break;
    usleep(10'000);
  }
  w.caller = peers::OpenRaw(w.link);
  return Connected(w);
}

const LineCase kLines[] = {
    {"SocketPair", true, true, [](Wiring& w) { HandSocket(w, ""); }, Connected},
    {"SocketPairRaw", false, true, [](Wiring& w) { HandSocket(w, ",raw"); }, Connected},
    {"Listen", true, false,
     [](Wiring& w) {
       w.port = peers::FreePort();
       w.value = "listen:127.0.0.1:" + std::to_string(w.port);
     },
     CallIn},
    {"Connect", true, false,
     [](Wiring& w) {
       w.listener = peers::ListenLoopback(w.port);
       w.value = "tcp:127.0.0.1:" + std::to_string(w.port);
     },
     [](Wiring& w) {
       w.caller = peers::AcceptWithin(w.listener.get(), 5000);
       return Connected(w);
     }},
    {"Pty", false, false,
     [](Wiring& w) {
       w.link = w.board->dir.path() + "/caller-line";
       w.value = "pty:" + w.link;
     },
     OpenLink},
    // A pair of pseudo-terminals standing for a null-modem cable: the door
    // opens one end as its serial device.
    {"SerialDevice", false, false,
     [](Wiring& w) {
       std::string slave;
       auto [master, slaveFd] = peers::PtyPair(&slave);
       w.caller = std::move(master);
       w.doorEnd = std::move(slaveFd);  // the cable's far end stays powered
       w.value = slave;
     },
     Connected},
    // A terminal the BBS hands over, in its own cooked mode.
    {"InheritedTerminal", false, true,
     [](Wiring& w) {
       int master = -1, slave = -1;
       openpty(&master, &slave, nullptr, nullptr, nullptr);
       w.caller = Fd(master);
       w.doorEnd = Fd(slave);
       w.value = "fd:" + std::to_string(kHandedFd);
       w.handed = {{slave, kHandedFd}};
     },
     Connected},
    {"Stdio", true, true,
     [](Wiring& w) {
       HandSocket(w, "");
       w.value = "stdio";
       w.handed = {{w.doorEnd.get(), 0}, {w.doorEnd.get(), 1}};
     },
     Connected},
};

// Reads the caller's side until the telnet client's view holds the text.
std::string ReadUntil(int fd, const std::string& text, bool telnet, int millis = 10000) {
  std::string wire;
  const std::uint64_t end = peers::NowMicros() + static_cast<std::uint64_t>(millis) * 1000;
  while (peers::NowMicros() < end) {
    bool closed = false;
    wire += peers::ReadFor(fd, 1 << 20, 20, &closed);
    if ((telnet ? TelnetData(wire) : wire).find(text) != std::string::npos || closed) break;
  }
  return wire;
}

struct Snapshot {
  int flags = -1;
  bool haveTermios = false;
  termios settings{};
};
Snapshot Take(int fd) {
  Snapshot s;
  s.flags = fcntl(fd, F_GETFL);
  s.haveTermios = tcgetattr(fd, &s.settings) == 0;
  return s;
}

class RemoteDoor : public ::testing::TestWithParam<LineCase> {};

TEST_P(RemoteDoor, CallerGetsTheScreensAndEndsTheDoorWithAKey) {
  const LineCase& c = GetParam();
  DemoBoard board;
  ASSERT_TRUE(board.ok);
  board.dir.Write("DEMO.ASC", EveryPassedByte() + "\r\n");
  Wiring w;
  w.board = &board;
  c.before(w);
  const Snapshot handedAs = w.doorEnd.get() >= 0 ? Take(w.doorEnd.get()) : Snapshot{};

  // A session of its own without a terminal, as a BBS's node runs: the
  // door is headless, so the stdio line's sysop side is nowhere.
  DoorProcess door(board, {"COM1=" + w.value}, w.handed, {true, ""});
  ASSERT_TRUE(door.Started());
  ASSERT_TRUE(c.after(w)) << "no caller's end for " << w.value;

  const std::string wire = ReadUntil(w.caller.get(), kPrompt, c.telnet);
  const std::string seen = c.telnet ? TelnetData(wire) : wire;
  ASSERT_NE(seen.find(kPrompt), std::string::npos)
      << "no closing prompt; stderr: " << door.Stderr() << " stdout: " << door.Stdout();
  const std::string block = EveryPassedByte();
  EXPECT_NE(wire.find(c.telnet ? peers::Doubled(block) : block), std::string::npos)
      << "the start screen's bytes did not arrive as they are";
  // A value of MIRAVELT.CFG, and the caller's name through @USERNAME@.
  EXPECT_NE(seen.find("Miravelt Demo"), std::string::npos);
  EXPECT_NE(seen.find("Rowan Tidewell"), std::string::npos);

  // The key is FFh, which a telnet caller sends as IAC IAC: the door ends
  // only if it came through whole.
  const std::string key(1, '\xFF');
  ASSERT_TRUE(peers::WriteAll(w.caller.get(), c.telnet ? peers::Doubled(key) : key));
  EXPECT_EQ(door.Wait(), 0) << door.Stderr();
  // Headless, it said once where a sysop may watch it, and nothing else.
  EXPECT_EQ(door.Stderr(), "node 0: the sysop's seat is at " + board.dir.path() +
                               "/miravelt/node0 (nodewatch 0)\n");

  if (!c.inherited) return;
  const Snapshot after = Take(w.doorEnd.get());
  EXPECT_EQ(after.flags, handedAs.flags) << "the descriptor's mode was not put back";
  ASSERT_EQ(after.haveTermios, handedAs.haveTermios);
  if (after.haveTermios) {
    EXPECT_EQ(after.settings.c_lflag, handedAs.settings.c_lflag);
    EXPECT_EQ(after.settings.c_iflag, handedAs.settings.c_iflag);
    EXPECT_EQ(after.settings.c_oflag, handedAs.settings.c_oflag);
    EXPECT_EQ(after.settings.c_cflag, handedAs.settings.c_cflag);
  }
  // The caller is still on the line, both ways, for the BBS.
  peers::ReadFor(w.caller.get(), 1 << 20, 50);  // what the door said last
  ASSERT_TRUE(peers::WriteAll(w.doorEnd.get(), "back at the BBS"));
  bool closed = false;
  EXPECT_EQ(peers::ReadFor(w.caller.get(), 15, 2000, &closed), "back at the BBS");
  EXPECT_FALSE(closed);
  ASSERT_TRUE(peers::WriteAll(w.caller.get(), "menu\n"));
  EXPECT_EQ(peers::ReadFor(w.doorEnd.get(), 5, 2000), "menu\n");
}

INSTANTIATE_TEST_SUITE_P(Lines, RemoteDoor, ::testing::ValuesIn(kLines),
                         [](const auto& info) { return std::string(info.param.name); });

// Reads what is there now, without waiting.
std::string Available(int fd) { return peers::ReadFor(fd, 1 << 20, 5); }

// The sysop's status bar, as its title shows on the local screen only.
constexpr char kStatusBarText[] = "info door version 1.00";

// With a stdio line the caller has standard input and output; the sysop's
// screen and keys are the controlling terminal, which the caller never
// sees and cannot type on.
TEST(RemoteDoorStdio, TheSysopsScreenIsTheControllingTerminalNotTheCallersLine) {
  DemoBoard board;
  ASSERT_TRUE(board.ok);
  StdioDoor call(board);
  const peers::Fd &terminal = call.terminal, &caller = call.caller;
  DoorProcess& door = *call.door;
  ASSERT_TRUE(door.Started());

  std::string sysop, wire;
  const std::uint64_t end = peers::NowMicros() + 10'000'000;
  while (peers::NowMicros() < end && TelnetData(wire).find(kPrompt) == std::string::npos) {
    wire += Available(caller.get());
    sysop += Available(terminal.get());  // a terminal not read would hold the door
  }
  ASSERT_NE(TelnetData(wire).find(kPrompt), std::string::npos);
  EXPECT_NE(TelnetData(wire).find("Miravelt Demo"), std::string::npos);
  EXPECT_EQ(wire.find(kStatusBarText), std::string::npos)
      << "the caller got the sysop's status bar";
  for (int i = 0; i < 50 && sysop.find(kStatusBarText) == std::string::npos; ++i)
    sysop += peers::ReadFor(terminal.get(), 1 << 20, 20);
  EXPECT_NE(sysop.find(kStatusBarText), std::string::npos)
      << "no status bar on the sysop's terminal";

  ASSERT_TRUE(peers::WriteAll(caller.get(), "x"));
  int status = -1;
  for (int i = 0; i < 500 && (status = door.Wait(10)) < 0; ++i) Available(terminal.get());
  EXPECT_EQ(status, 0);
}

struct BadBinding {
  const char* name;
  std::vector<std::string> environment;
  int comPort;
  const char* said;  // standard error's first line
  // Standard output is the caller's (stdio): the kit's own messages go to
  // standard error, the sysop's side of a headless door.
  bool messagesOnStderr = false;
};
void PrintTo(const BadBinding& c, std::ostream* os) { *os << c.name; }

class RemoteDoorBadBinding : public ::testing::TestWithParam<BadBinding> {};

// A binding that fails is one line for the sysop on standard error, and
// the port has no chip: the kit's own failure follows.
TEST_P(RemoteDoorBadBinding, IsOneLineOnStandardErrorAndThePortIsAbsent) {
  const BadBinding& c = GetParam();
  DemoBoard board({"ComPort=" + std::to_string(c.comPort)});
  ASSERT_TRUE(board.ok);
  auto [doorEnd, caller] = peers::SocketPair();
  DoorProcess door(board, c.environment, {{doorEnd.get(), 0}}, {true, ""});
  ASSERT_TRUE(door.Started());
  EXPECT_EQ(door.Wait(), 202);
  const std::string err = door.Stderr();
  EXPECT_EQ(err.substr(0, err.find('\n') + 1), c.said);
  const std::string messages = c.messagesOnStderr ? err : door.Stdout();
  EXPECT_NE(messages.find("Failed to open port..."), std::string::npos) << messages;
  EXPECT_EQ(peers::ReadFor(caller.get(), 1 << 20, 100), "")
      << "the caller got the sysop's messages";
}

INSTANTIATE_TEST_SUITE_P(
    Values, RemoteDoorBadBinding,
    ::testing::Values(
        BadBinding{
            "DescriptorNotOpen", {"COM1=fd:99"}, 1, "COM1=fd:99: descriptor 99 is not open\n"},
        // The first free numbers, where the door keeps descriptors of its
        // own from its start on: the BBS did not hand them over.
        BadBinding{"FirstFreeNotOpen", {"COM1=fd:3"}, 1, "COM1=fd:3: descriptor 3 is not open\n"},
        BadBinding{"SecondFreeNotOpen", {"COM1=fd:4"}, 1, "COM1=fd:4: descriptor 4 is not open\n"},
        BadBinding{"NotALine",
                   {"COM1=modem"},
                   1,
                   "COM1=modem: not a line (fd:N, tcp:HOST:PORT, listen:HOST:PORT, /dev/..., pty, "
                   "pty:LINK or stdio)\n"},
        BadBinding{"NoSuchDevice",
                   {"COM1=/dev/miravelt-none"},
                   1,
                   "COM1=/dev/miravelt-none: cannot open /dev/miravelt-none (No such file or "
                   "directory)\n"},
        // The first takes standard input (the caller's socket); the second
        // would find the sysop's side there.
        BadBinding{"SecondStdio",
                   {"COM1=stdio", "COM2=stdio"},
                   2,
                   "COM2=stdio: standard input and output are COM1's line\n",
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

// The BBS ending a call by a signal, over the UART and over the FOSSIL
// alike: the caller's line loses its carrier at once, so the door ends
// by its own lost-carrier path, with its message and exit code 99, and
// writes the records back; no grace in which a caller's key could end it
// with 0. SIGINT and SIGQUIT end it as SIGTERM does.
struct SignalledCall {
  const char* name;
  std::vector<std::string> fields;
  int signal;
};
void PrintTo(const SignalledCall& c, std::ostream* os) { *os << c.name; }

bool WrittenSince(const DemoBoard& board, const char* file, time_t since) {
  struct stat st {};
  return stat((board.dir.path() + "/" + file).c_str(), &st) == 0 && st.st_mtime >= since;
}

class RemoteDoorSignalled : public ::testing::TestWithParam<SignalledCall> {};

TEST_P(RemoteDoorSignalled, EndsAtOnceAsALostCaller) {
  const SignalledCall& c = GetParam();
  DemoBoard board(c.fields);
  ASSERT_TRUE(board.ok);
  // Dated in the past, so a record the door wrote back is told by its time.
  for (const char* f : {"PCEDOOR.DA0", "EXPRESS.CF0"})
    std::filesystem::last_write_time(
        board.dir.path() + "/" + f,
        std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365));
  const time_t started = time(nullptr);
  Wiring w;
  HandSocket(w, "");
  DoorProcess door(board, {"COM1=" + w.value}, w.handed, {true, ""});
  ASSERT_TRUE(door.Started());
  ASSERT_NE(TelnetData(ReadUntil(w.caller.get(), kPrompt, true)).find(kPrompt), std::string::npos)
      << door.Stderr();
  const std::uint64_t sent = peers::NowMicros();
  ASSERT_EQ(kill(door.Pid(), c.signal), 0);
  EXPECT_EQ(door.Wait(), 99);
  // The grace of a door that does not look at carrier is 2 s.
  EXPECT_LT(peers::NowMicros() - sent, 1'000'000u);
  EXPECT_NE(door.Stdout().find("No carrier..."), std::string::npos) << door.Stdout();
  EXPECT_TRUE(WrittenSince(board, "PCEDOOR.DA0", started));
  EXPECT_TRUE(WrittenSince(board, "EXPRESS.CF0", started));
}

INSTANTIATE_TEST_SUITE_P(Drivers, RemoteDoorSignalled,
                         ::testing::Values(SignalledCall{"UartTerm", {}, SIGTERM},
                                           SignalledCall{"UartHangUp", {}, SIGHUP},
                                           SignalledCall{"UartInterrupt", {}, SIGINT},
                                           SignalledCall{"UartQuit", {}, SIGQUIT},
                                           SignalledCall{"FossilTerm", {"CommDriver=3"}, SIGTERM},
                                           SignalledCall{"FossilHangUp", {"CommDriver=3"}, SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

// A handed-over socket whose caller has gone before the door starts: the
// port opening's own carrier test ends the door, before anything is shown.
class RemoteDoorNoCaller : public ::testing::TestWithParam<SignalledCall> {};

TEST_P(RemoteDoorNoCaller, EndsAtThePortsOpeningWith99) {
  const SignalledCall& c = GetParam();
  DemoBoard board(c.fields);
  ASSERT_TRUE(board.ok);
  Wiring w;
  HandSocket(w, "");
  w.caller.Reset();
  DoorProcess door(board, {"COM1=" + w.value}, w.handed, {true, ""});
  ASSERT_TRUE(door.Started());
  EXPECT_EQ(door.Wait(), 99);
  EXPECT_EQ(door.Stdout(), "\r\nNo carrier...\a\r\nError code: 99\r\n");
}

INSTANTIATE_TEST_SUITE_P(Drivers, RemoteDoorNoCaller,
                         ::testing::Values(SignalledCall{"Uart", {}, 0},
                                           SignalledCall{"Fossil", {"CommDriver=3"}, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Whether a TCP port of this host is listening (/proc/net/tcp, state 0A),
// found without connecting to it.
bool Listening(std::uint16_t port) {
  std::ifstream in("/proc/net/tcp");
  char local[16];
  std::snprintf(local, sizeof local, ":%04X ", port);
  for (std::string row; std::getline(in, row);)
    if (row.find(local) != std::string::npos && row.find(" 0A ") != std::string::npos) return true;
  return false;
}

// A signal in the start-up window, before there is a machine: here while
// COM2, a listen: line, waits for a caller after COM1's handed-over socket
// was taken. The door ends as at any other moment: exit 99, the BBS's
// socket back in its blocking mode, the sysop's terminal as it was, the
// records written back (the kit reads them before it finds no carrier).
class RemoteDoorStartUpSignal : public ::testing::TestWithParam<SignalledCall> {};

TEST_P(RemoteDoorStartUpSignal, EndsCleanlyWith99) {
  const SignalledCall& c = GetParam();
  DemoBoard board;
  ASSERT_TRUE(board.ok);
  for (const char* f : {"PCEDOOR.DA0", "EXPRESS.CF0"})
    std::filesystem::last_write_time(
        board.dir.path() + "/" + f,
        std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365));
  const time_t started = time(nullptr);
  Wiring w;
  HandSocket(w, "");
  const Snapshot socketAs = Take(w.doorEnd.get());
  ASSERT_EQ(socketAs.flags & O_NONBLOCK, 0);
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const Fd sysop(master), sysopSlave(slave);
  winsize size{25, 80, 0, 0};
  ioctl(master, TIOCSWINSZ, &size);
  const Snapshot terminalAs = Take(slave);
  const std::uint16_t port = peers::FreePort();
  w.handed.push_back({slave, 1});
  DoorProcess door(
      board, {"COM1=" + w.value, "COM2=listen:127.0.0.1:" + std::to_string(port), "TERM=xterm"},
      w.handed, {true, ""});
  ASSERT_TRUE(door.Started());
  for (int i = 0; i < 500 && !Listening(port); ++i) usleep(10'000);
  ASSERT_TRUE(Listening(port)) << door.Stderr();
  ASSERT_EQ(kill(door.Pid(), c.signal), 0);
  int status = -1;
  for (int i = 0; i < 500 && (status = door.Wait(10)) < 0; ++i) Available(master);
  EXPECT_EQ(status, 99) << door.Stderr();
  EXPECT_EQ(Take(w.doorEnd.get()).flags, socketAs.flags)
      << "the BBS's socket left as the door set it";
  const Snapshot terminalAfter = Take(slave);
  ASSERT_TRUE(terminalAfter.haveTermios);
  EXPECT_EQ(terminalAfter.settings.c_lflag, terminalAs.settings.c_lflag);
  EXPECT_EQ(terminalAfter.settings.c_iflag, terminalAs.settings.c_iflag);
  EXPECT_EQ(terminalAfter.settings.c_oflag, terminalAs.settings.c_oflag);
  EXPECT_TRUE(WrittenSince(board, "PCEDOOR.DA0", started));
  EXPECT_TRUE(WrittenSince(board, "EXPRESS.CF0", started));
}

INSTANTIATE_TEST_SUITE_P(Signals, RemoteDoorStartUpSignal,
                         ::testing::Values(SignalledCall{"Term", {}, SIGTERM},
                                           SignalledCall{"HangUp", {}, SIGHUP},
                                           SignalledCall{"Interrupt", {}, SIGINT},
                                           SignalledCall{"Quit", {}, SIGQUIT}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
