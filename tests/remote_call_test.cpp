// A remote call with the real programs, end to end: bbsnode runs on the
// sysop's pseudo-terminal and starts the real door on the demo board for a
// telnet caller on loopback, whose terminal is the caller harness. Every
// label and value of the board's MIRAVELT.CFG, and the closing prompt,
// stand at their places in their colours on the caller's screen and, two
// rows lower below the status bar, on the sysop's; a key ends the call
// with the caller still on line and the records read back. The same over
// the FOSSIL; and the caller lost in the picture or at the prompt.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kit/startup/host_files.h"
#include "tests/line_peers.h"
#include "tests/telnet_caller.h"
#include "tests/virtual_pc.h"

#ifdef MIRAVELT_HAVE_VTERM
#include "tests/caller_terminal.h"
#include "tests/sysop_screen.h"
#endif

extern char** environ;

namespace {

#ifdef MIRAVELT_HAVE_VTERM

namespace fs = std::filesystem;

// ---- what the door draws, from its configuration and its layout ----------

constexpr int kScreenRows = 25, kScreenCols = 80;
// The status bar's two rows push the sysop's text window down.
constexpr int kStatusBarRows = 2;

// The pairs' places: pair k on row k + rowOffset, label and value columns.
struct PairBlock {
  int first, last, rowOffset, labelColumn, valueColumn;
};
constexpr PairBlock kPairBlocks[] = {{1, 9, 8, 11, 22}, {10, 18, -1, 45, 56}};
constexpr std::uint8_t kLabelColour = 5, kValueColour = 3;
constexpr int kInfoLines = 40, kHeaderLines = 4;
// The prompt starts four line ends below the row of the last value.
constexpr int kPromptLineEnds = 4;
constexpr char kClosingPrompt[] = "@X03 Press any key to resume to @X05pc/x@X03! ";

constexpr char kCallerName[] = "Quill Marrow";
constexpr char kPromptText[] = "Press any key to resume";
constexpr char kGoodbye[] = "Back at the node. Goodbye!";
constexpr char kNoCarrier[] = "No carrier..., Exiting with error level 99.";

// A text at a one-based place of the door's window, in a PC attribute.
struct Placed {
  int col, row;
  std::string text;
  std::uint8_t attr;
};

// The configuration's lines as the door reads them: a line ends at CR, an
// LF right after it belongs to the line end, Ctrl-Z ends the file.
std::vector<std::string> InfoLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < bytes.size() && bytes[i] != '\x1a'; ++i) {
    if (bytes[i] != '\r') {
      lines.back() += bytes[i];
      continue;
    }
    if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    lines.emplace_back();
  }
  if (lines.back().empty()) lines.pop_back();
  lines.resize(kInfoLines);
  return lines;
}

// The one macro the demo board uses; any other code would need the kit's
// own expansion, which this test does not repeat.
std::string Expanded(std::string text) {
  const std::string macro = "@USERNAME@";
  for (std::size_t at; (at = text.find(macro)) != std::string::npos;)
    text.replace(at, macro.size(), kCallerName);
  return text;
}

// @X codes: "@X" and two hex digits, background then foreground.
std::vector<Placed> PromptSegments(int row) {
  std::vector<Placed> out;
  const std::string p = kClosingPrompt;
  std::uint8_t attr = 0x07;
  int col = 1;
  for (std::size_t i = 0; i < p.size();) {
    if (p.compare(i, 2, "@X") == 0) {
      attr = static_cast<std::uint8_t>(std::stoi(p.substr(i + 2, 2), nullptr, 16));
      i += 4;
      continue;
    }
    const std::size_t next = std::min(p.find("@X", i), p.size());
    out.push_back({col, row, p.substr(i, next - i), attr});
    col += static_cast<int>(next - i);
    i = next;
  }
  return out;
}

struct Layout {
  std::vector<Placed> placed;  // labels, values and the prompt
  int promptRow = 0;
};

Layout DemoLayout() {
  const std::vector<std::string> lines =
      InfoLines(std::string(MIRAVELT_DEMO_DIR) + "/MIRAVELT.CFG");
  Layout l;
  int lastRow = 0;
  for (const PairBlock& b : kPairBlocks) {
    for (int k = b.first; k <= b.last; ++k) {
      const int row = k + b.rowOffset;
      l.placed.push_back(
          {b.labelColumn, row, Expanded(lines[kHeaderLines - 1 + 2 * k - 1]), kLabelColour});
      l.placed.push_back(
          {b.valueColumn, row, Expanded(lines[kHeaderLines - 1 + 2 * k]), kValueColour});
      lastRow = row;
    }
  }
  l.promptRow = lastRow + kPromptLineEnds;
  for (const Placed& p : PromptSegments(l.promptRow)) l.placed.push_back(p);
  return l;
}

// Where a screen's cells differ from what the door placed, a line per
// text; empty when they all stand. A blank is checked for its character
// and background only, since a terminal may draw it in any foreground.
template <typename Screen>
std::string Misplaced(const Screen& screen, const std::vector<Placed>& placed, int rowsDown) {
  std::ostringstream out;
  for (const Placed& p : placed) {
    const int row = p.row - 1 + rowsDown;
    for (std::size_t i = 0; i < p.text.size(); ++i) {
      const int col = p.col - 1 + static_cast<int>(i);
      const TerminalCell c = screen.At(col, row);
      const char want = p.text[i];
      const bool ok = c.ch == static_cast<char32_t>(static_cast<unsigned char>(want)) &&
                      (want == ' ' ? (c.attr & 0x70) == (p.attr & 0x70) : c.attr == p.attr);
      if (ok) continue;
      out << "'" << p.text << "' at column " << p.col << ", row " << row + 1 << ": column "
          << col + 1 << " holds U+" << std::hex << static_cast<std::uint32_t>(c.ch)
          << " in attribute " << int{c.attr} << ", not '" << want << "' in " << int{p.attr}
          << std::dec << "\n";
      break;
    }
  }
  return out.str();
}

// ---- the programs ----------------------------------------------------------

// bbsnode with a new pseudo-terminal, 80x25, as its controlling terminal
// and standard input, output and error: the door it starts draws the
// sysop's screen there and reads the sysop's keys from it.
class SysopNode {
 public:
  SysopNode(const std::string& dir, std::vector<std::string> args) {
    std::string slavePath;
    auto [master, slave] = peers::PtyPair(&slavePath);
    // A terminal as a sysop's is: cooked until the door makes it raw.
    termios t{};
    tcgetattr(slave.get(), &t);
    t.c_iflag |= ICRNL;
    t.c_oflag |= OPOST | ONLCR;
    t.c_lflag |= ICANON | ECHO | ISIG;
    tcsetattr(slave.get(), TCSANOW, &t);
    winsize size{kScreenRows, kScreenCols, 0, 0};
    ioctl(master.get(), TIOCSWINSZ, &size);
    m_master = std::move(master);
    fcntl(m_master.get(), F_SETFL, fcntl(m_master.get(), F_GETFL) | O_NONBLOCK);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The session leader's first terminal opened becomes its controlling one.
    posix_spawn_file_actions_addopen(&actions, 0, slavePath.c_str(), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, 0, 2);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string v = *e;
      const std::string name = v.substr(0, v.find('='));
      if (name != "TERM" && name != "LINES" && name != "COLUMNS" && name != "TMUX" &&
          name != "PCEXPRESS" && !(name.size() == 4 && name.starts_with("COM")))
        env.push_back(v);
    }
    env.emplace_back("TERM=xterm-256color");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    args.insert(args.begin(), BBSNODE_PROGRAM);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&m_pid, argv[0], &actions, &attr, argv.data(), envp.data()) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    slave.Reset();  // the node's and the door's copies keep the terminal up

    const std::string said = "listening on 127.0.0.1:";
    const std::uint64_t end = peers::NowMicros() + 5'000'000;
    while (m_text.find(said) == std::string::npos && peers::NowMicros() < end) Pump(10);
    const std::size_t at = m_text.find(said);
    while (at != std::string::npos && m_text.find('\n', at) == std::string::npos &&
           peers::NowMicros() < end)
      Pump(10);
    if (at != std::string::npos)
      port = static_cast<std::uint16_t>(std::stoi(m_text.substr(at + said.size())));
  }
  ~SysopNode() {
    // The node's session: bbsnode and any door still running.
    if (m_pid > 0) {
      kill(-m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }

  int Fd() const { return m_master.get(); }
  // Takes what the terminal shows within `millis`.
  void Pump(int millis) {
    pollfd p{m_master.get(), POLLIN, 0};
    if (poll(&p, 1, millis) <= 0) return;
    char buffer[8192];
    for (;;) {
      const ssize_t n = read(m_master.get(), buffer, sizeof buffer);
      if (n <= 0) return;
      const std::string_view bytes(buffer, static_cast<std::size_t>(n));
      m_text.append(bytes);
      screen.Feed(bytes);
      if (onScreen) onScreen();
    }
  }
  // The sysop types on the terminal.
  bool Type(const std::string& keys) { return peers::WriteAll(m_master.get(), keys); }
  // bbsnode's exit status once it ended, -1 while it runs.
  int Ended() {
    if (m_pid <= 0) return m_status;
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) != m_pid) return -1;
    m_pid = -1;
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return m_status;
  }
  // Everything the terminal got, escape sequences and all: bbsnode's own
  // lines are plain text in it.
  const std::string& Text() const { return m_text; }

  SysopScreen screen{kScreenRows, kScreenCols};
  std::uint16_t port = 0;
  std::function<void()> onScreen;  // after each piece the screen takes

 private:
  pid_t m_pid = -1;
  int m_status = -1;
  peers::Fd m_master;
  std::string m_text;
};

// The caller: a telnet client on loopback whose terminal is the harness.
struct Caller {
  explicit Caller(std::uint16_t port) : line(port) {}
  void Take() {
    while (line.ReadSome(0)) {
    }
    const std::string& data = line.Data();
    if (fed < data.size()) screen.Feed(std::string_view(data).substr(fed));
    fed = data.size();
  }
  TelnetCaller line;
  CallerTerminal screen;
  std::size_t fed = 0;
  bool gone = false;  // hung up: nothing more is read
};

// Runs both sides until `done` holds or the time is up.
bool PumpUntil(SysopNode& node, Caller& caller, const std::function<bool()>& done,
               int millis = 4000) {
  const std::uint64_t end = peers::NowMicros() + static_cast<std::uint64_t>(millis) * 1000;
  for (;;) {
    if (!caller.gone && !caller.line.Closed()) caller.Take();
    node.Pump(0);
    if (done()) return true;
    if (peers::NowMicros() >= end) return false;
    pollfd p[2] = {{node.Fd(), POLLIN, 0}, {caller.line.Fd(), POLLIN, 0}};
    const bool reading = !caller.gone && !caller.line.Closed();
    poll(p, reading ? 2 : 1, 10);
  }
}

struct DemoCopy {
  DemoCopy() {
    for (const auto& e : fs::directory_iterator(MIRAVELT_DEMO_DIR))
      fs::copy(e.path(), fs::path(dir.path()) / e.path().filename());
  }
  std::string Record(const std::string& name) const { return dir.Read(name); }
  ScratchDir dir;
};

std::vector<std::string> NodeArgs(const DemoCopy& board, const std::vector<std::string>& fields) {
  std::vector<std::string> args = {"--dir",
                                   board.dir.path(),
                                   "--from",
                                   "board.txt",
                                   "--listen",
                                   "127.0.0.1:0",
                                   "--calls",
                                   "1",
                                   std::string("UserName=") + kCallerName};
  args.insert(args.end(), fields.begin(), fields.end());
  args.insert(args.end(), {"--", MIRAVELT_PROGRAM});
  return args;
}

struct Driver {
  const char* name;
  std::vector<std::string> fields;  // the drop file's, for the driver
};
void PrintTo(const Driver& d, std::ostream* os) { *os << d.name; }
const Driver kDrivers[] = {{"Uart", {}}, {"Fossil", {"CommDriver=3"}}};

// ---- the call ---------------------------------------------------------------

class RemoteCall : public ::testing::TestWithParam<Driver> {};

TEST_P(RemoteCall, BothScreensShowTheInfoScreenAndAKeyHandsTheCallerBack) {
  DemoCopy board;
  SysopNode node(board.dir.path(), NodeArgs(board, GetParam().fields));
  ASSERT_NE(node.port, 0) << node.Text();
  Caller caller(node.port);
  ASSERT_TRUE(caller.line.Connected());

  const Layout layout = DemoLayout();
  for (const Placed& p : layout.placed)
    ASSERT_EQ(p.text.find_first_of("@|"), std::string::npos) << "a code the test cannot expand";
  const auto callerOff = [&] { return Misplaced(caller.screen, layout.placed, 0); };
  const auto sysopOff = [&] { return Misplaced(node.screen, layout.placed, kStatusBarRows); };
  PumpUntil(node, caller, [&] { return callerOff().empty() && sysopOff().empty(); });
  EXPECT_EQ(callerOff(), "") << "on the caller's screen";
  EXPECT_EQ(sysopOff(), "") << "on the sysop's screen";
  // The prompt's line end leaves the caller's cursor at the next row's start.
  EXPECT_EQ(caller.screen.CursorRow(), layout.promptRow);
  EXPECT_EQ(caller.screen.CursorCol(), 0);
  // The caller never gets the sysop's bar.
  EXPECT_EQ(caller.line.Data().find("info door version"), std::string::npos);

  // The sysop gives 5 minutes more (F2: the bar's page with the minutes on
  // its second row, columns 7-9; Shift+Right), so the record the door
  // writes back differs from the one the node wrote.
  const auto minutesOnBar = [&] {
    const std::string row = node.screen.RowText(1);
    return row.substr(1, 5) == "Min [" ? std::atoi(row.substr(6, 3).c_str()) : -1;
  };
  ASSERT_TRUE(node.Type("\x1bOQ"));
  EXPECT_TRUE(PumpUntil(node, caller, [&] { return minutesOnBar() >= 59; }))
      << node.screen.RowText(1);
  const int before = minutesOnBar();
  ASSERT_TRUE(node.Type("\x1b[1;2C"));
  // (A minute of the call may pass meanwhile.)
  EXPECT_TRUE(PumpUntil(node, caller, [&] {
    const int now = minutesOnBar();
    return now == before + 5 || now == before + 4;
  })) << node.screen.RowText(1);

  ASSERT_TRUE(caller.line.Send("x"));
  // The door leaves the line up: the node's goodbye reaches the caller.
  EXPECT_TRUE(PumpUntil(node, caller, [&] {
    return caller.line.Data().find(kGoodbye) != std::string::npos && node.Ended() >= 0;
  })) << caller.line.Data();
  EXPECT_EQ(node.Ended(), 0);
  EXPECT_NE(node.Text().find("node 1: exit code 0\r\n"), std::string::npos) << node.Text();
  const bool minutesBack =
      node.Text().find("node 1: PCEDOOR.DA1: MinutesLeft: 60 -> 65\r\n") != std::string::npos ||
      node.Text().find("node 1: PCEDOOR.DA1: MinutesLeft: 60 -> 64\r\n") != std::string::npos;
  EXPECT_TRUE(minutesBack) << node.Text();
  EXPECT_TRUE(caller.line.ReadToEnd());
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, RemoteCall, ::testing::ValuesIn(kDrivers),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the caller lost --------------------------------------------------------

enum class Moment { Picture, Wait };
enum class Leaving { HalfClose, Close };
struct LostCase {
  const char* name;
  Driver driver;
  Moment moment;
  // Half-closed, the caller still reads what comes: nothing of the door's
  // local message may be among it.
  Leaving leaving;
};
void PrintTo(const LostCase& c, std::ostream* os) { *os << c.name; }

// A picture far longer than the moment the caller stays for: the door is
// still writing it when the caller goes.
constexpr int kPictureLines = 6000;
std::string LongPicture() {
  std::string s = "\x1b[2J";
  char line[96];
  for (int i = 1; i <= kPictureLines; ++i) {
    std::snprintf(line, sizeof line, "\x1b[0;3%dmPICTURE LINE %04d %s\r\n", i % 8, i,
                  std::string(56, 'A' + i % 26).c_str());
    s += line;
  }
  return s;
}

template <typename Block>
Block AsBlock(const std::string& bytes) {
  Block b{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), b.size()), b.begin());
  return b;
}
template <typename Block>
std::string AsBytes(const Block& b) {
  return std::string(b.begin(), b.end());
}

class CallerLost : public ::testing::TestWithParam<LostCase> {};

TEST_P(CallerLost, EndsWith99OnTheLocalConsoleAndHandsBothRecordsBack) {
  const LostCase& c = GetParam();
  DemoCopy board;
  std::vector<std::string> fields = c.driver.fields;
  if (c.moment == Moment::Picture) {
    board.dir.Write("MIRAVELT.ANS", LongPicture());
    fields.push_back("PageLength=0");  // no More prompt: one long write
  }
  SysopNode node(board.dir.path(), NodeArgs(board, fields));
  ASSERT_NE(node.port, 0) << node.Text();
  bool sysopSawPrompt = false;
  node.onScreen = [&] { sysopSawPrompt |= node.screen.Shows(kPromptText); };
  Caller caller(node.port);
  ASSERT_TRUE(caller.line.Connected());

  const auto has = [&](const char* text) {
    return caller.line.Data().find(text) != std::string::npos;
  };
  if (c.moment == Moment::Picture) {
    ASSERT_TRUE(PumpUntil(node, caller, [&] { return has("PICTURE LINE 0001"); }))
        << caller.line.Data();
  } else {
    ASSERT_TRUE(PumpUntil(node, caller, [&] { return has(kPromptText) && sysopSawPrompt; }));
  }

  // The door has read both records by the time it draws. Changed on disk
  // now, they come back as the door holds them only if it writes them.
  const std::string callerRecord = board.Record("PCEDOOR.DA1");
  const std::string config = board.Record("EXPRESS.CF1");
  auto tamperedCaller = AsBlock<CallerRecordBlock>(callerRecord);
  SetRecordNumber(tamperedCaller, caller_field::MinutesLeft, 7);
  board.dir.Write("PCEDOOR.DA1", AsBytes(tamperedCaller));
  auto tamperedConfig = AsBlock<BbsConfigBlock>(config);
  SetRecordString(tamperedConfig, config_field::BoardName, "Not written back");
  board.dir.Write("EXPRESS.CF1", AsBytes(tamperedConfig));

  if (c.leaving == Leaving::HalfClose) {
    shutdown(caller.line.Fd(), SHUT_WR);
  } else {
    shutdown(caller.line.Fd(), SHUT_RDWR);
    caller.gone = true;
  }
  EXPECT_TRUE(PumpUntil(node, caller, [&] {
    return node.Ended() >= 0 && (caller.gone || caller.line.Closed());
  })) << node.Text();
  EXPECT_EQ(node.Ended(), 0);
  EXPECT_NE(node.Text().find("node 1: exit code 99\r\n"), std::string::npos) << node.Text();
  // On the local console, once the door has given the terminal back.
  EXPECT_TRUE(node.screen.Shows(kNoCarrier)) << node.Text();
  EXPECT_FALSE(has("No carrier")) << "the caller got the local message";
  if (c.moment == Moment::Picture) {
    EXPECT_FALSE(sysopSawPrompt) << "the door got past the picture";
    EXPECT_FALSE(has(kPromptText));
  }

  EXPECT_EQ(board.Record("EXPRESS.CF1"), config) << "the configuration was not written back";
  const auto back = AsBlock<CallerRecordBlock>(board.Record("PCEDOOR.DA1"));
  const std::int32_t minutes = RecordNumber(back, caller_field::MinutesLeft);
  EXPECT_TRUE(minutes == 60 || minutes == 59) << minutes;
  auto expected = AsBlock<CallerRecordBlock>(callerRecord);
  SetRecordNumber(expected, caller_field::MinutesLeft, minutes);
  EXPECT_TRUE(back == expected) << "the caller's record came back changed";
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, CallerLost,
    ::testing::Values(LostCase{"UartPicture", kDrivers[0], Moment::Picture, Leaving::HalfClose},
                      LostCase{"UartWait", kDrivers[0], Moment::Wait, Leaving::HalfClose},
                      LostCase{"UartWaitClosed", kDrivers[0], Moment::Wait, Leaving::Close},
                      LostCase{"UartPictureClosed", kDrivers[0], Moment::Picture, Leaving::Close},
                      LostCase{"FossilPicture", kDrivers[1], Moment::Picture, Leaving::HalfClose},
                      LostCase{"FossilWait", kDrivers[1], Moment::Wait, Leaving::HalfClose},
                      LostCase{"FossilWaitClosed", kDrivers[1], Moment::Wait, Leaving::Close},
                      LostCase{"FossilPictureClosed", kDrivers[1], Moment::Picture,
                               Leaving::Close}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a caller on a UTF-8 terminal ---------------------------------------------

// bbsnode --charset=utf8 binds the door's port with ",utf8" (the UART's and
// the FOSSIL's alike, below both): a caller on a
// plain UTF-8 xterm (libvterm with none of the caller harness's
// adjustments) sees, cell by cell, glyph and colour, what the sysop sees
// below the status bar, and the caller's UTF-8 key is one key.
class RemoteCallUtf8 : public ::testing::TestWithParam<Driver> {};

TEST_P(RemoteCallUtf8, APlainXtermCallerSeesTheSysopsScreen) {
  DemoCopy board;
  std::vector<std::string> args = NodeArgs(board, GetParam().fields);
  args.insert(args.begin(), "--charset=utf8");
  SysopNode node(board.dir.path(), args);
  ASSERT_NE(node.port, 0) << node.Text();
  TelnetCaller line(node.port);
  ASSERT_TRUE(line.Connected());
  SysopScreen caller(kScreenRows, kScreenCols);
  std::size_t fed = 0;
  const auto differences = [&](std::string* said) {
    int differ = 0;
    for (int row = 0; row < kScreenRows - kStatusBarRows; ++row) {
      for (int col = 0; col < kScreenCols; ++col) {
        const TerminalCell c = caller.At(col, row), s = node.screen.At(col, row + kStatusBarRows);
        const bool same = c.ch == s.ch && (c.attr == s.attr ||
                                           (c.ch == U' ' && (c.attr & 0x70) == (s.attr & 0x70)));
        if (same) continue;
        if (++differ <= 5 && said != nullptr)
          *said += "at " + std::to_string(col + 1) + "," + std::to_string(row + 1) + ": caller '" +
                   Utf8(c.ch) + "' " + std::to_string(c.attr) + ", sysop '" + Utf8(s.ch) + "' " +
                   std::to_string(s.attr) + "\n";
      }
    }
    return differ;
  };
  const auto pump = [&](const std::function<bool()>& done) {
    const std::uint64_t end = peers::NowMicros() + 8'000'000;
    while (!done() && peers::NowMicros() < end) {
      while (line.ReadSome(0)) {
      }
      if (fed < line.Data().size()) caller.Feed(std::string_view(line.Data()).substr(fed));
      fed = line.Data().size();
      node.Pump(10);
    }
    return done();
  };
  EXPECT_TRUE(pump([&] {
    return caller.Shows(kPromptText) && node.screen.Shows(kPromptText) && differences(nullptr) == 0;
  }));
  std::string said;
  EXPECT_EQ(differences(&said), 0) << said;
  // The frame went as UTF-8, never as CP437 bytes.
  EXPECT_NE(line.Data().find("\xe2\x95"), std::string::npos);
  // An e with an acute accent is one key, and ends the door.
  ASSERT_TRUE(line.Send("\xc3\xa9"));
  EXPECT_TRUE(pump([&] { return node.Ended() >= 0; }));
  EXPECT_EQ(node.Ended(), 0) << node.Text();
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, RemoteCallUtf8, ::testing::ValuesIn(kDrivers),
                         [](const auto& info) { return std::string(info.param.name); });

#else

TEST(RemoteCall, NeedsLibvterm) { GTEST_SKIP() << "no libvterm: the caller's terminal is missing"; }

#endif

}  // namespace
