// A caller on a telnet connection to loopback, as a plain client behaves:
// it agrees to every option the server offers or asks for, once, and
// keeps what else arrives. Reads are bounded in time.
#pragma once

#include <cstdint>
#include <string>

#include "tests/line_peers.h"

class TelnetCaller {
 public:
  explicit TelnetCaller(std::uint16_t port) : m_fd(peers::ConnectLoopback(port)) {}

  bool Connected() const { return m_fd.get() >= 0; }
  int Fd() const { return m_fd.get(); }

  // Reads until `text` is among the data received (true), the server
  // closes the connection or the time runs out.
  bool ReadUntil(const std::string& text, int millis = 5000);
  // Reads until the server closes the connection (true) or the time runs out.
  bool ReadToEnd(int millis = 5000);
  bool Send(const std::string& bytes) { return peers::WriteAll(m_fd.get(), bytes); }
  // Takes what arrives within `millis` (0: what is there now); false when
  // nothing came.
  bool ReadSome(int millis);

  // The data bytes received so far, telnet commands taken out.
  const std::string& Data() const { return m_data; }
  bool Closed() const { return m_closed; }

 private:
  void Decode(std::uint8_t b);

  peers::Fd m_fd;
  std::string m_data;
  bool m_closed = false;
  int m_state = 0;  // 0 data, 1 after IAC, 2 after a verb, 3 in a subnegotiation, 4 IAC in one
  std::uint8_t m_verb = 0;
  bool m_answered[2][256] = {};
};
