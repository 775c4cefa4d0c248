#include "platform/host/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace host {
namespace {

constexpr int kEndSignals[] = {SIGHUP, SIGTERM, SIGINT, SIGQUIT};
constexpr int kEndSignalCount = sizeof kEndSignals / sizeof kEndSignals[0];

static_assert(std::atomic<bool>::is_always_lock_free);
std::atomic<bool> gSignalled{false};
int gPipe[2] = {-1, -1};
struct sigaction gPrevious[kEndSignalCount];
bool gInstalled[kEndSignalCount] = {};

// Async-signal-safe: an atomic store and one write to a non-blocking pipe
// (a full pipe is already readable, so a lost byte loses nothing).
void OnEndSignal(int) {
  const int savedErrno = errno;
  gSignalled.store(true);
  const char byte = 1;
  (void)!::write(gPipe[1], &byte, 1);
  errno = savedErrno;
}

}  // namespace

void InstallEndSignals() {
  if (gPipe[0] < 0 && ::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  for (int i = 0; i < kEndSignalCount; ++i) {
    if (gInstalled[i]) continue;
    struct sigaction current {};
    ::sigaction(kEndSignals[i], nullptr, &current);
    if (current.sa_handler == SIG_IGN) continue;
    struct sigaction ours {};
    ours.sa_handler = OnEndSignal;
    sigemptyset(&ours.sa_mask);
    // Restarted calls keep file and terminal I/O whole; poll() is never
    // restarted, and the pipe wakes it anyway.
    ours.sa_flags = SA_RESTART;
    gInstalled[i] = ::sigaction(kEndSignals[i], &ours, &gPrevious[i]) == 0;
  }
}

void RemoveEndSignals() {
  for (int i = 0; i < kEndSignalCount; ++i) {
    if (gInstalled[i]) ::sigaction(kEndSignals[i], &gPrevious[i], nullptr);
    gInstalled[i] = false;
  }
  TakeEndSignal();
}

bool EndSignalled() { return gSignalled.load(std::memory_order_relaxed); }

bool TakeEndSignal() {
  if (!gSignalled.load(std::memory_order_relaxed) || !gSignalled.exchange(false)) return false;
  char drain[64];
  while (gPipe[0] >= 0 && ::read(gPipe[0], drain, sizeof drain) > 0) {
  }
  return true;
}

// The pipe outlives a removal, but nothing writes to it then: a machine
// made afterwards waits on no descriptor of ours.
int EndSignalFd() {
  for (const bool installed : gInstalled)
    if (installed) return gPipe[0];
  return -1;
}

bool IsEndSignalPipe(int fd) { return fd >= 0 && (fd == gPipe[0] || fd == gPipe[1]); }

}  // namespace host
