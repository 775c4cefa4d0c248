// nodewatch: the sysop's seat at a running door from another terminal.
//
//   nodewatch [--dir DIR] N        the local screen of node N, and its keys
//   nodewatch [--dir DIR] --list   the running nodes
//
// The node's local screen is drawn on this terminal as the door draws its
// own (the same painter, the same TERM rules, a short terminal following
// the cursor), and what this terminal's keys send is the node's local
// keyboard: its hot keys work as at the node's own console. Ctrl-]
// detaches and leaves the door running. DIR is where the doors' sockets
// are ($XDG_RUNTIME_DIR/miravelt, or $TMPDIR/miravelt-UID); root names
// another user's.
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/bridges.h"
#include "platform/host/watch_protocol.h"
#include "platform/host/watch_seat.h"

namespace {

namespace watch = host::watch;

constexpr std::uint8_t kDetachKey = 0x1D;  // Ctrl-], as telnet has it
constexpr int kExitFailed = 2;
constexpr int kExitCut = 1;
// A door answers at its next idle pass: within a fifth of a second while
// it waits, later while it is busy sending.
constexpr int kAnswerMillis = 10000;
constexpr int kListAnswerMillis = 2000;
// How often the loop looks at a resized or continued terminal.
constexpr int kLookMillis = 200;

constexpr char kUsage[] =
    "usage: nodewatch [--dir DIR] N\n"
    "       nodewatch [--dir DIR] --list\n"
    "Draws node N's local screen on this terminal and makes this terminal's keys\n"
    "its local keyboard (the sysop's hot keys among them); Ctrl-] detaches and\n"
    "leaves the door running. --list shows each running node: its number, caller,\n"
    "minutes left and start. DIR holds the doors' sockets (default: %s).\n";

volatile sig_atomic_t gResized = 0;
void OnResize(int) { gResized = 1; }

void Say(const std::string& text) { (void)!::write(2, text.data(), text.size()); }

// Connected to the node's socket, or -1 with the reason said.
int Connect(const std::string& path, int node, bool quiet) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    if (!quiet) Say("nodewatch: " + path + ": too long for a socket\n");
    return -1;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return fd;
  const int error = errno;
  ::close(fd);
  if (quiet) return -1;
  const std::string head = "nodewatch: node " + std::to_string(node) + ": ";
  if (error == ENOENT || error == ECONNREFUSED)
    Say(head + "not running (" + path + (error == ENOENT ? " does not exist" : " is stale") +
        ")\n");
  else if (error == EACCES || error == EPERM)
    Say(head + "refused: " + path + " is another user's\n");
  else
    Say(head + path + ": " + std::strerror(error) + "\n");
  return -1;
}

void SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The door's first line; what came after it stays in `rest`.
bool ReadLine(int fd, int millis, std::string& line, std::string& rest) {
  std::string got;
  for (int waited = 0; got.find('\n') == std::string::npos;) {
    pollfd p{fd, POLLIN, 0};
    constexpr int kStep = 50;
    const int ready = ::poll(&p, 1, kStep);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      if ((waited += kStep) >= millis) return false;
      continue;
    }
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  const std::size_t end = got.find('\n');
  if (end == std::string::npos) {
    line = got;
    return !got.empty();
  }
  line = got.substr(0, end + 1);
  rest = got.substr(end + 1);
  return true;
}

std::vector<int> RunningNodes(const std::string& dir) {
  std::vector<int> nodes;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return nodes;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (!name.starts_with("node")) continue;
    int n = 0;
    const auto [end, ec] = std::from_chars(name.data() + 4, name.data() + name.size(), n);
    if (ec == std::errc() && end == name.data() + name.size()) nodes.push_back(n);
  }
  ::closedir(d);
  std::sort(nodes.begin(), nodes.end());
  return nodes;
}

int List(const std::string& dir) {
  std::vector<watch::Summary> found;
  for (int node : RunningNodes(dir)) {
    const int fd = Connect(host::WatchSocketPath(dir, node), node, true);
    if (fd < 0) continue;  // a stale socket: that door is gone
    SendAll(fd, std::string(watch::kListRequest) + "\n");
    std::string line, rest;
    if (ReadLine(fd, kListAnswerMillis, line, rest)) {
      if (auto s = watch::ParseSummaryLine(line)) found.push_back(*s);
    }
    ::close(fd);
  }
  if (found.empty()) {
    std::printf("no node is running (%s)\n", dir.c_str());
    return 0;
  }
  std::printf("%-5s %-30s %5s  %s\n", "node", "caller", "left", "started");
  for (const watch::Summary& s : found) {
    const std::string left = s.minutesLeft < 0 ? "-" : std::to_string(s.minutesLeft);
    std::printf("%-5d %-30s %5s  %s\n", s.node, s.caller.empty() ? "-" : s.caller.c_str(),
                left.c_str(), s.started.c_str());
  }
  return 0;
}

int Watch(const std::string& dir, int node) {
  const std::string path = host::WatchSocketPath(dir, node);
  const int fd = Connect(path, node, false);
  if (fd < 0) return kExitFailed;
  const std::string name = "nodewatch: node " + std::to_string(node) + ": ";
  SendAll(fd, std::string(watch::kWatchRequest) + "\n");
  std::string line, rest;
  if (!ReadLine(fd, kAnswerMillis, line, rest)) {
    Say(name + "no answer from the door\n");
    return kExitFailed;
  }
  if (!watch::ParseSummaryLine(line)) {
    Say(name + line + (line.ends_with('\n') ? "" : "\n"));
    return kExitFailed;
  }
  std::unique_ptr<host::SysopTerminal> terminal = host::OpenSysopTerminal();
  if (!terminal) {
    Say("nodewatch: standard output is no terminal the screen can be drawn on (TERM)\n");
    return kExitFailed;
  }
  struct sigaction resize {};
  resize.sa_handler = OnResize;
  sigemptyset(&resize.sa_mask);
  ::sigaction(SIGWINCH, &resize, nullptr);

  watch::MessageReader reader;
  watch::WatchedScreen screen;
  reader.Feed(rest);
  std::string ending;
  int exitCode = 0;
  bool ended = false, detached = false, inputOpen = true;
  while (!ended && !detached) {
    bool draw = false;
    watch::Message type{};
    std::string payload;
    while (reader.Next(type, payload)) {
      if (type == watch::Message::kScreen) {
        draw |= screen.Apply(payload);
      } else if (type == watch::Message::kBell) {
        terminal->Bell();
      } else if (type == watch::Message::kEnded && payload.size() == 4) {
        exitCode = static_cast<int>(static_cast<std::uint8_t>(payload[0]) |
                                    static_cast<std::uint8_t>(payload[1]) << 8 |
                                    static_cast<std::uint8_t>(payload[2]) << 16 |
                                    static_cast<std::uint8_t>(payload[3]) << 24);
        ended = true;
      }
    }
    if (reader.Broken()) break;
    if (terminal->TakenBack() || gResized) draw = true;
    gResized = 0;
    if (draw && screen.Known()) terminal->Draw(screen.Frame());
    if (ended) break;

    pollfd p[2] = {{fd, POLLIN, 0}, {inputOpen ? 0 : -1, POLLIN, 0}};
    if (::poll(p, 2, kLookMillis) <= 0) continue;
    if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      char keys[4096];
      const ssize_t n = ::read(0, keys, sizeof keys);
      if (n <= 0) {
        inputOpen = false;
      } else {
        std::string_view typed(keys, static_cast<std::size_t>(n));
        const std::size_t at = typed.find(static_cast<char>(kDetachKey));
        SendAll(fd, typed.substr(0, at));
        detached = at != std::string_view::npos;
      }
    }
    if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[1 << 16];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      reader.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
  }
  terminal->Restore();
  ::close(fd);
  if (detached) {
    Say(name + "detached; the door keeps running\n");
    return 0;
  }
  if (ended) {
    Say(name + "the node ended, exit code " + std::to_string(exitCode) + "\n");
    return 0;
  }
  Say(name + "the door let this watcher go (it did not keep up, or it ended)\n");
  return kExitCut;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = host::WatchDirectory();
  bool list = false;
  int node = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--list") {
      list = true;
    } else if (a == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else {
      int n = 0;
      const auto [end, ec] = std::from_chars(a.data(), a.data() + a.size(), n);
      if (ec != std::errc() || end != a.data() + a.size() || n < 0 || node >= 0) {
        node = -2;
        break;
      }
      node = n;
    }
  }
  if (list && node == -1) return List(dir);
  if (!list && node >= 0) return Watch(dir, node);
  std::fprintf(stderr, kUsage, dir.c_str());
  return kExitFailed;
}
