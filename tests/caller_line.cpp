#include "tests/caller_line.h"

#include <algorithm>

void CallerLine::Start(Clock& clock) {
  m_clock = &clock;
  m_start = clock.MonotonicMicros();
}

void CallerLine::At(std::uint64_t micros, Action action) {
  m_pending.push_back({micros, std::move(action)});
  Changed();
}

std::uint64_t CallerLine::Now() const { return m_clock ? m_clock->MonotonicMicros() - m_start : 0; }

void CallerLine::Send(std::string_view bytes) {
  for (char c : bytes) m_toChip.push_back(static_cast<std::uint8_t>(c));
  Changed();
}

void CallerLine::SetCarrier(bool on) {
  m_carrier = on;
  Changed();
}

void CallerLine::SetCts(bool on) {
  m_cts = on;
  Changed();
}

void CallerLine::Pace(std::uint32_t bytesPerSecond, std::size_t room) {
  m_rate = bytesPerSecond;
  m_room = room;
  m_inFlight = 0;
  m_drainedTo = Now();
  Changed();
}

bool CallerLine::ClearToSend() const { return m_cts && (m_rate == 0 || m_inFlight < m_room); }

void CallerLine::Transmit(std::uint8_t byte) {
  if (m_hungUp) return;
  m_received += static_cast<char>(byte);
  if (m_rate != 0 && ++m_inFlight == m_room) Changed();
}

bool CallerLine::Peek(WireByte& byte) {
  if (m_toChip.empty() || m_hungUp) return false;
  byte = WireByte{};
  byte.value = m_toChip.front();
  return true;
}

void CallerLine::Pop() {
  if (!m_toChip.empty()) m_toChip.pop_front();
}

ModemInputs CallerLine::Inputs() {
  const bool connected = m_carrier && !m_hungUp;
  return {connected, ClearToSend(), true, false};
}

void CallerLine::SetOutputs(bool dtr, bool rts) {
  if (dtr != m_dtr) {
    m_dtrChanges.push_back({Now(), dtr});
    if (m_dtr && !dtr && !m_hungUp) {
      m_hungUp = true;
      m_receivedAtHangUp = m_received.size();
      Changed();
    }
  }
  m_dtr = dtr;
  m_rts = rts;
}

// Actions fall due as the clock moves; the machine pumps its lines at its
// windows and on every time-slice release.
void CallerLine::Pump() {
  if (m_clock == nullptr) return;
  const std::uint64_t now = Now();
  if (m_rate != 0) {
    const std::uint64_t taken = (now - m_drainedTo) * m_rate / 1'000'000;
    if (taken != 0) {
      const bool wasFull = !ClearToSend();
      m_inFlight -= std::min<std::uint64_t>(taken, m_inFlight);
      m_drainedTo += taken * 1'000'000 / m_rate;
      if (wasFull && ClearToSend()) Changed();
    }
  }
  for (;;) {
    auto due = std::find_if(m_pending.begin(), m_pending.end(),
                            [now](const Timed& t) { return t.micros <= now; });
    if (due == m_pending.end()) break;
    Action action = std::move(due->action);
    m_pending.erase(due);
    action(*this);
  }
}
