// The far ends of host lines for tests: socket pairs, loopback TCP,
// pseudo-terminals and pipes, with reads and writes bounded in time.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/lines.h"

namespace peers {

inline std::uint64_t NowMicros() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000u +
         static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

// A descriptor closed when it goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : m_fd(fd) {}
  Fd(Fd&& o) noexcept : m_fd(std::exchange(o.m_fd, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    Reset(std::exchange(o.m_fd, -1));
    return *this;
  }
  ~Fd() { Reset(); }
  int get() const { return m_fd; }
  void Reset(int fd = -1) {
    if (m_fd >= 0) close(m_fd);
    m_fd = fd;
  }

 private:
  int m_fd = -1;
};

inline std::string AllBytes() {
  std::string s;
  for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
  return s;
}

// Bytes as a telnet line puts them on the wire: IAC doubled.
inline std::string Doubled(const std::string& s) {
  std::string out;
  for (char c : s) {
    out += c;
    if (static_cast<unsigned char>(c) == 255) out += c;
  }
  return out;
}

inline std::pair<Fd, Fd> SocketPair() {
  int sv[2] = {-1, -1};
  socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
  return {Fd(sv[0]), Fd(sv[1])};
}

inline std::pair<Fd, Fd> Pipe() {
  int p[2] = {-1, -1};
  if (pipe2(p, O_CLOEXEC) != 0) return {};
  return {Fd(p[0]), Fd(p[1])};
}

// A loopback listener on a port of the system's choosing.
inline Fd ListenLoopback(std::uint16_t& port, int receiveBuffer = 0) {
  Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (receiveBuffer > 0)
    setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd.get(), 4) != 0)
    return Fd();
  socklen_t len = sizeof a;
  getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

// A port nobody listens on, for now.
inline std::uint16_t FreePort() {
  std::uint16_t port = 0;
  ListenLoopback(port);
  return port;
}

inline Fd ConnectLoopback(std::uint16_t port) {
  Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return Fd();
  return fd;
}

inline Fd AcceptWithin(int listener, int millis) {
  pollfd p{listener, POLLIN, 0};
  if (poll(&p, 1, millis) <= 0) return Fd();
  return Fd(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
}

inline void MakeRawTerminal(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return;
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
}

// A pseudo-terminal pair, both ends raw: master first.
inline std::pair<Fd, Fd> PtyPair(std::string* slavePath = nullptr) {
  int master = -1, slave = -1;
  char name[128] = {};
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return {};
  MakeRawTerminal(slave);
  if (slavePath) *slavePath = name;
  return {Fd(master), Fd(slave)};
}

inline Fd OpenRaw(const std::string& path) {
  Fd fd(open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (fd.get() >= 0) MakeRawTerminal(fd.get());
  return fd;
}

inline bool WriteAll(int fd, const std::string& bytes, int millis = 2000) {
  std::size_t at = 0;
  const std::uint64_t end = NowMicros() + static_cast<std::uint64_t>(millis) * 1000;
  while (at < bytes.size()) {
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, 10) > 0) {
      const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
      if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
      if (n > 0) at += static_cast<std::size_t>(n);
    }
    if (NowMicros() > end) return false;
  }
  return true;
}

// Reads until `want` bytes came, the far side closed, or the time is up.
// `closed` says whether it ended at end of file (or EIO, a pty's hang-up).
inline std::string ReadFor(int fd, std::size_t want, int millis = 2000, bool* closed = nullptr) {
  std::string got;
  if (closed) *closed = false;
  const std::uint64_t end = NowMicros() + static_cast<std::uint64_t>(millis) * 1000;
  char buf[4096];
  while (got.size() < want && NowMicros() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10) <= 0) continue;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      got.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      if (closed) *closed = true;
      break;
    }
  }
  return got;
}

// Pumps a line until `done` holds or the time is up, sleeping in poll on
// what the line says it waits for, as the machine's idle wait will.
inline bool PumpUntil(host::Line& line, const std::function<bool()>& done, int millis = 2000) {
  const std::uint64_t end = NowMicros() + static_cast<std::uint64_t>(millis) * 1000;
  for (;;) {
    line.Pump(NowMicros(), host::PumpAt::Release);
    if (done()) return true;
    const std::uint64_t now = NowMicros();
    if (now >= end) return false;
    std::vector<host::LineWaitFd> fds;
    line.WaitFds(fds);
    std::vector<pollfd> p;
    for (const host::LineWaitFd& f : fds)
      p.push_back(
          {f.fd, static_cast<short>((f.readable ? POLLIN : 0) | (f.writable ? POLLOUT : 0)), 0});
    std::uint64_t wait = 5000;  // the test's own polling of its peer
    const std::uint64_t deadline = line.Deadline();
    if (deadline != host::kNoDeadline) wait = deadline > now ? std::min(wait, deadline - now) : 0;
    poll(p.data(), p.size(), static_cast<int>((wait + 999) / 1000));
  }
}

inline std::string Take(host::Line& line) {
  std::string s;
  std::uint8_t b = 0;
  while (line.Peek(b)) {
    s += static_cast<char>(b);
    line.Pop();
  }
  return s;
}

// Collects what the line receives until `want` bytes came.
inline std::string ReceiveFromLine(host::Line& line, std::size_t want, int millis = 2000) {
  std::string got;
  PumpUntil(
      line,
      [&] {
        got += Take(line);
        return got.size() >= want;
      },
      millis);
  return got;
}

inline void SendToLine(host::Line& line, const std::string& bytes) {
  for (char c : bytes) line.Send(static_cast<std::uint8_t>(c));
}

}  // namespace peers
