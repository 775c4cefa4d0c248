// The idle machine's one wait: the lines' descriptors as each asks to be
// watched, and the sysop's keyboard.
#include <poll.h>

#include <cerrno>

#include "platform/host/line_fd.h"

namespace host {

bool WaitForDescriptors(const LineWaitFd* fds, std::size_t count, std::uint32_t timeoutMicros) {
  pollfd polled[kMaxWaitFds];
  if (count > kMaxWaitFds) count = kMaxWaitFds;
  for (std::size_t i = 0; i < count; ++i) {
    // A socket's peer that has gone while the line is not reading shows
    // only as RDHUP: without it the wait would sleep through a lost caller.
    short events = POLLRDHUP;
    if (fds[i].readable) events |= POLLIN;
    if (fds[i].writable) events |= POLLOUT;
    polled[i] = pollfd{fds[i].fd, events, 0};
  }
  // Rounded up: a wait of 300 us must not become a busy poll of 0 ms.
  int ms = static_cast<int>((timeoutMicros + 999) / 1000);
  std::uint64_t deadline = 0;
  for (;;) {
    const int n = ::poll(polled, count, ms);
    if (n >= 0) return n > 0;
    if (errno != EINTR) return false;
    // Interrupted: only now is the clock worth reading.
    const std::uint64_t now = MonotonicMicros();
    if (deadline == 0) deadline = now + timeoutMicros;
    if (now >= deadline) return false;
    ms = static_cast<int>((deadline - now + 999) / 1000);
  }
}

}  // namespace host
