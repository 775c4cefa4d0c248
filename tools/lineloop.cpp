// lineloop: the caller's end of a door's line, on this terminal.
//
//   lineloop tcp:127.0.0.1:2323     a door bound to COM1=listen:127.0.0.1:2323
//   lineloop /dev/pts/7             a door bound to COM1=pty (its path)
//   lineloop listen:127.0.0.1:2323  a door bound to COM1=tcp:127.0.0.1:2323
//
// The value is a COMn value, opened the way the door opens its own, and
// relayed byte for byte to standard input and output (a terminal there is
// put in raw mode for the while). Ctrl-] on a terminal ends it, as does
// the end of standard input, or the far side hanging up.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/host/lines.h"

namespace {

constexpr std::uint8_t kEscape = 0x1D;  // Ctrl-], as telnet has it
constexpr std::uint32_t kLastWordsMicros = 1'000'000;

std::uint64_t NowMicros() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000u +
         static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

// Moves what `from` has to `to` while `to` can take it; false once the
// escape key came.
bool Relay(host::Line& from, host::Line& to, bool watchEscape) {
  std::uint8_t b = 0;
  while (to.Signals().clearToSend && from.Peek(b)) {
    from.Pop();
    if (watchEscape && b == kEscape) return false;
    to.Send(b);
  }
  return true;
}

// Sleeps until either line has something to do.
void Wait(host::Line& a, host::Line& b) {
  std::vector<host::LineWaitFd> fds;
  a.WaitFds(fds);
  b.WaitFds(fds);
  std::vector<pollfd> p;
  for (const host::LineWaitFd& f : fds)
    p.push_back(
        {f.fd, static_cast<short>((f.readable ? POLLIN : 0) | (f.writable ? POLLOUT : 0)), 0});
  const std::uint64_t deadline = std::min(a.Deadline(), b.Deadline());
  int wait = -1;
  if (deadline != host::kNoDeadline) {
    const std::uint64_t now = NowMicros();
    wait = deadline > now ? static_cast<int>((deadline - now + 999) / 1000) : 0;
  }
  poll(p.data(), p.size(), wait);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr,
                 "usage: lineloop VALUE   (tcp:HOST:PORT, listen:HOST:PORT, /dev/..., pty; ,raw "
                 "for no telnet)\n");
    return 2;
  }
  host::LineBinding far = host::BindLine("lineloop", argv[1]);
  if (!far.line) {
    std::fprintf(stderr, "%s\n", far.error.c_str());
    return 2;
  }
  if (!far.notice.empty()) std::fprintf(stderr, "%s\n", far.notice.c_str());
  const bool terminal = isatty(0) == 1;
  // The terminal side never speaks telnet, whatever standard input is.
  host::LineBinding local = host::BindLine("stdio", "stdio,raw");
  if (!local.line) {
    std::fprintf(stderr, "%s\n", local.error.c_str());
    return 2;
  }
  if (terminal) std::fprintf(stderr, "lineloop: connected, Ctrl-] ends\r\n");
  host::Line& f = *far.line;
  host::Line& l = *local.line;
  for (;;) {
    const std::uint64_t now = NowMicros();
    f.Pump(now, host::PumpAt::Release);
    l.Pump(now, host::PumpAt::Release);
    if (!Relay(l, f, terminal)) break;
    Relay(f, l, false);
    std::uint8_t b = 0;
    if (!f.Signals().carrier && !f.Peek(b)) break;
    if (!l.Signals().carrier && !l.Peek(b)) break;
    Wait(f, l);
  }
  f.Drain(kLastWordsMicros);
  l.Drain(kLastWordsMicros);
  if (terminal) std::fprintf(stderr, "\r\nlineloop: closed\r\n");
  return 0;
}
