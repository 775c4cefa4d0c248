// What a machine giving up its time slice waits for: any of the host
// descriptors its devices named becoming ready as asked, or the earliest
// of their deadlines; and whether anything moved since the last pass, which
// keeps the machine's own sleep short. Times are the machine clock's
// monotonic microseconds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/host/lines.h"

class IdleWait {
 public:
  static constexpr std::size_t kMaxDescriptors = host::kMaxWaitFds;

  IdleWait(std::uint64_t now, std::uint64_t deadline) : m_now(now), m_deadline(deadline) {}

  // Wakes the machine when the descriptor is readable; a negative one is
  // no descriptor.
  void Descriptor(int fd) { Descriptor(host::LineWaitFd{fd, true, false}); }
  // Wakes the machine when the descriptor is ready as asked, or its peer
  // has gone.
  void Descriptor(const host::LineWaitFd& fd) {
    if (fd.fd >= 0 && m_count < kMaxDescriptors) m_fds[m_count++] = fd;
  }
  // Wakes the machine at this time at the latest.
  void Deadline(std::uint64_t micros) {
    if (micros < m_deadline) m_deadline = micros;
  }
  void Within(std::uint64_t micros) { Deadline(m_now + micros); }
  // Something is to be done at once: the machine does not sleep. A device
  // says so while it holds input the program can take now, so a burst is
  // taken at the program's pace, never a byte a sleep.
  void NoSleep() {
    m_deadline = m_now;
    m_busy = true;
  }
  // Something moved since the last pass (the screen, a line, a key): the
  // program is busy and its tick timers are looked at about every tick.
  void Busy() { m_busy = true; }

  std::uint64_t Now() const { return m_now; }
  std::uint64_t Deadline() const { return m_deadline; }
  const host::LineWaitFd* Descriptors() const { return m_fds; }
  std::size_t DescriptorCount() const { return m_count; }
  bool WasBusy() const { return m_busy; }

 private:
  std::uint64_t m_now;
  std::uint64_t m_deadline;
  host::LineWaitFd m_fds[kMaxDescriptors] = {};
  std::size_t m_count = 0;
  bool m_busy = false;
};
