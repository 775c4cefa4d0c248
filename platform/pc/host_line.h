// A host line as the wire of a 16550: the chip's transmitter feeds the
// line's output, its receiver takes the line's input, its modem status
// is the line's carrier, CTS and DSR, and its DTR and RTS pins drive the
// line's hang-up and pause.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/clock.h"
#include "platform/host/lines.h"
#include "platform/pc/serial_line.h"

class HostSerialLine final : public SerialLine {
 public:
  // `clock` gives the line's time (none: the host's monotonic clock, the
  // machine's own scale on a real run); it must outlive the line.
  explicit HostSerialLine(std::unique_ptr<host::Line> line, Clock* clock = nullptr);

  void Transmit(std::uint8_t byte) override {
    m_line->Send(byte);
    Notice();
  }
  bool Peek(WireByte& byte) override;
  void Pop() override { m_line->Pop(); }
  ModemInputs Inputs() override;
  void SetOutputs(bool dtr, bool rts) override;
  void SetBreak(bool on) override { m_line->SetBreak(on); }
  void SetLineSettings(std::uint16_t divisor, std::uint8_t lineControl) override {
    m_line->SetLineSettings(divisor, lineControl);
  }
  // Everything pending goes out; at a window, output waits to make up a
  // batch of a few kilobytes or to be a millisecond old.
  void Pump() override { PumpNow(host::PumpAt::Release); }
  void PumpAtWindow() override { PumpNow(host::PumpAt::Window); }
  // The program gives up its time slice: everything pending goes out, and
  // the wait is told the line's descriptors (readable, writable while the
  // host holds output back, and always for a hang-up) and its deadline.
  void BeforeIdle(IdleWait& wait) override;
  void DropReceived() override {
    m_line->DropInput();
    Notice();
  }

  // For the machine's idle wait: the descriptors to watch, and the time
  // by which the line wants its next Pump (host::kNoDeadline for none).
  void WaitFds(std::vector<host::LineWaitFd>& out) const { m_line->WaitFds(out); }
  std::uint64_t Deadline() const { return m_line->Deadline(); }

  host::Line& Host() { return *m_line; }

 private:
  void PumpNow(host::PumpAt at);
  // Tells the chip to look again when the host line moved.
  void Notice() {
    const std::uint32_t changes = m_line->Changes();
    if (changes != m_seen) {
      m_seen = changes;
      Changed();
    }
  }

  std::unique_ptr<host::Line> m_line;
  std::unique_ptr<Clock> m_ownClock;
  Clock* m_clock;
  std::uint32_t m_seen = 0;
  std::vector<host::LineWaitFd> m_waitFds;  // kept to spare an allocation a pass
};
