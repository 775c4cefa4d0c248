#include "tests/test_peer.h"

void TestPeer::Send(std::string_view bytes) {
  for (char c : bytes) SendByte(static_cast<std::uint8_t>(c));
}

void TestPeer::SendByte(std::uint8_t byte) {
  WireByte b;
  b.value = m_nextError == LineError::Break ? 0 : byte;
  b.error = m_nextError;
  b.unpaced = m_nextUnpaced;
  m_toChip.push_back(b);
  Changed();
  m_nextError = LineError::None;
  m_nextUnpaced = false;
}

void TestPeer::InjectLineError(LineError error) { m_nextError = error; }

void TestPeer::InjectOverrun() { m_nextUnpaced = true; }

std::string TestPeer::TakeReceived() {
  std::string out;
  out.swap(m_fromChip);
  return out;
}

bool TestPeer::Peek(WireByte& byte) {
  if (m_toChip.empty()) return false;
  byte = m_toChip.front();
  return true;
}

void TestPeer::Pop() {
  if (!m_toChip.empty()) m_toChip.pop_front();
}

void TestPeer::SetOutputs(bool dtr, bool rts) {
  m_dtr = dtr;
  m_rts = rts;
}

void TestPeer::SetLineSettings(std::uint16_t divisor, std::uint8_t lineControl) {
  m_divisor = divisor;
  m_lineControl = lineControl;
}
