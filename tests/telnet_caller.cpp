#include "tests/telnet_caller.h"

#include "platform/host/telnet.h"

bool TelnetCaller::ReadSome(int millis) {
  pollfd p{m_fd.get(), POLLIN, 0};
  if (poll(&p, 1, millis) <= 0) return false;
  char buffer[4096];
  const ssize_t n = recv(m_fd.get(), buffer, sizeof buffer, 0);
  if (n <= 0) {
    m_closed = true;
    return false;
  }
  for (ssize_t i = 0; i < n; ++i) Decode(static_cast<std::uint8_t>(buffer[i]));
  return true;
}

bool TelnetCaller::ReadUntil(const std::string& text, int millis) {
  const std::uint64_t end = peers::NowMicros() + static_cast<std::uint64_t>(millis) * 1000;
  while (m_data.find(text) == std::string::npos) {
    const std::uint64_t now = peers::NowMicros();
    if (m_closed || now >= end) return false;
    ReadSome(static_cast<int>((end - now) / 1000) + 1);
  }
  return true;
}

bool TelnetCaller::ReadToEnd(int millis) {
  const std::uint64_t end = peers::NowMicros() + static_cast<std::uint64_t>(millis) * 1000;
  while (!m_closed) {
    const std::uint64_t now = peers::NowMicros();
    if (now >= end) return false;
    ReadSome(static_cast<int>((end - now) / 1000) + 1);
  }
  return true;
}

void TelnetCaller::Decode(std::uint8_t b) {
  using namespace telnet;
  switch (m_state) {
    case 0:
      if (b == kIac)
        m_state = 1;
      else
        m_data += static_cast<char>(b);
      return;
    case 1:
      if (b == kIac) {
        m_data += static_cast<char>(b);
        m_state = 0;
      } else if (b >= kWill && b <= kDont) {
        m_verb = b;
        m_state = 2;
      } else {
        m_state = b == kSb ? 3 : 0;
      }
      return;
    case 2: {
      // WILL/DO are agreed to once; WONT/DONT need no answer from a side
      // that never asked.
      const bool theirs = m_verb == kWill;
      if ((m_verb == kWill || m_verb == kDo) && !m_answered[theirs][b]) {
        m_answered[theirs][b] = true;
        const char reply[] = {static_cast<char>(kIac), static_cast<char>(theirs ? kDo : kWill),
                              static_cast<char>(b)};
        peers::WriteAll(m_fd.get(), std::string(reply, sizeof reply));
      }
      m_state = 0;
      return;
    }
    case 3: m_state = b == kIac ? 4 : 3; return;
    default: m_state = b == kSe ? 0 : 3; return;
  }
}
