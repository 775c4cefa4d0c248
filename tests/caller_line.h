// A caller's line as a host line behaves, on the machine's clock: the far
// side types, takes what the chip sends, and drops carrier or holds CTS
// at moments the test chooses; DTR dropped hangs it up (carrier goes,
// whatever is sent from then on is lost, raising DTR again does not bring
// the caller back).
//
//   auto line = std::make_shared<CallerLine>();
//   line->At(10'000, [](CallerLine& l) { l.Send("[A"); });  // 10 ms in
//
// Moments count from Start, which a test calls once the machine runs.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/pc/serial_line.h"

class CallerLine final : public SerialLine {
 public:
  using Action = std::function<void(CallerLine&)>;

  void Start(Clock& clock);
  // Runs the action once the clock is at least micros past Start.
  void At(std::uint64_t micros, Action action);
  // Microseconds since Start.
  std::uint64_t Now() const;

  void Send(std::string_view bytes);
  void SetCarrier(bool on);
  void SetCts(bool on);
  // A caller's side that takes bytes at a rate: it holds room for so many
  // and drops CTS while that room is full, as a slow socket or modem does.
  void Pace(std::uint32_t bytesPerSecond, std::size_t room);

  // What reached the caller before the line went down.
  const std::string& Received() const { return m_received; }
  bool HungUp() const { return m_hungUp; }
  bool Dtr() const { return m_dtr; }
  bool Rts() const { return m_rts; }
  // Whether CTS is up for the chip now.
  bool ClearToSend() const;
  // Every change of DTR, with its moment.
  struct DtrChange {
    std::uint64_t micros;
    bool on;
  };
  const std::vector<DtrChange>& DtrChanges() const { return m_dtrChanges; }
  // Where Received stood when DTR first dropped (npos while it has not).
  std::size_t ReceivedAtHangUp() const { return m_receivedAtHangUp; }

  void Transmit(std::uint8_t byte) override;
  bool Peek(WireByte& byte) override;
  void Pop() override;
  ModemInputs Inputs() override;
  void SetOutputs(bool dtr, bool rts) override;
  void Pump() override;

 private:
  struct Timed {
    std::uint64_t micros;
    Action action;
  };
  Clock* m_clock = nullptr;
  std::uint64_t m_start = 0;
  std::vector<Timed> m_pending;
  std::deque<std::uint8_t> m_toChip;
  std::string m_received;
  std::size_t m_receivedAtHangUp = std::string::npos;
  std::vector<DtrChange> m_dtrChanges;
  bool m_carrier = true;
  bool m_cts = true;
  std::uint32_t m_rate = 0;  // 0: takes everything at once
  std::size_t m_room = 0;
  std::size_t m_inFlight = 0;
  std::uint64_t m_drainedTo = 0;
  bool m_dtr = false;
  bool m_rts = false;
  bool m_hungUp = false;
};
