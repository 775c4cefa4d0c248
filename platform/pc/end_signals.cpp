#include "platform/pc/end_signals.h"

#include "platform/host/signals.h"
#include "platform/pc/fossil.h"
#include "platform/pc/machine.h"
#include "platform/runtime.h"

void EndSignalWatch::Pump(std::uint64_t nowMicros, bool mayRead) {
  (void)mayRead;
  if (!m_acted && host::TakeEndSignal()) Act(nowMicros);
  if (m_haltAt != 0 && nowMicros >= m_haltAt) {
    m_haltAt = 0;
    m_haltDue = true;
  }
}

void EndSignalWatch::BeforeIdle(IdleWait& wait) {
  if (!m_acted) wait.Descriptor(host::EndSignalFd());
  if (m_haltAt != 0) wait.Deadline(m_haltAt);
  if (m_haltDue) wait.NoSleep();
}

// A port the kit's driver has open drives OUT2, its interrupt gate; one
// the BBS merely left with DTR up is nobody's yet. A FOSSIL port is open
// from its initialisation on.
void EndSignalWatch::Act(std::uint64_t nowMicros) {
  m_acted = true;
  bool portOpen = m_fossil != nullptr && m_fossil->AnyInitialized();
  for (UartCard* card : m_cards) portOpen |= (card->Chip().ModemControl() & pc16550::kMcrOut2) != 0;
  if (!portOpen) {
    m_haltDue = true;
    return;
  }
  for (UartCard* card : m_cards) card->Chip().Line().DropCarrier();
  if (m_fossil != nullptr) m_fossil->DropCarriers();
  // Already on its way out: the records are being written; only the code
  // tells the BBS the caller was lost.
  if (InExitChain()) {
    SetExitCode(kLostCarrierExit);
    return;
  }
  m_haltAt = nowMicros + kCarrierGraceMicros;
}

void EndSignalWatch::HaltIfAllowed() {
  if (!m_machine.InterruptFlag()) return;
  m_haltDue = false;
  if (InExitChain()) {
    SetExitCode(kLostCarrierExit);
    return;
  }
  Halt(kLostCarrierExit);
}
