#include "platform/host/no_sigpipe.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <cerrno>

namespace host {

// A SIGPIPE already pending before the write is someone else's and stays.
ssize_t WriteWithoutSigpipe(int fd, const iovec* runs, int count) {
  sigset_t pipeOnly, old;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &old);
  sigset_t pending;
  sigpending(&pending);
  const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
  const ssize_t n = writev(fd, runs, count);
  const int error = errno;
  if (n < 0 && error == EPIPE && !alreadyPending) {
    const timespec none{0, 0};
    while (sigtimedwait(&pipeOnly, nullptr, &none) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = error;
  return n;
}

ssize_t WriteWithoutSigpipe(int fd, const void* bytes, std::size_t size) {
  iovec run{const_cast<void*>(bytes), size};
  return WriteWithoutSigpipe(fd, &run, 1);
}

}  // namespace host
