#include "platform/pc/host_line.h"

#include "platform/host/bridges.h"

HostSerialLine::HostSerialLine(std::unique_ptr<host::Line> line, Clock* clock)
    : m_line(std::move(line)), m_clock(clock) {
  if (m_clock == nullptr) {
    m_ownClock = host::MakeHostClock();
    m_clock = m_ownClock.get();
  }
  m_seen = m_line->Changes();
}

bool HostSerialLine::Peek(WireByte& byte) {
  std::uint8_t b = 0;
  if (!m_line->Peek(b)) return false;
  // A host line paces its peer itself: no byte it offers is unpaced.
  byte = WireByte{b, LineError::None, false};
  return true;
}

ModemInputs HostSerialLine::Inputs() {
  const host::LineSignals s = m_line->Signals();
  return {s.carrier, s.clearToSend, s.dataSetReady, s.ring};
}

void HostSerialLine::SetOutputs(bool dtr, bool rts) {
  m_line->SetModemOutputs(dtr, rts);
  Notice();
}

void HostSerialLine::PumpNow(host::PumpAt at) {
  m_line->Pump(m_clock->MonotonicMicros(), at);
  Notice();
}

void HostSerialLine::BeforeIdle(IdleWait& wait) {
  Pump();
  m_waitFds.clear();
  m_line->WaitFds(m_waitFds);
  for (const host::LineWaitFd& fd : m_waitFds) wait.Descriptor(fd);
  const std::uint64_t deadline = m_line->Deadline();
  if (deadline != host::kNoDeadline) wait.Deadline(deadline);
}
