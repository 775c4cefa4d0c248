// A serial line whose far side is a real host descriptor, one end of a
// socketpair: what is read from it reaches the chip, what the chip sends
// is written to it, and it names the descriptor for the machine's idle
// wait, as a host line does. The descriptor stays the caller's to close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "platform/pc/serial_line.h"

class DescriptorLine final : public SerialLine {
 public:
  explicit DescriptorLine(int fd) : m_fd(fd) {}

  void Transmit(std::uint8_t byte) override;
  bool Peek(WireByte& byte) override;
  void Pop() override;
  // Connected, open and ready until the far side closes.
  ModemInputs Inputs() override { return {!m_closed, !m_closed, !m_closed, false}; }
  void SetOutputs(bool dtr, bool rts) override {
    (void)dtr;
    (void)rts;
  }
  void Pump() override;
  void BeforeIdle(IdleWait& wait) override;

 private:
  int m_fd;
  bool m_closed = false;
  std::deque<std::uint8_t> m_in;
};
