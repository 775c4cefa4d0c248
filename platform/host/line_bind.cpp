// COMn values: their grammar, and opening the descriptors they name.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/line_fd.h"
#include "platform/host/signals.h"

namespace host {
namespace {

constexpr std::string_view kRawOption = ",raw";

// The character set options, each of which may stand before or after ",raw".
struct CharsetOption {
  std::string_view text;
  LineCharset charset;
};
constexpr CharsetOption kCharsetOptions[] = {
    {",cp437", LineCharset::Cp437},
    {",utf8", LineCharset::Utf8},
    {",auto", LineCharset::Auto},
};

bool EndsWith(std::string_view s, std::string_view end) {
  return s.size() > end.size() && s.substr(s.size() - end.size()) == end;
}

// Takes a character set option off the end of the value; false when there
// is none.
bool TakeCharsetOption(std::string_view& value, LineSpec& spec) {
  for (const CharsetOption& o : kCharsetOptions) {
    if (!EndsWith(value, o.text)) continue;
    spec.charset = o.charset;
    value.remove_suffix(o.text.size());
    return true;
  }
  return false;
}

// ",auto" asks the caller's telnet client, so only a connection the door
// negotiates itself can have it.
bool CharsetFits(const LineSpec& spec, std::string& reason) {
  if (spec.charset != LineCharset::Auto) return true;
  if ((spec.kind == LineKind::Connect || spec.kind == LineKind::Listen) && !spec.raw) return true;
  reason = "auto applies to tcp: and listen: lines with telnet only";
  return false;
}

struct Prefix {
  std::string_view text;
  LineKind kind;
};
constexpr Prefix kPrefixes[] = {
    {"fd:", LineKind::Descriptor},
    {"tcp:", LineKind::Connect},
    {"listen:", LineKind::Listen},
    {"/dev/", LineKind::Device},
};

constexpr char kGrammar[] =
    "not a line (fd:N, tcp:HOST:PORT, listen:HOST:PORT, /dev/..., pty, pty:LINK or stdio)";

bool Digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// HOST:PORT, HOST perhaps an IPv6 address in brackets.
bool ParseHostPort(std::string_view s, LineSpec& spec, std::string& reason) {
  const std::size_t colon = s.rfind(':');
  if (colon == std::string_view::npos) {
    reason = "HOST:PORT expected";
    return false;
  }
  std::string_view host = s.substr(0, colon);
  const std::string_view port = s.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  if (!Digits(port) || port.size() > 5 || std::stoul(std::string(port)) == 0 ||
      std::stoul(std::string(port)) > 65535) {
    reason = "port 1-65535 expected";
    return false;
  }
  spec.host = std::string(host);
  spec.port = static_cast<std::uint16_t>(std::stoul(std::string(port)));
  return true;
}

std::string Errno(int error) { return std::strerror(error); }

std::string Seconds(std::uint64_t micros) {
  if (micros % 1'000'000 == 0) return std::to_string(micros / 1'000'000) + " s";
  return std::to_string((micros + 999) / 1000) + " ms";
}

// ---- names ----

struct AddrList {
  addrinfo* list = nullptr;
  ~AddrList() {
    if (list) freeaddrinfo(list);
  }
};

// A name lookup in the resolver's own thread, waited for at most until
// `deadline`. A lookup still running then is given up, and its record
// left to it.
struct Lookup {
  std::string host, port;
  addrinfo hints{};
  gaicb request{};
};

int Resolve(const LineSpec& spec, bool passive, std::uint64_t deadline, AddrList& out) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
  const std::string port = std::to_string(spec.port);
  const char* host = spec.host.empty() || spec.host == "*" ? nullptr : spec.host.c_str();
  // An address needs no resolver, and nothing to wait for.
  addrinfo numeric = hints;
  numeric.ai_flags |= AI_NUMERICHOST;
  if (host == nullptr || getaddrinfo(host, port.c_str(), &numeric, &out.list) == 0) {
    if (out.list != nullptr) return 0;
    return getaddrinfo(host, port.c_str(), &hints, &out.list);
  }
  auto* lookup = new Lookup{spec.host, port, hints, {}};
  lookup->request.ar_name = lookup->host.c_str();
  lookup->request.ar_service = lookup->port.c_str();
  lookup->request.ar_request = &lookup->hints;
  gaicb* list[1] = {&lookup->request};
  int rc = getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr);
  if (rc != 0) {
    delete lookup;
    return rc;
  }
  for (;;) {
    rc = gai_error(&lookup->request);
    if (rc != EAI_INPROGRESS) break;
    const std::uint64_t now = MonotonicMicros();
    if (now >= deadline) {
      if (gai_cancel(&lookup->request) == EAI_CANCELED) delete lookup;
      return EAI_AGAIN;
    }
    const timespec wait{static_cast<time_t>((deadline - now) / 1'000'000),
                        static_cast<long>((deadline - now) % 1'000'000) * 1000};
    gai_suspend(list, 1, &wait);
  }
  out.list = lookup->request.ar_result;
  delete lookup;
  return rc;
}

// ---- opening ----

struct Opened {
  Endpoint endpoint;
  std::string error;
  std::string notice;
};

// A descriptor the door opened itself, to be closed at the end.
Opened Owned(EndpointKind kind, int fd) {
  Opened o;
  o.endpoint.kind = kind;
  o.endpoint.readFd = o.endpoint.writeFd = fd;
  o.endpoint.owned = true;
  return o;
}

Opened Fail(std::string reason) {
  Opened o;
  o.error = std::move(reason);
  return o;
}

bool IsTerminal(int fd) {
  termios t{};
  return tcgetattr(fd, &t) == 0;
}

bool HasModemLines(int fd) {
  int bits = 0;
  return ioctl(fd, TIOCMGET, &bits) == 0;
}

// Takes a descriptor of the BBS's for the line: non-blocking, and raw if
// it is a terminal, with both put back at the end.
void TakeOver(int fd, SavedDescriptor& saved) {
  saved.fd = fd;
  saved.flags = fcntl(fd, F_GETFL);
  termios t{};
  if (tcgetattr(fd, &t) == 0) {
    saved.haveTermios = true;
    saved.settings = t;
  }
}

void MakeReady(const SavedDescriptor& saved) {
  fcntl(saved.fd, F_SETFL, saved.flags | O_NONBLOCK);
  if (saved.haveTermios) {
    termios t = saved.settings;
    // The BBS chose the speed and format; only the processing goes.
    MakeRaw(t, false);
    tcsetattr(saved.fd, TCSANOW, &t);
  }
}

Opened OpenDescriptor(const LineSpec& spec) {
  const int fd = spec.fd;
  const std::string name = "descriptor " + std::to_string(fd);
  if (IsEndSignalPipe(fd) || fcntl(fd, F_GETFL) < 0) return Fail(name + " is not open");
  struct stat st {};
  if (fstat(fd, &st) != 0) return Fail(name + ": " + Errno(errno));
  Opened o;
  Endpoint& e = o.endpoint;
  if (S_ISSOCK(st.st_mode)) {
    int type = 0;
    socklen_t len = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM)
      return Fail(name + " is not a stream socket");
    sockaddr_storage peer{};
    socklen_t peerLen = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0)
      return Fail(name + " is a socket with no caller on it");
    e.kind = EndpointKind::Socket;
    e.telnet = !spec.raw;
  } else if (IsTerminal(fd)) {
    if (spec.raw) return Fail(name + " is a terminal: raw applies to sockets only");
    e.kind = EndpointKind::Terminal;
    e.modemLines = HasModemLines(fd);
    e.takesSpeed = true;
  } else {
    return Fail(name + " is neither a socket nor a terminal");
  }
  e.readFd = e.writeFd = fd;
  TakeOver(fd, e.saved[0]);
  MakeReady(e.saved[0]);
  return o;
}

// Whether two descriptors are one file, a terminal by its device (the
// controlling terminal's /dev/tty is its /dev/pts/N too).
bool SameFile(int a, int b) {
  struct stat x {
  }, y{};
  if (fstat(a, &x) != 0 || fstat(b, &y) != 0) return false;
  if (S_ISCHR(x.st_mode) && S_ISCHR(y.st_mode)) return x.st_rdev == y.st_rdev;
  return x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// Standard input and output are the caller's now, so the sysop's screen,
// keys and the program's messages must not be there: they go to the
// controlling terminal when it is another one than the caller's line, and
// otherwise nowhere (no keys, messages to standard error). Standard error
// that is the caller's line too goes the same way.
void GiveStandardStreamsToSysop(int lineIn, int lineOut) {
  constexpr int kIn = 0, kOut = 1, kErr = 2;
  const auto isLine = [&](int fd) { return SameFile(fd, lineIn) || SameFile(fd, lineOut); };
  const bool errIsLine = isLine(kErr);
  int sysop = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (sysop >= 0 && isLine(sysop)) {
    close(sysop);
    sysop = -1;
  }
  if (sysop >= 0) {
    dup2(sysop, kIn);
    dup2(sysop, kOut);
    if (errIsLine) dup2(sysop, kErr);
    close(sysop);
    return;
  }
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return;
  dup2(null, kIn);
  if (errIsLine) dup2(null, kErr);
  dup2(kErr, kOut);
  close(null);
}

Opened OpenStdio(const LineSpec& spec) {
  constexpr int kIn = 0, kOut = 1, kLowest = 3;
  struct stat in {
  }, out{};
  if (fstat(kIn, &in) != 0) return Fail("standard input is not open");
  if (fstat(kOut, &out) != 0) return Fail("standard output is not open");
  // The line keeps copies of its own, which no program the door starts
  // inherits.
  const int readFd = fcntl(kIn, F_DUPFD_CLOEXEC, kLowest);
  const int writeFd = fcntl(kOut, F_DUPFD_CLOEXEC, kLowest);
  if (readFd < 0 || writeFd < 0) {
    const int error = errno;
    if (readFd >= 0) close(readFd);
    return Fail("cannot take standard input and output (" + Errno(error) + ")");
  }
  Opened o;
  Endpoint& e = o.endpoint;
  e.readFd = readFd;
  e.writeFd = writeFd;
  e.closeSaved = true;
  if (S_ISSOCK(in.st_mode)) {
    e.kind = EndpointKind::Socket;
    e.telnet = !spec.raw;
  } else if (IsTerminal(readFd)) {
    e.kind = EndpointKind::Terminal;
    e.modemLines = HasModemLines(readFd);
    e.takesSpeed = true;
  } else {
    e.kind = EndpointKind::Pipe;
  }
  // Both are saved before either changes: they may share one description.
  TakeOver(readFd, e.saved[0]);
  TakeOver(writeFd, e.saved[1]);
  MakeReady(e.saved[0]);
  MakeReady(e.saved[1]);
  GiveStandardStreamsToSysop(readFd, writeFd);
  return o;
}

std::string Place(const LineSpec& spec) {
  return (spec.host.empty() ? std::string("*") : spec.host) + " port " + std::to_string(spec.port);
}

void NoDelay(int fd) {
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// The door's own socket, connected or listening.
Opened SocketLine(int fd, const LineSpec& spec, bool listening) {
  Opened o = Owned(EndpointKind::Socket, listening ? -1 : fd);
  Endpoint& e = o.endpoint;
  if (listening)
    e.listenFd = fd;
  else
    NoDelay(fd);
  e.telnet = !spec.raw;
  e.offerTelnet = true;
  return o;
}

// 0, an errno, or ETIMEDOUT when no answer came by the deadline.
int Connect(int fd, const addrinfo& a, std::uint64_t deadline) {
  int error = connect(fd, a.ai_addr, a.ai_addrlen) == 0 ? 0 : errno;
  if (error != EINPROGRESS) return error;
  const std::uint64_t now = MonotonicMicros();
  pollfd p{fd, POLLOUT, 0};
  const int wait = now >= deadline ? 0 : static_cast<int>((deadline - now + 999) / 1000);
  if (poll(&p, 1, wait) <= 0) return ETIMEDOUT;
  socklen_t len = sizeof error;
  getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
  return error;
}

int Listen(int fd, const addrinfo& a) {
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // One caller only: the queue needs no room for a second.
  if (bind(fd, a.ai_addr, a.ai_addrlen) != 0 || listen(fd, 1) != 0) return errno;
  return 0;
}

// tcp: the first of the host's addresses that answers; listen: the first
// that takes the port.
Opened OpenSocket(const LineSpec& spec, const BindOptions& options, bool listening) {
  const std::uint64_t deadline = MonotonicMicros() + options.connectTimeoutMicros;
  const std::string within = " within " + Seconds(options.connectTimeoutMicros);
  AddrList addresses;
  const int rc = Resolve(spec, listening, deadline, addresses);
  if (rc == EAI_AGAIN && MonotonicMicros() >= deadline)
    return Fail("no address for " + spec.host + within);
  if (rc != 0) return Fail("cannot find " + spec.host + " (" + gai_strerror(rc) + ")");
  std::string why = "no address";
  for (const addrinfo* a = addresses.list; a != nullptr; a = a->ai_next) {
    const int fd =
        socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      why = Errno(errno);
      continue;
    }
    const int error = listening ? Listen(fd, *a) : Connect(fd, *a, deadline);
    if (error == 0) return SocketLine(fd, spec, listening);
    close(fd);
    if (error == ETIMEDOUT) return Fail("no answer from " + Place(spec) + within);
    why = Errno(error);
  }
  return Fail((listening ? "cannot listen on " : "cannot connect to ") + Place(spec) + " (" + why +
              ")");
}

Opened OpenDevice(const LineSpec& spec) {
  const int fd = open(spec.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Fail("cannot open " + spec.path + " (" + Errno(errno) + ")");
  termios t{};
  if (tcgetattr(fd, &t) != 0) {
    close(fd);
    return Fail(spec.path + " is not a terminal");
  }
  MakeRaw(t, true);
  tcsetattr(fd, TCSANOW, &t);
  Opened o = Owned(EndpointKind::Terminal, fd);
  o.endpoint.modemLines = HasModemLines(fd);
  o.endpoint.takesSpeed = true;
  return o;
}

Opened OpenPty(std::string_view variable, const LineSpec& spec) {
  const int fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Fail("cannot make a pseudo-terminal (" + Errno(errno) + ")");
  char slave[128] = {};
  if (grantpt(fd) != 0 || unlockpt(fd) != 0 || ptsname_r(fd, slave, sizeof slave) != 0) {
    const int error = errno;
    close(fd);
    return Fail("cannot make a pseudo-terminal (" + Errno(error) + ")");
  }
  // Raw on the master is raw on the slave too: the program that opens it
  // finds a clean 8-bit line, and may set its own modes.
  termios t{};
  if (tcgetattr(fd, &t) == 0) {
    MakeRaw(t, true);
    tcsetattr(fd, TCSANOW, &t);
  }
  Opened o = Owned(EndpointKind::PtyMaster, fd);
  Endpoint& e = o.endpoint;
  e.slavePath = slave;
  if (!spec.path.empty()) {
    // A link left by an earlier run is replaced; anything else is not ours.
    struct stat st {};
    if (lstat(spec.path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(spec.path.c_str());
    if (symlink(slave, spec.path.c_str()) != 0) {
      const int error = errno;
      close(fd);
      return Fail("cannot link " + spec.path + " to " + slave + " (" + Errno(error) + ")");
    }
    e.link = spec.path;
  }
  o.notice = std::string(variable) + ": " + slave;
  return o;
}

// ",auto" on a connection made: its caller's answer (at most a quarter of
// a second) before the program starts, and one line for the sysop.
void ReportCharset(std::string_view variable, const LineSpec& spec, const BindOptions& options,
                   LineBinding& b) {
  if (spec.charset != LineCharset::Auto) return;
  if (spec.kind == LineKind::Connect) b.line->WaitForCaller(options.callerWaitMicros);
  const std::string report = b.line->Report();
  if (!report.empty()) b.report = std::string(variable) + ": " + report;
}

}  // namespace

bool ParseLineSpec(std::string_view value, LineSpec& spec, std::string& reason) {
  spec = LineSpec{};
  const bool charsetLast = TakeCharsetOption(value, spec);
  if (value.size() > kRawOption.size() &&
      value.substr(value.size() - kRawOption.size()) == kRawOption) {
    spec.raw = true;
    value.remove_suffix(kRawOption.size());
  }
  if (!charsetLast) TakeCharsetOption(value, spec);
  if (value.find(',') != std::string_view::npos) {
    reason = "unknown option " + std::string(value.substr(value.find(',')));
    return false;
  }
  if (value == "stdio") {
    spec.kind = LineKind::Stdio;
    return CharsetFits(spec, reason);
  }
  if (value == "pty" || value.substr(0, 4) == "pty:") {
    spec.kind = LineKind::Pty;
    if (value.size() > 3) spec.path = std::string(value.substr(4));
    if (value.size() > 3 && spec.path.empty()) {
      reason = "a link path expected after pty:";
      return false;
    }
  } else {
    const Prefix* found = nullptr;
    for (const Prefix& p : kPrefixes)
      if (value.substr(0, p.text.size()) == p.text) found = &p;
    if (found == nullptr) {
      reason = kGrammar;
      return false;
    }
    spec.kind = found->kind;
    const std::string_view rest = value.substr(found->text.size());
    switch (spec.kind) {
      case LineKind::Descriptor:
        if (!Digits(rest) || rest.size() > 9) {
          reason = "a descriptor number expected after fd:";
          return false;
        }
        spec.fd = std::stoi(std::string(rest));
        break;
      case LineKind::Connect:
        if (!ParseHostPort(rest, spec, reason)) return false;
        if (spec.host.empty()) {
          reason = "a host expected";
          return false;
        }
        break;
      case LineKind::Listen:
        if (!ParseHostPort(rest, spec, reason)) return false;
        break;
      case LineKind::Device:
        if (rest.empty()) {
          reason = "a device name expected after /dev/";
          return false;
        }
        spec.path = std::string(value);
        break;
      case LineKind::Pty:
      case LineKind::Stdio: break;
    }
  }
  const bool socketish = spec.kind == LineKind::Descriptor || spec.kind == LineKind::Connect ||
                         spec.kind == LineKind::Listen || spec.kind == LineKind::Stdio;
  if (spec.raw && !socketish) {
    reason = "raw applies to socket lines only";
    return false;
  }
  return CharsetFits(spec, reason);
}

LineBinding BindLine(std::string_view variable, std::string_view value,
                     const BindOptions& options) {
  LineBinding b;
  const std::string label = std::string(variable) + "=" + std::string(value) + ": ";
  LineSpec spec;
  std::string reason;
  if (!ParseLineSpec(value, spec, reason)) {
    b.error = label + reason;
    return b;
  }
  Opened o;
  switch (spec.kind) {
    case LineKind::Descriptor: o = OpenDescriptor(spec); break;
    case LineKind::Connect: o = OpenSocket(spec, options, false); break;
    case LineKind::Listen: o = OpenSocket(spec, options, true); break;
    case LineKind::Device: o = OpenDevice(spec); break;
    case LineKind::Pty: o = OpenPty(variable, spec); break;
    case LineKind::Stdio: o = OpenStdio(spec); break;
  }
  if (!o.error.empty()) {
    b.error = label + o.error;
    return b;
  }
  b.notice = std::move(o.notice);
  o.endpoint.charset = spec.charset;
  b.line = MakeFdLine(std::move(o.endpoint));
  if (spec.kind == LineKind::Listen) b.line->WaitForCaller(options.callerWaitMicros);
  ReportCharset(variable, spec, options, b);
  return b;
}

}  // namespace host
