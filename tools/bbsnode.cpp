// bbsnode: stands in for a BBS's telnet nodes. It listens on a loopback
// address; each caller gets the lowest free node, the node's drop file and
// configuration written from a caller description (as bbsfiles writes
// them), a telnet negotiation, and then the door, started with the socket
// as its COM port. When the door ends, the node reads the records back,
// prints the exit code and the fields the door changed, and says goodbye
// on the connection, which the door left open.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/telnet.h"
#include "platform/records/bbs_records.h"

namespace {

namespace fs = std::filesystem;

constexpr int kExitError = 2;

constexpr char kUsage[] =
    "usage: bbsnode --dir DIR --from DESCRIPTION [--listen HOST:PORT] [--nodes COUNT]\n"
    "               [--com N] [--calls COUNT] [Field=Value ...] -- DOOR [ARGS ...]\n"
    "Listens for telnet callers on HOST:PORT (127.0.0.1:2323; port 0 picks one, and\n"
    "the line 'listening on HOST:PORT' names it). Each caller takes the lowest free\n"
    "node of 1 to COUNT (4; at most 99) and a door run of its own: DIR/PCEDOOR.DA<N>\n"
    "and DIR/EXPRESS.CF<N> written fresh from DESCRIPTION and the Field=Value\n"
    "arguments, then DOOR ARGS -N<N> started with COM<N>=fd:S (the caller's socket)\n"
    "and PCEXPRESS=DIR. Nodes past 9 have a home of their own, DIR/NODE<N>, with\n"
    "files of node 0. When the door ends, its exit code and the fields it changed\n"
    "are printed and the caller gets a goodbye. --calls ends bbsnode after that\n"
    "many calls; a caller finding every node busy is told so and let go.\n";

// The replies to the node's telnet offers, awaited before the door starts;
// a client that never answers is given this long.
constexpr int kNegotiationMillis = 500;

constexpr char kGoodbye[] = "\r\nBack at the node. Goodbye!\r\n";
constexpr char kAllBusy[] = "\r\nEvery node is busy; call again later.\r\n";

struct Options {
  std::string dir;
  std::string from;
  std::string host = "127.0.0.1";
  int port = 2323;
  int nodes = 4;
  int com = 1;
  long calls = -1;  // no end
  std::vector<std::string> fields;
  std::vector<std::string> door;
};

struct UsageError {};
struct Failure {
  std::string message;
};

int Number(const std::string& text, int low, int high, const std::string& what) {
  int n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n < low || n > high)
    throw Failure{what + " " + text + ": not a number " + std::to_string(low) + " to " +
                  std::to_string(high)};
  return n;
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw UsageError{};
      return argv[++i];
    };
    if (a == "--") {
      o.door.assign(argv + i + 1, argv + argc);
      break;
    }
    if (a == "--dir") {
      o.dir = value();
    } else if (a == "--from") {
      o.from = value();
    } else if (a == "--listen") {
      const std::string v = value();
      const std::size_t colon = v.rfind(':');
      if (colon == std::string::npos) throw Failure{"--listen " + v + ": HOST:PORT"};
      o.host = v.substr(0, colon);
      o.port = Number(v.substr(colon + 1), 0, 65535, "--listen port");
    } else if (a == "--nodes") {
      o.nodes = Number(value(), 1, 99, "--nodes");
    } else if (a == "--com") {
      o.com = Number(value(), 1, 8, "--com");
    } else if (a == "--calls") {
      o.calls = Number(value(), 1, 1000000, "--calls");
    } else if (a.find('=') != std::string::npos && !a.starts_with("--")) {
      o.fields.push_back(a);
    } else {
      throw UsageError{};
    }
  }
  if (o.dir.empty() || o.door.empty()) throw UsageError{};
  return o;
}

int Listen(const Options& o) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(o.port));
  if (::inet_pton(AF_INET, o.host.c_str(), &addr.sin_addr) != 1)
    throw Failure{"--listen " + o.host + ": not an IPv4 address"};
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw Failure{std::string("socket: ") + std::strerror(errno)};
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0)
    throw Failure{o.host + ":" + std::to_string(o.port) + ": " + std::strerror(errno)};
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  std::cout << "listening on " << o.host << ":" << ntohs(addr.sin_port) << std::endl;
  return fd;
}

void SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the caller is gone; nothing more to tell them
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The options a BBS's telnet node offers: the node echoes, in character
// mode, eight bits both ways.
constexpr std::uint8_t kOffered[] = {telnet::kEcho, telnet::kSuppressGoAhead, telnet::kBinary};

bool Pending(const telnet::Codec& codec) {
  const auto open = [](telnet::OptionState s) {
    return s == telnet::OptionState::WantYes || s == telnet::OptionState::WantNo;
  };
  for (std::uint8_t option : kOffered)
    if (open(codec.Local(option)) || open(codec.Remote(option))) return true;
  return false;
}

// Offers the node's options and takes the client's answers off the socket,
// so the door, which only answers on a line it is handed, finds the
// negotiation done. What the caller types meanwhile is dropped, as a BBS
// drops keys typed while it loads a door.
void Negotiate(int fd) {
  telnet::Codec codec(true);
  std::string toNet;
  codec.Start(toNet);
  SendAll(fd, toNet);
  for (int waited = 0; Pending(codec) && waited < kNegotiationMillis;) {
    pollfd p{fd, POLLIN, 0};
    constexpr int kStep = 10;
    if (::poll(&p, 1, kStep) <= 0) {
      waited += kStep;
      continue;
    }
    char buffer[512];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    std::string data;
    toNet.clear();
    codec.Decode(std::string_view(buffer, static_cast<std::size_t>(n)), data, toNet);
    SendAll(fd, toNet);
  }
}

struct NodeHome {
  fs::path dir;
  int fileNode;  // the digit of its file names and of the door's -N switch
};

NodeHome HomeOf(const Options& o, int node) {
  if (node <= 9) return {o.dir, node};
  return {fs::path(o.dir) / ("NODE" + std::to_string(node)), 0};
}

std::vector<fs::path> RecordPaths(const NodeHome& home) {
  const std::string digit = std::to_string(home.fileNode);
  return {home.dir / ("PCEDOOR.DA" + digit), home.dir / ("EXPRESS.CF" + digit)};
}

int RunDoor(const Options& o, const NodeHome& home, int fd) {
  const pid_t pid = ::fork();
  if (pid < 0) throw Failure{std::string("fork: ") + std::strerror(errno)};
  if (pid == 0) {
    // The caller's socket is the one descriptor the door inherits.
    const int flags = ::fcntl(fd, F_GETFD);
    ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
    const std::string com = "COM" + std::to_string(o.com);
    ::setenv(com.c_str(), ("fd:" + std::to_string(fd)).c_str(), 1);
    ::setenv("PCEXPRESS", home.dir.c_str(), 1);
    std::vector<std::string> args = o.door;
    args.push_back("-N" + std::to_string(home.fileNode));
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    std::fprintf(stderr, "bbsnode: %s: %s\n", argv[0], std::strerror(errno));
    std::_Exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

// One caller, from the connection to the goodbye, in a process of its own;
// the report comes out in one piece so nodes never mix their lines.
int ServeCaller(const Options& o, int node, int fd) {
  std::ostringstream report;
  const std::string name = "node " + std::to_string(node) + ": ";
  int code = 0;
  try {
    const NodeHome home = HomeOf(o, node);
    fs::create_directories(home.dir);
    std::vector<std::string> args{home.dir.string(), "--node", std::to_string(home.fileNode),
                                  "--fresh"};
    if (!o.from.empty()) args.insert(args.end(), {"--from", o.from});
    args.insert(args.end(), o.fields.begin(), o.fields.end());
    // The node's own facts win over the description's.
    args.insert(args.end(), {"LocalLogin=0", "ComPort=" + std::to_string(o.com),
                             "NodeNumber=" + std::to_string(node)});
    std::ostringstream quiet;
    bbs_records::Write(args, quiet);
    std::vector<std::string> before;
    for (const fs::path& p : RecordPaths(home))
      before.push_back(bbs_records::ReadRecordFile(p.string()));

    Negotiate(fd);
    const int exitCode = RunDoor(o, home, fd);
    report << name << "exit code " << exitCode << '\n';
    const std::vector<fs::path> paths = RecordPaths(home);
    for (std::size_t i = 0; i < paths.size(); ++i) {
      std::ostringstream changes;
      const std::string after = bbs_records::ReadRecordFile(paths[i].string());
      bbs_records::DiffContents(paths[i].string(), before[i], paths[i].string(), after, changes);
      std::istringstream lines(changes.str());
      for (std::string line; std::getline(lines, line);)
        report << name << paths[i].filename().string() << ": " << line << '\n';
    }
    SendAll(fd, kGoodbye);
  } catch (const bbs_records::Failure& f) {
    report << name << "bbsnode: " << f.message << '\n';
    code = kExitError;
  } catch (const Failure& f) {
    report << name << "bbsnode: " << f.message << '\n';
    code = kExitError;
  } catch (const std::exception& e) {
    report << name << "bbsnode: " << e.what() << '\n';
    code = kExitError;
  }
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
  const std::string text = report.str();
  // One write: the nodes share standard output.
  (void)!::write(STDOUT_FILENO, text.data(), text.size());
  return code;
}

int Serve(const Options& o) {
  const int listener = Listen(o);
  std::map<pid_t, int> running;  // handler -> node
  long accepted = 0;
  int worst = 0;
  const auto reap = [&] {
    int status = 0;
    const pid_t pid = ::waitpid(-1, &status, WNOHANG);
    if (pid <= 0) return false;
    if (running.erase(pid) == 0) return true;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) worst = kExitError;
    return true;
  };
  // Callers keep being answered until the last counted call has ended;
  // those past the count are turned away as when every node is busy.
  const auto counted = [&] { return o.calls >= 0 && accepted >= o.calls; };
  while (!counted() || !running.empty()) {
    pollfd p{listener, POLLIN, 0};
    // Short enough that a finished node frees up soon without a signal handler.
    if (::poll(&p, 1, 50) <= 0) {
      while (reap()) {
      }
      continue;
    }
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    while (reap()) {
    }
    int node = 1;
    for (bool taken = true; taken && node <= o.nodes;) {
      taken = false;
      for (const auto& [pid, n] : running) taken |= n == node;
      if (taken) ++node;
    }
    if (node > o.nodes || counted()) {
      SendAll(fd, kAllBusy);
      ::close(fd);
      continue;
    }
    ++accepted;
    std::cout.flush();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(listener);
      std::_Exit(ServeCaller(o, node, fd));
    }
    ::close(fd);
    if (pid < 0) throw Failure{std::string("fork: ") + std::strerror(errno)};
    running[pid] = node;
  }
  ::close(listener);
  return worst;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  try {
    return Serve(ParseOptions(argc, argv));
  } catch (const UsageError&) {
    std::cerr << kUsage;
  } catch (const Failure& f) {
    std::cerr << "bbsnode: " << f.message << '\n';
  } catch (const std::exception& e) {
    std::cerr << "bbsnode: " << e.what() << '\n';
  }
  return kExitError;
}
