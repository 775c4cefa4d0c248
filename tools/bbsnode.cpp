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

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/drop_files.h"
#include "platform/host/line_charset.h"
#include "platform/host/telnet.h"
#include "platform/records/bbs_records.h"
#include "platform/records/record_layout.h"

namespace {

namespace fs = std::filesystem;

constexpr int kExitError = 2;

constexpr char kUsage[] =
    "usage: bbsnode --dir DIR --from DESCRIPTION [--listen HOST:PORT] [--nodes COUNT]\n"
    "               [--com N] [--calls COUNT] [--dropfile=KIND] [--io=HOW]\n"
    "               [--door-args=TEMPLATE] [--charset=utf8|cp437|auto]\n"
    "               [Field=Value ...] -- DOOR [ARGS ...]\n"
    "Listens for telnet callers on HOST:PORT (127.0.0.1:2323; port 0 picks one, and\n"
    "the line 'listening on HOST:PORT' names it). Each caller takes the lowest free\n"
    "node of 1 to COUNT (4; at most 99) and a door run of its own: DIR/PCEDOOR.DA<N>\n"
    "and DIR/EXPRESS.CF<N> written fresh from DESCRIPTION and the Field=Value\n"
    "arguments, then DOOR ARGS -N<N> started with COM<N>=fd:S (the caller's socket)\n"
    "and PCEXPRESS=DIR. Nodes past 9 have a home of their own, DIR/NODE<N>, with\n"
    "files of node 0. When the door ends, its exit code and the fields it changed\n"
    "are printed and the caller gets a goodbye. --calls ends bbsnode after that\n"
    "many calls; a caller finding every node busy is told so and let go. When\n"
    "more than one door may run at once (COUNT and --calls above 1), the doors run\n"
    "without this terminal (headless), their output here line by line after their\n"
    "node's name; watch one with nodewatch N.\n"
    "--dropfile=door32|doorsys|dorinfo writes the caller as that drop file\n"
    "(DIR/node<N>/door32.sys, door.sys, dorinfo<N>.def) instead of the records\n"
    "(native). --io=fd hands the socket over as a descriptor, stdio as standard\n"
    "input and output, connect through a loopback port the door connects to.\n"
    "--door-args words follow ARGS, with %f the drop file, %h the socket's\n"
    "descriptor, %n the node, %d its directory, %p the connect port, %c the COM\n"
    "port, %% a percent sign; given, no COMn variable is set (nor PCEXPRESS for a\n"
    "drop file), and no -N added.\n"
    "--charset=utf8 binds the door's port with ,utf8 (CP437 shown as UTF-8 for an\n"
    "xterm-class terminal); auto asks the caller's telnet client (TTYPE, CHARSET)\n"
    "and chooses for each call.\n";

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
  // How today's BBSes start a door: the drop file they write (native: the
  // kit's own records), how the caller's socket reaches the door, and the
  // door's command line as the sysop writes it.
  std::string dropFile = "native";
  std::string io = "fd";
  std::string doorArgs;
  bool doorArgsGiven = false;
  host::LineCharset charset = host::LineCharset::Cp437;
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

// The sysop's template with the BBS's placeholders filled in, one word per
// blank-separated word.
std::vector<std::string> Expand(const std::string& text,
                                const std::map<char, std::string>& values) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) {
    std::string out;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (word[i] != '%' || i + 1 == word.size()) {
        out += word[i];
        continue;
      }
      const char key = word[++i];
      if (key == '%') {
        out += '%';
      } else if (auto it = values.find(key); it != values.end()) {
        out += it->second;
      } else {
        throw Failure{"--door-args: no %" + std::string(1, key) + " (%f %h %n %d %p %c %%)"};
      }
    }
    words.push_back(out);
  }
  return words;
}

// The ways a BBS starts its door: --dropfile=, --io= and --door-args=.
constexpr const char* kDropKinds[] = {"native", "door32", "doorsys", "dorinfo"};
constexpr const char* kIoKinds[] = {"fd", "stdio", "connect"};

bool OneOf(const std::string& value, std::span<const char* const> words) {
  for (const char* w : words)
    if (value == w) return true;
  return false;
}

bool TakeLaunchOption(const std::string& a, Options& o) {
  const auto valueOf = [&](std::string_view name) -> std::optional<std::string> {
    if (!a.starts_with(name)) return std::nullopt;
    return a.substr(name.size());
  };
  if (auto v = valueOf("--dropfile=")) {
    if (!OneOf(*v, kDropKinds)) throw Failure{a + ": native, door32, doorsys or dorinfo"};
    o.dropFile = *v;
    return true;
  }
  if (auto v = valueOf("--io=")) {
    if (!OneOf(*v, kIoKinds)) throw Failure{a + ": fd, stdio or connect"};
    o.io = *v;
    return true;
  }
  if (auto v = valueOf("--door-args=")) {
    o.doorArgs = *v;
    o.doorArgsGiven = true;
    return true;
  }
  return false;
}

host::LineCharset CharsetOption(const std::string& v) {
  if (v == "utf8") return host::LineCharset::Utf8;
  if (v == "cp437") return host::LineCharset::Cp437;
  if (v == "auto") return host::LineCharset::Auto;
  throw Failure{"--charset " + v + ": utf8, cp437 or auto"};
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
    } else if (a == "--charset" || a.starts_with("--charset=")) {
      o.charset = CharsetOption(a == "--charset" ? value() : a.substr(a.find('=') + 1));
    } else if (a == "--calls") {
      o.calls = Number(value(), 1, 1000000, "--calls");
    } else if (TakeLaunchOption(a, o)) {
    } else if (a.find('=') != std::string::npos && !a.starts_with("--")) {
      o.fields.push_back(a);
    } else {
      throw UsageError{};
    }
  }
  if (o.dir.empty() || o.door.empty()) throw UsageError{};
  // A wrong placeholder is told at once, not at the first caller.
  if (o.doorArgsGiven)
    Expand(o.doorArgs, {{'f', ""}, {'h', ""}, {'n', ""}, {'d', ""}, {'p', ""}, {'c', ""}});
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

// With --charset=auto, whether the client has said all it will of its
// terminal; it is given a quarter of a second for it.
bool Unanswered(const telnet::Codec& codec, bool ask) {
  return ask && !(codec.CharsetSettled() && codec.TerminalTypeSettled());
}

// The COMn value's options for the set chosen, and the node's line about it.
std::string LineOptions(const telnet::Codec& codec, host::LineCharset charset, bool timedOut,
                        std::string& said) {
  if (charset == host::LineCharset::Auto) {
    host::CallerTerminalAnswer a;
    a.terminalType = codec.TerminalType();
    a.charset = codec.Charset();
    a.charsetRefused = codec.CharsetRefused();
    a.timedOut = timedOut;
    charset = host::ChooseCharset(a);
    said = host::CharsetReport(a);
  }
  return charset == host::LineCharset::Utf8 ? ",utf8" : "";
}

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
std::string Negotiate(int fd, host::LineCharset charset, std::string& said) {
  const bool ask = charset == host::LineCharset::Auto;
  const int askMillis = static_cast<int>(host::kCharsetAnswerMicros / 1000);
  telnet::Codec codec(true, ask);
  std::string toNet;
  codec.Start(toNet);
  SendAll(fd, toNet);
  int waited = 0;
  const auto waiting = [&] {
    return (Pending(codec) && waited < kNegotiationMillis) ||
           (Unanswered(codec, ask) && waited < askMillis);
  };
  while (waiting()) {
    pollfd p{fd, POLLIN, 0};
    constexpr int kStep = 10;
    if (::poll(&p, 1, kStep) <= 0) {
      waited += kStep;
      continue;
    }
    char buffer[512];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    std::string data;
    toNet.clear();
    codec.Decode(std::string_view(buffer, static_cast<std::size_t>(n)), data, toNet);
    SendAll(fd, toNet);
  }
  return LineOptions(codec, charset, Unanswered(codec, ask), said);
}

struct NodeHome {
  fs::path dir;
  int fileNode;  // the digit of its file names and of the door's -N switch
};

NodeHome HomeOf(const Options& o, int node) {
  // A drop file lives in the node's own directory, as BBSes keep them.
  if (o.dropFile != "native") return {fs::path(o.dir) / ("node" + std::to_string(node)), node};
  if (node <= 9) return {o.dir, node};
  return {fs::path(o.dir) / ("NODE" + std::to_string(node)), 0};
}

std::vector<fs::path> RecordPaths(const NodeHome& home) {
  const std::string digit = std::to_string(home.fileNode);
  return {home.dir / ("PCEDOOR.DA" + digit), home.dir / ("EXPRESS.CF" + digit)};
}

// Several doors at once cannot share this terminal: their screens would
// interleave, a key reach one at random, and each put back at its end the
// mode it found, another door's raw mode among them. So with more than one
// node a door gets no terminal: standard input is /dev/null, and its
// standard output and error come back through a pipe, each line relayed
// in one write after the node's name.
struct HeadlessOutput {
  int read = -1, write = -1;
};

HeadlessOutput OpenHeadlessOutput(const Options& o) {
  HeadlessOutput h;
  const bool oneAtATime = o.nodes <= 1 || o.calls == 1;
  if (oneAtATime) return h;
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) throw Failure{std::string("pipe: ") + std::strerror(errno)};
  h.read = p[0];
  h.write = p[1];
  return h;
}

// In the door's process, before exec.
void UseHeadlessOutput(const HeadlessOutput& h) {
  if (h.write < 0) return;
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null >= 0) ::dup2(null, 0);
  ::dup2(h.write, 1);
  ::dup2(h.write, 2);
}

void RelayLines(const std::string& name, std::string& pending, bool all) {
  for (std::size_t end;
       (end = pending.find('\n')) != std::string::npos || (all && !pending.empty());) {
    std::string line = pending.substr(0, end == std::string::npos ? pending.size() : end);
    pending.erase(0, end == std::string::npos ? pending.size() : end + 1);
    // The door's own lines about its node already begin with its name.
    const std::string text = (line.starts_with(name) ? "" : name) + line + "\n";
    (void)!::write(STDOUT_FILENO, text.data(), text.size());
  }
}

// Waits for the door, relaying its output meanwhile when it has a pipe.
int WaitForDoor(pid_t pid, HeadlessOutput& h, const std::string& name) {
  int status = 0;
  std::string pending;
  bool ended = false;
  while (!ended) {
    if (h.read >= 0) {
      pollfd p{h.read, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) {
        char buffer[4096];
        const ssize_t n = ::read(h.read, buffer, sizeof buffer);
        if (n > 0) pending.append(buffer, static_cast<std::size_t>(n));
        // End of file: the door and everything it started are gone.
        if (n <= 0) {
          ::close(h.read);
          h.read = -1;
        }
      }
      RelayLines(name, pending, false);
      const pid_t r = ::waitpid(pid, &status, WNOHANG);
      ended = r == pid || (r < 0 && errno != EINTR);
    } else {
      ended = ::waitpid(pid, &status, 0) == pid || errno != EINTR;
    }
  }
  // What it wrote just before it ended; a program it left running keeps
  // the pipe, and is not waited for.
  if (h.read >= 0) {
    char buffer[4096];
    ::fcntl(h.read, F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = ::read(h.read, buffer, sizeof buffer)) > 0;)
      pending.append(buffer, static_cast<std::size_t>(n));
    ::close(h.read);
    h.read = -1;
  }
  RelayLines(name, pending, true);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

// What the door is started with: its arguments after DOOR ARGS, the
// variables set for it, and how the caller's socket reaches it.
struct Launch {
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> environment;
};

// The template a BBS's sysop writes for each way, when none is given: the
// native records by variables as before, a drop file on the command line.
std::string DefaultTemplate(const Options& o, const std::string& lineOptions) {
  if (o.dropFile == "native") return "-N%n";
  std::string line = " --com%c=fd:%h";
  if (o.io == "stdio") line = " --com%c=stdio";
  if (o.io == "connect") line = " --com%c=tcp:127.0.0.1:%p";
  // DOOR32.SYS names the handed-over socket itself, but not its options.
  if (o.dropFile == "door32" && o.io == "fd" && lineOptions.empty()) line.clear();
  if (!line.empty()) line += lineOptions;
  return "--dropfile=%f" + line;
}

// A loopback listener on a port of the system's choosing, for --io=connect.
int ConnectListener(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw Failure{std::string("socket: ") + std::strerror(errno)};
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw Failure{std::string("connect port: ") + std::strerror(errno)};
  port = ntohs(addr.sin_port);
  return fd;
}

// --io=connect: the caller's bytes and the door's relayed as they come,
// until the door's side closes (the door ended) or the door ends.
constexpr int kConnectMillis = 5000;
void Relay(int caller, int listener, pid_t door) {
  int doorFd = -1;
  for (int waited = 0; doorFd < 0 && waited < kConnectMillis; waited += 10) {
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, 10) > 0) doorFd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    int status = 0;
    if (doorFd < 0 && ::waitpid(door, &status, WNOHANG | WNOWAIT) == door) return;
  }
  if (doorFd < 0) return;
  bool callerOpen = true;
  for (;;) {
    pollfd p[2] = {{doorFd, POLLIN, 0}, {caller, static_cast<short>(callerOpen ? POLLIN : 0), 0}};
    if (::poll(p, 2, 50) < 0 && errno != EINTR) break;
    char buffer[4096];
    if (p[0].revents != 0) {
      const ssize_t n = ::recv(doorFd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      SendAll(caller, std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    if (p[1].revents != 0) {
      const ssize_t n = ::recv(caller, buffer, sizeof buffer, 0);
      if (n <= 0) {
        // The caller hung up: the door's line goes quiet as a lost carrier.
        ::shutdown(doorFd, SHUT_WR);
        callerOpen = false;
      } else {
        SendAll(doorFd, std::string_view(buffer, static_cast<std::size_t>(n)));
      }
    }
    int status = 0;
    if (::waitpid(door, &status, WNOHANG | WNOWAIT) == door) break;
  }
  ::close(doorFd);
}

int RunDoor(const Options& o, const Launch& launch, int fd, int listener, const std::string& name) {
  HeadlessOutput headless = OpenHeadlessOutput(o);
  const pid_t pid = ::fork();
  if (pid < 0) throw Failure{std::string("fork: ") + std::strerror(errno)};
  if (pid == 0) {
    // A stdio door's standard input and output are the caller's, its
    // standard error still this terminal's relay.
    UseHeadlessOutput(headless);
    if (o.io == "stdio") {
      ::dup2(fd, STDIN_FILENO);
      ::dup2(fd, STDOUT_FILENO);
    } else if (o.io == "fd") {
      // The caller's socket is the one descriptor the door inherits.
      const int flags = ::fcntl(fd, F_GETFD);
      ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
    }
    for (const auto& [variable, value] : launch.environment)
      ::setenv(variable.c_str(), value.c_str(), 1);
    std::vector<std::string> args = o.door;
    args.insert(args.end(), launch.args.begin(), launch.args.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    std::fprintf(stderr, "bbsnode: %s: %s\n", argv[0], std::strerror(errno));
    std::_Exit(127);
  }
  if (headless.write >= 0) ::close(headless.write);
  if (listener >= 0) Relay(fd, listener, pid);
  return WaitForDoor(pid, headless, name);
}

// One caller, from the connection to the goodbye, in a process of its own;
// the report comes out in one piece so nodes never mix their lines.
// The drop file a BBS writes for this caller, from the same description
// as the records: DIR/node<N>/door32.sys, door.sys or dorinfo<N>.def.
struct DropFile {
  fs::path path;
  std::string bytes;
};

DropFile WriteDropFile(const Options& o, const NodeHome& home, int node, int fd) {
  host::DropCall call;
  std::string name = "door32.sys";
  call.format = host::DropFormat::Door32;
  call.line = host::DropLine::Socket;
  if (o.dropFile == "doorsys") {
    call.format = host::DropFormat::DoorSys;
    name = "door.sys";
  }
  if (o.dropFile == "dorinfo") {
    call.format = host::DropFormat::DorInfo;
    name = "dorinfo" + std::to_string(node) + ".def";
  }
  if (call.format != host::DropFormat::Door32) call.line = host::DropLine::Port;
  call.port = o.com;
  call.handle = o.io == "fd" ? fd : 0;
  call.node = node;
  CallerRecordBlock caller{};
  BbsConfigBlock config{};
  const std::vector<fs::path> records = RecordPaths(home);
  const std::string callerBytes = bbs_records::ReadRecordFile(records[0].string());
  const std::string configBytes = bbs_records::ReadRecordFile(records[1].string());
  std::copy_n(callerBytes.begin(), std::min(callerBytes.size(), caller.size()), caller.begin());
  std::copy_n(configBytes.begin(), std::min(configBytes.size(), config.size()), config.begin());
  for (const fs::path& p : records) fs::remove(p);
  DropFile drop{home.dir / name, host::DropFileText(call, caller, config)};
  std::ofstream(drop.path, std::ios::binary) << drop.bytes;
  return drop;
}

// The fields the door changed in the drop file, as the records' are shown.
void ReportDropFile(const DropFile& drop, const std::string& name, std::ostream& report) {
  std::ifstream in(drop.path, std::ios::binary);
  const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  host::DropCall was, now;
  std::string error;
  if (!host::ParseDropFile(drop.path.string(), drop.bytes, was, error) ||
      !host::ParseDropFile(drop.path.string(), after, now, error)) {
    report << name << "bbsnode: " << error << '\n';
    return;
  }
  const std::string file = drop.path.filename().string();
  if (was.back.securityLevel != now.back.securityLevel)
    report << name << file << ": SecurityLevel: " << was.back.securityLevel << " -> "
           << now.back.securityLevel << '\n';
  if (was.back.minutesLeft != now.back.minutesLeft)
    report << name << file << ": MinutesLeft: " << was.back.minutesLeft << " -> "
           << now.back.minutesLeft << '\n';
}

Launch LaunchFor(const Options& o, const NodeHome& home, int node, int fd, int connectPort,
                 const DropFile* drop, const std::string& lineOptions) {
  Launch launch;
  const std::map<char, std::string> values = {
      {'f', drop != nullptr ? drop->path.string() : std::string()},
      {'h', std::to_string(o.io == "stdio" ? STDIN_FILENO : fd)},
      {'n', std::to_string(drop != nullptr ? node : home.fileNode)},
      {'d', home.dir.string()},
      {'p', std::to_string(connectPort)},
      {'c', std::to_string(o.com)}};
  launch.args = Expand(o.doorArgsGiven ? o.doorArgs : DefaultTemplate(o, lineOptions), values);
  if (drop == nullptr) launch.environment.emplace_back("PCEXPRESS", home.dir.string());
  if (!o.doorArgsGiven && drop == nullptr) {
    std::string line = "fd:" + std::to_string(fd);
    if (o.io == "stdio") line = "stdio";
    if (o.io == "connect") line = "tcp:127.0.0.1:" + std::to_string(connectPort);
    launch.environment.emplace_back("COM" + std::to_string(o.com), line + lineOptions);
  }
  return launch;
}

int ServeCaller(const Options& o, int node, int fd) {
  std::ostringstream report;
  const std::string name = "node " + std::to_string(node) + ": ";
  int code = 0;
  int listener = -1;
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
    std::optional<DropFile> drop;
    std::vector<std::string> before;
    if (o.dropFile != "native") {
      drop = WriteDropFile(o, home, node, fd);
    } else {
      for (const fs::path& p : RecordPaths(home))
        before.push_back(bbs_records::ReadRecordFile(p.string()));
    }
    int connectPort = 0;
    if (o.io == "connect") listener = ConnectListener(connectPort);

    std::string said;
    const std::string lineOptions = Negotiate(fd, o.charset, said);
    if (!said.empty()) report << name << said << '\n';
    const Launch launch =
        LaunchFor(o, home, node, fd, connectPort, drop ? &*drop : nullptr, lineOptions);
    const int exitCode = RunDoor(o, launch, fd, listener, name);
    report << name << "exit code " << exitCode << '\n';
    if (drop) ReportDropFile(*drop, name, report);
    const std::vector<fs::path> paths = RecordPaths(home);
    for (std::size_t i = 0; i < before.size(); ++i) {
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
  if (listener >= 0) ::close(listener);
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
