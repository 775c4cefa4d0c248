// The rig of an end-to-end remote call: bbsnode on the sysop's 80x25
// pseudo-terminal, a telnet caller on loopback whose terminal is the
// caller harness, both pumped until a condition holds; and where the demo
// board's labels, values and prompt stand on each screen.
#pragma once

#ifdef MIRAVELT_HAVE_VTERM

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/caller_terminal.h"
#include "tests/line_peers.h"
#include "tests/sysop_screen.h"
#include "tests/telnet_caller.h"
#include "tests/virtual_pc.h"

extern char** environ;

namespace call_rig {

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
inline std::vector<std::string> InfoLines(const std::string& path) {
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
inline std::string Expanded(std::string text) {
  const std::string macro = "@USERNAME@";
  for (std::size_t at; (at = text.find(macro)) != std::string::npos;)
    text.replace(at, macro.size(), kCallerName);
  return text;
}

// @X codes: "@X" and two hex digits, background then foreground.
inline std::vector<Placed> PromptSegments(int row) {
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

inline Layout DemoLayout() {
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
  // bbsnode's process, whose session holds the doors it starts.
  pid_t Pid() const { return m_pid; }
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
inline bool PumpUntil(SysopNode& node, Caller& caller, const std::function<bool()>& done,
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

}  // namespace call_rig

#endif
