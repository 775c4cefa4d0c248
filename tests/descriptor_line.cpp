#include "tests/descriptor_line.h"

#include <sys/socket.h>

#include <cerrno>

void DescriptorLine::Transmit(std::uint8_t byte) {
  if (!m_closed) (void)::send(m_fd, &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
}

bool DescriptorLine::Peek(WireByte& byte) {
  if (m_in.empty()) return false;
  byte = WireByte{};
  byte.value = m_in.front();
  return true;
}

void DescriptorLine::Pop() {
  if (!m_in.empty()) m_in.pop_front();
}

void DescriptorLine::Pump() {
  if (m_closed) return;
  std::uint8_t buffer[512];
  for (;;) {
    const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      m_in.insert(m_in.end(), buffer, buffer + n);
      Changed();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      m_closed = true;
      Changed();
    }
    return;
  }
}

void DescriptorLine::BeforeIdle(IdleWait& wait) {
  if (!m_closed) wait.Descriptor(m_fd);
}
