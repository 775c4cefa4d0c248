// Calls started the ways today's BBSes start doors, end to end: bbsnode
// writes a DOOR32.SYS, DOOR.SYS or DORINFO1.DEF (or the native records)
// and hands the caller's socket over as a descriptor, as standard input
// and output, or through a loopback port the door connects to; the real
// door starts from the drop file. Both screens show the info screen, the
// sysop's Shift+Right comes back in the drop file, a key hands the caller
// back, and Alt+L, a lost caller and SIGTERM end as they should with the
// drop file written back.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/program_run.h"
#include "tests/remote_call_rig.h"
#include "tests/virtual_pc.h"

namespace {

#ifdef MIRAVELT_HAVE_VTERM

using namespace call_rig;

constexpr const char* kDropKinds[] = {"door32", "doorsys", "dorinfo", "native"};
constexpr const char* kIos[] = {"fd", "stdio", "connect"};

// What the node reports for the minutes and the security level: the drop
// file's name, or the native record's.
std::string ReportedFile(const std::string& kind) {
  if (kind == "door32") return "door32.sys";
  if (kind == "doorsys") return "door.sys";
  if (kind == "dorinfo") return "dorinfo1.def";
  return "PCEDOOR.DA1";
}

// TMPDIR for the doors a test's node starts, a directory of the board's,
// so what a door leaves there shows.
class DoorTmp {
 public:
  explicit DoorTmp(const DemoCopy& board) : m_dir(board.dir.path() + "/tmp") {
    if (const char* old = std::getenv("TMPDIR")) m_old = old;
    std::filesystem::create_directory(m_dir);
    setenv("TMPDIR", m_dir.c_str(), 1);
  }
  ~DoorTmp() {
    if (m_old.empty())
      unsetenv("TMPDIR");
    else
      setenv("TMPDIR", m_old.c_str(), 1);
  }
  bool Empty() const { return std::filesystem::is_empty(m_dir); }

 private:
  std::string m_dir;
  std::string m_old;
};

struct Way {
  std::string kind;
  std::string io;
  std::string doorArgs = {};  // the sysop's command line, when not bbsnode's own
  std::string name = {};      // of the test, when the kind and the way do not say it
};
void PrintTo(const Way& w, std::ostream* os) { *os << w.kind << "_" << w.io; }
std::string NameOf(const Way& w) { return w.name.empty() ? w.kind + "_" + w.io : w.name; }

// bbsnode's own command line for each way, written out as a sysop would.
std::string DefaultDoorArgs(const Way& way) {
  // Platform options first: after the kit's first switch a word is the kit's.
  std::string line = "--com1=fd:%h";
  if (way.io == "stdio") line = "--com1=stdio";
  if (way.io == "connect") line = "--com1=tcp:127.0.0.1:%p";
  if (way.kind == "native") return line + " -N%n";
  if (way.io == "fd" && way.kind == "door32") line.clear();
  return "--dropfile=%f " + line;
}

std::vector<std::string> WayArgs(const DemoCopy& board, const Way& way) {
  return {"--dir",
          board.dir.path(),
          "--from",
          "board.txt",
          "--listen",
          "127.0.0.1:0",
          "--calls",
          "1",
          "--dropfile=" + way.kind,
          "--io=" + way.io,
          std::string("UserName=") + kCallerName,
          "--door-args=" + (way.doorArgs.empty() ? DefaultDoorArgs(way) : way.doorArgs),
          "--",
          MIRAVELT_PROGRAM};
}

// Both screens whole, then the sysop's Shift+Right: five minutes more.
void InfoScreenAndFiveMinutes(SysopNode& node, Caller& caller) {
  const Layout layout = DemoLayout();
  const auto callerOff = [&] { return Misplaced(caller.screen, layout.placed, 0); };
  const auto sysopOff = [&] { return Misplaced(node.screen, layout.placed, kStatusBarRows); };
  PumpUntil(node, caller, [&] { return callerOff().empty() && sysopOff().empty(); });
  EXPECT_EQ(callerOff(), "") << "on the caller's screen";
  EXPECT_EQ(sysopOff(), "") << "on the sysop's screen";
  ASSERT_TRUE(node.Type("\x1b[1;2C"));
  // Shown on the bar's first page once the door has taken the key.
  PumpUntil(
      node, caller, [] { return false; }, 150);
}

bool MinutesCameBack(const std::string& text, const std::string& file) {
  const std::string was = "node 1: " + file + ": MinutesLeft: 60 -> ";
  return text.find(was + "65\r\n") != std::string::npos ||
         text.find(was + "64\r\n") != std::string::npos;
}

class StartedFrom : public ::testing::TestWithParam<Way> {};

TEST_P(StartedFrom, BothScreensAKeyHandsTheCallerBackAndTheMinutesFlowBack) {
  const Way& way = GetParam();
  DemoCopy board;
  DoorTmp tmp(board);
  SysopNode node(board.dir.path(), WayArgs(board, way));
  ASSERT_NE(node.port, 0) << node.Text();
  Caller caller(node.port);
  ASSERT_TRUE(caller.line.Connected());
  InfoScreenAndFiveMinutes(node, caller);

  ASSERT_TRUE(caller.line.Send("x"));
  EXPECT_TRUE(PumpUntil(node, caller, [&] {
    return caller.line.Data().find(kGoodbye) != std::string::npos && node.Ended() >= 0;
  })) << node.Text();
  EXPECT_EQ(node.Ended(), 0);
  EXPECT_NE(node.Text().find("node 1: exit code 0\r\n"), std::string::npos) << node.Text();
  EXPECT_TRUE(MinutesCameBack(node.Text(), ReportedFile(way.kind))) << node.Text();
  EXPECT_EQ(node.Text().find("bbsnode:"), std::string::npos) << node.Text();
  EXPECT_TRUE(tmp.Empty());
}

std::vector<Way> EveryWay() {
  std::vector<Way> ways;
  for (const char* kind : kDropKinds)
    for (const char* io : kIos) ways.push_back({kind, io});
  // The UART instead of the FOSSIL the records name otherwise.
  ways.push_back({"door32", "fd", "--dropfile=%f --driver=uart", "door32_fd_uart"});
  ways.push_back({"dorinfo", "connect", "--driver=uart --dropfile=%f --com1=tcp:127.0.0.1:%p",
                  "dorinfo_connect_uart"});
  return ways;
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, StartedFrom, ::testing::ValuesIn(EveryWay()),
                         [](const auto& param) { return NameOf(param.param); });

// The door's process among the node's session: the one running the door.
pid_t DoorPid(pid_t session) {
  DIR* proc = opendir("/proc");
  pid_t found = -1;
  while (dirent* e = proc != nullptr ? readdir(proc) : nullptr) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos || line.find("(miravelt)") == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    long ppid = 0, pgrp = 0, sid = 0;
    rest >> state >> ppid >> pgrp >> sid;
    if (sid == session) found = pid;
  }
  if (proc != nullptr) closedir(proc);
  return found;
}

enum class Ending { AltL, CallerGone, Sigterm };
struct EndCase {
  const char* name;
  Way way;
  Ending ending;
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

// The drop file's lines, each with its line end.
std::vector<std::string> FileLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t nl; (nl = s.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(s.substr(at, nl + 1 - at));
  if (at < s.size()) lines.push_back(s.substr(at));
  return lines;
}

// The lines (from 1) that take back the security level, and the minutes
// with a DOOR.SYS's seconds.
struct BackLines {
  int security;
  std::vector<int> minutes;
};
BackLines BackLinesOf(const std::string& kind) {
  if (kind == "doorsys") return {15, {18, 19}};
  if (kind == "dorinfo") return {11, {12}};
  return {8, {9}};
}

class EndedBy : public ::testing::TestWithParam<EndCase> {};

TEST_P(EndedBy, TheDropFileIsWrittenBack) {
  const EndCase& c = GetParam();
  DemoCopy board;
  DoorTmp tmp(board);
  SysopNode node(board.dir.path(), WayArgs(board, c.way));
  ASSERT_NE(node.port, 0) << node.Text();
  Caller caller(node.port);
  ASSERT_TRUE(caller.line.Connected());
  InfoScreenAndFiveMinutes(node, caller);
  const std::string dropPath = board.dir.path() + "/node1/" + ReportedFile(c.way.kind);
  const std::vector<std::string> before = FileLines(dropPath);

  int expectedCode = 99;
  switch (c.ending) {
    case Ending::AltL:
      ASSERT_TRUE(node.Type("\x1bl"));
      expectedCode = 0;
      break;
    case Ending::CallerGone:
      shutdown(caller.line.Fd(), SHUT_RDWR);
      caller.gone = true;
      break;
    case Ending::Sigterm: {
      const pid_t door = DoorPid(node.Pid());
      ASSERT_GT(door, 0);
      ASSERT_EQ(kill(door, SIGTERM), 0);
      break;
    }
  }
  EXPECT_TRUE(PumpUntil(node, caller, [&] { return node.Ended() >= 0; })) << node.Text();
  EXPECT_EQ(node.Ended(), 0);
  EXPECT_NE(node.Text().find("node 1: exit code " + std::to_string(expectedCode) + "\r\n"),
            std::string::npos)
      << node.Text();
  const std::string file = ReportedFile(c.way.kind);
  EXPECT_TRUE(MinutesCameBack(node.Text(), file)) << node.Text();
  if (c.ending == Ending::AltL) {
    EXPECT_NE(node.Text().find("node 1: " + file + ": SecurityLevel: 100 -> 0\r\n"),
              std::string::npos)
        << node.Text();
  }
  EXPECT_EQ(node.Text().find("bbsnode:"), std::string::npos) << node.Text();
  // Only the lines of what changed differ.
  const std::vector<std::string> after = FileLines(dropPath);
  ASSERT_EQ(after.size(), before.size());
  const BackLines back = BackLinesOf(c.way.kind);
  for (std::size_t i = 0; i < after.size(); ++i) {
    const int line = static_cast<int>(i) + 1;
    const bool minutes =
        std::find(back.minutes.begin(), back.minutes.end(), line) != back.minutes.end();
    const bool security = line == back.security && c.ending == Ending::AltL;
    if (minutes || security) {
      EXPECT_NE(after[i], before[i]) << "line " << line;
    } else {
      EXPECT_EQ(after[i], before[i]) << "line " << line;
    }
  }
  EXPECT_EQ(after[static_cast<std::size_t>(back.security - 1)].substr(0, 2),
            c.ending == Ending::AltL ? "0\r" : "10");
  // Nothing of the door's private records is left under TMPDIR.
  EXPECT_TRUE(tmp.Empty());
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, EndedBy,
    ::testing::Values(EndCase{"AltLDoor32", {"door32", "fd"}, Ending::AltL},
                      EndCase{"AltLDoorSys", {"doorsys", "stdio"}, Ending::AltL},
                      EndCase{"AltLDorInfo", {"dorinfo", "connect"}, Ending::AltL},
                      EndCase{"GoneDoor32", {"door32", "fd"}, Ending::CallerGone},
                      EndCase{"GoneDoorSys", {"doorsys", "stdio"}, Ending::CallerGone},
                      EndCase{"GoneDorInfo", {"dorinfo", "connect"}, Ending::CallerGone},
                      EndCase{"SigtermDoor32", {"door32", "stdio"}, Ending::Sigterm},
                      EndCase{"SigtermDoorSys", {"doorsys", "connect"}, Ending::Sigterm},
                      EndCase{"SigtermDorInfo", {"dorinfo", "fd"}, Ending::Sigterm}),
    [](const auto& param) { return std::string(param.param.name); });

#endif

// The ways are checked before any caller comes: a wrong one is bbsnode's
// usage error.
TEST(BbsnodeWays, AWrongKindWayOrPlaceholderIsRefusedAtOnce) {
  ScratchDir dir;
  const struct {
    std::string arg;
    std::string said;
  } cases[] = {
      {"--dropfile=chain", "bbsnode: --dropfile=chain: native, door32, doorsys or dorinfo\n"},
      {"--io=pipe", "bbsnode: --io=pipe: fd, stdio or connect\n"},
      {"--door-args=--dropfile=%f -N%q", "bbsnode: --door-args: no %q (%f %h %n %d %p %c %%)\n"},
  };
  for (const auto& c : cases) {
    const ProgramResult r =
        RunProgramToEnd(BBSNODE_PROGRAM, {"--dir", dir.path(), c.arg, "--", "true"});
    EXPECT_EQ(r.code, 2) << c.arg;
    EXPECT_EQ(r.err, c.said);
    EXPECT_EQ(r.out, "") << "it listened";
  }
}

// A door still waiting for its caller on a listen: line has written no
// records yet: ended there, it leaves nothing under TMPDIR.
TEST(DropFileStart, EndedWhileItsLineWaitsForTheCallerLeavesNothingBehind) {
  ScratchDir dir;
  const std::string tmp = dir.path() + "/tmp";
  std::filesystem::create_directory(tmp);
  dir.Write("door32.sys", "2\r\n9\r\n38400\r\nbench\r\n1\r\nJane\r\nJ\r\n10\r\n20\r\n1\r\n1\r\n");
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string port = std::to_string(ntohs(addr.sin_port));
  close(probe);

  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("TMPDIR", tmp.c_str(), 1);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    const std::string drop = "--dropfile=" + dir.path() + "/door32.sys";
    const std::string line = "--com1=listen:127.0.0.1:" + port;
    execl(MIRAVELT_PROGRAM, MIRAVELT_PROGRAM, drop.c_str(), line.c_str(), "-N1",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // Until the door listens.
  bool listening = false;
  for (int i = 0; i < 200 && !listening; ++i) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in probeAddr{};
    probeAddr.sin_family = AF_INET;
    probeAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    probeAddr.sin_port = htons(static_cast<std::uint16_t>(std::stoi(port)));
    // Bound by the door, the port cannot be bound here.
    listening = bind(s, reinterpret_cast<sockaddr*>(&probeAddr), sizeof probeAddr) != 0;
    close(s);
    if (!listening) usleep(10000);
  }
  EXPECT_TRUE(listening);
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
}

// -N holds one digit; a BBS's nodes past nine are told apart by the drop
// file's node, which names the headless door's seat.
TEST(DropFileStart, AHeadlessDoorsSeatIsNamedByTheDropFilesNode) {
  ScratchDir dir;
  dir.Write("door32.sys", "0\r\n0\r\n38400\r\nbench\r\n1\r\nJane\r\nJ\r\n10\r\n20\r\n1\r\n42\r\n");
  const std::string runtime = dir.path() + "/run";
  std::filesystem::create_directory(runtime);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("TMPDIR", dir.path().c_str(), 1);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(MIRAVELT_DEMO_DIR) != 0) _exit(126);
    const std::string drop = "--dropfile=" + dir.path() + "/door32.sys";
    execl(MIRAVELT_PROGRAM, MIRAVELT_PROGRAM, drop.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const std::filesystem::path seat = runtime + "/miravelt/node42";
  bool there = false;
  for (int i = 0; i < 500 && !there; ++i) {
    there = std::filesystem::exists(std::filesystem::symlink_status(seat));
    if (!there) usleep(10000);
  }
  EXPECT_TRUE(there) << seat;
  EXPECT_FALSE(std::filesystem::exists(runtime + "/miravelt/node0"));
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 99) << status;
}

#ifndef MIRAVELT_HAVE_VTERM

TEST(StartedFrom, NeedsLibvterm) {
  GTEST_SKIP() << "no libvterm: the caller's terminal is missing";
}

#endif

}  // namespace
