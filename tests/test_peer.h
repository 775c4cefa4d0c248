// A test's far end of a serial line, the stand-in for a caller's wire that
// the models' and drivers' tests and benchmarks drive by hand.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/pc/serial_line.h"

// The other end of a line, played by a test: it sends bytes in, takes the
// bytes the chip sent, sets carrier, CTS and DSR and watches DTR and RTS.
class TestPeer final : public SerialLine {
 public:
  TestPeer() = default;

  // ---- the far side ----
  void Send(std::string_view bytes);
  void SendByte(std::uint8_t byte);
  // The next byte sent arrives with this error; a break arrives as a
  // zero byte, as the receiver assembles it from a spacing line.
  void InjectLineError(LineError error);
  // The next byte sent does not wait for room: if the receiver is full
  // when it arrives it is lost and the chip flags an overrun.
  void InjectOverrun();
  // Bytes sent that the chip has not taken yet.
  std::size_t Waiting() const { return m_toChip.size(); }
  // What the chip has sent since the last call.
  std::string TakeReceived();
  const std::string& Received() const { return m_fromChip; }

  void SetCarrier(bool on) {
    m_inputs.carrier = on;
    Changed();
  }
  void SetCts(bool on) {
    m_inputs.clearToSend = on;
    Changed();
  }
  void SetDsr(bool on) {
    m_inputs.dataSetReady = on;
    Changed();
  }
  bool Dtr() const { return m_dtr; }
  bool Rts() const { return m_rts; }
  bool BreakOn() const { return m_break; }
  std::uint16_t Divisor() const { return m_divisor; }
  std::uint8_t LineControl() const { return m_lineControl; }

  // ---- the chip's side ----
  void Transmit(std::uint8_t byte) override { m_fromChip += static_cast<char>(byte); }
  bool Peek(WireByte& byte) override;
  void Pop() override;
  ModemInputs Inputs() override { return m_inputs; }
  void SetOutputs(bool dtr, bool rts) override;
  void SetBreak(bool on) override { m_break = on; }
  void SetLineSettings(std::uint16_t divisor, std::uint8_t lineControl) override;

 private:
  std::deque<WireByte> m_toChip;
  std::string m_fromChip;
  // A connected, open line that can take more: what a caller's line is.
  ModemInputs m_inputs{true, true, true, false};
  LineError m_nextError = LineError::None;
  bool m_nextUnpaced = false;
  bool m_dtr = false;
  bool m_rts = false;
  bool m_break = false;
  std::uint16_t m_divisor = 0;
  std::uint8_t m_lineControl = 0;
};
