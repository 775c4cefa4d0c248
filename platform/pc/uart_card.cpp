#include "platform/pc/uart_card.h"

#include "platform/pc/machine.h"

UartCard::UartCard(Machine& machine, const UartConfig& config)
    : m_base(config.base),
      m_machine(machine),
      m_irq(config.irq),
      m_irqSource(machine.NewIrqSource()),
      m_uart(config.variant, config.line) {
  m_uart.ConnectIrq(&UartCard::DriveIrq, this);
  machine.FitLine(m_uart.Line());
}

void UartCard::DriveIrq(void* card, bool level) {
  auto& self = *static_cast<UartCard*>(card);
  self.m_machine.SetIrq(self.m_irq, self.m_irqSource, level);
}

void UartCard::Pump(std::uint64_t nowMicros, bool mayRead) {
  (void)nowMicros;
  (void)mayRead;
  m_uart.Line().PumpAtWindow();
}

// The line pumps first: what it brings in as it sends out its pending
// output is news of this pass, and the chip takes it after the wait.
void UartCard::BeforeIdle(IdleWait& wait) {
  SerialLine& line = m_uart.Line();
  line.BeforeIdle(wait);
  if (line.Changes() != m_changesAtIdle) wait.NoSleep();
  m_changesAtIdle = line.Changes();
  // A byte the handler took sits in the program's own ring, where the
  // machine cannot see it: the program takes one a pass, so each is owed
  // one. The handler takes no more than the program's RTS lets in.
  m_passesOwed += m_uart.BytesTaken() - m_takenAtIdle;
  m_takenAtIdle = m_uart.BytesTaken();
  if (m_passesOwed > 0) {
    --m_passesOwed;
    wait.NoSleep();
  } else if (m_uart.InputForHandler()) {
    wait.NoSleep();
  }
}

Uart16550* UartAt(Machine& machine, std::uint16_t base) {
  auto* card = dynamic_cast<UartCard*>(machine.DeviceAt(base));
  return card != nullptr && card->Base() == base ? &card->Chip() : nullptr;
}
