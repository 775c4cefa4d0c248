// The AT's two 8259A interrupt controllers: the master at 20h/21h serving
// IRQ 0-7, the slave at A0h/A1h serving IRQ 8-15 with its INT output on
// the master's IR2. Both start as the BIOS leaves them: initialised,
// vector bases 08h and 70h, edge-triggered, fully nested.
#pragma once

#include <cstdint>
#include <optional>

namespace i8259 {

inline constexpr std::uint16_t kMasterCommand = 0x20;
inline constexpr std::uint16_t kMasterData = 0x21;
inline constexpr std::uint16_t kSlaveCommand = 0xA0;
inline constexpr std::uint16_t kSlaveData = 0xA1;

inline constexpr std::uint8_t kMasterBase = 0x08;
inline constexpr std::uint8_t kSlaveBase = 0x70;
inline constexpr std::uint8_t kCascadeInput = 2;  // the slave's INT on the master

// Command port: ICW1 has bit 4 set; otherwise bit 3 tells OCW3 from OCW2.
inline constexpr std::uint8_t kIcw1 = 0x10;
inline constexpr std::uint8_t kIcw1NeedIcw4 = 0x01;
inline constexpr std::uint8_t kIcw1Single = 0x02;
inline constexpr std::uint8_t kIcw1LevelTriggered = 0x08;
inline constexpr std::uint8_t kIcw4AutoEoi = 0x02;
inline constexpr std::uint8_t kOcw3 = 0x08;

// OCW2 commands (bits 7-5), the level in bits 2-0.
inline constexpr std::uint8_t kOcw2CommandMask = 0xE0;
inline constexpr std::uint8_t kRotateAutoEoiClear = 0x00;
inline constexpr std::uint8_t kNonSpecificEoi = 0x20;
inline constexpr std::uint8_t kNoOperation = 0x40;
inline constexpr std::uint8_t kSpecificEoi = 0x60;
inline constexpr std::uint8_t kRotateAutoEoiSet = 0x80;
inline constexpr std::uint8_t kRotateNonSpecificEoi = 0xA0;
inline constexpr std::uint8_t kSetPriority = 0xC0;
inline constexpr std::uint8_t kRotateSpecificEoi = 0xE0;
inline constexpr std::uint8_t kLevelMask = 0x07;

// OCW3 bits.
inline constexpr std::uint8_t kOcw3ReadRegister = 0x02;  // with bit 0: 0 IRR, 1 ISR
inline constexpr std::uint8_t kOcw3ReadIsr = 0x01;
inline constexpr std::uint8_t kOcw3Poll = 0x04;
inline constexpr std::uint8_t kOcw3SetSpecialMask = 0x40;  // with bit 5 the new mode
inline constexpr std::uint8_t kOcw3SpecialMask = 0x20;

inline constexpr std::uint8_t kPollPending = 0x80;

}  // namespace i8259

// One 8259A.
class Pic8259 {
 public:
  Pic8259(std::uint8_t vectorBase, std::uint8_t mask);

  // Command port: IRR or ISR as OCW3 chose, or the poll word after a poll
  // command (which acknowledges like an INTA).
  std::uint8_t ReadCommand();
  // Data port: the interrupt mask.
  std::uint8_t ReadData() const { return m_imr; }
  // Command port: ICW1 starts initialisation; OCW2 (end of interrupt,
  // priority) and OCW3 (register to read, poll, special mask).
  void WriteCommand(std::uint8_t v);
  // Data port: ICW2-4 during initialisation, else the mask (OCW1).
  void WriteData(std::uint8_t v);

  // An IR input's level. Edge-triggered, a rising edge latches the request
  // and a falling one withdraws it before it is acknowledged.
  void SetInput(int ir, bool level);
  // The level an interrupt would be taken for now, or none: the highest
  // unmasked request, unless one of equal or higher priority is in service.
  std::optional<int> Highest() const;
  // The INTA cycle for that level: in service (unless auto-EOI), request
  // cleared. Gives the vector.
  std::uint8_t Acknowledge(int ir);
  bool IntOutput() const { return Highest().has_value(); }

  // A request stands on an unmasked level (in service or not): without
  // one nothing can be taken, the common case at every window.
  bool Requesting() const { return (Requests() & static_cast<std::uint8_t>(~m_imr)) != 0; }
  std::uint8_t VectorBase() const { return m_base; }

 private:
  std::uint8_t Requests() const { return m_levelTriggered ? m_inputs : m_irr; }
  // 0 = highest priority; IR (lowest + 1) mod 8 comes first.
  int Rank(int ir) const { return (ir - m_lowest + 7) & 7; }
  std::optional<int> HighestOf(std::uint8_t bits) const;
  void EndOfInterrupt(std::optional<int> level, bool rotate);

  std::uint8_t m_base;
  std::uint8_t m_imr;
  std::uint8_t m_irr = 0;
  std::uint8_t m_isr = 0;
  std::uint8_t m_inputs = 0;
  int m_lowest = 7;
  int m_initStep = 0;  // next ICW expected on the data port, 0 = none
  bool m_needIcw4 = false;
  bool m_single = false;
  bool m_levelTriggered = false;
  bool m_autoEoi = false;
  bool m_rotateOnAutoEoi = false;
  bool m_specialMask = false;
  bool m_readIsr = false;
  bool m_poll = false;
};

// An interrupt the CPU takes: its vector and the IRQ it came from.
struct TakenInterrupt {
  std::uint8_t vector = 0;
  int irq = 0;
};

// The cascaded pair as wired on the AT board.
class PicPair {
 public:
  PicPair();

  std::uint8_t In(std::uint16_t port);
  void Out(std::uint16_t port, std::uint8_t value);

  // An IRQ line's level. IRQ 2 on the bus is wired to the slave's IR1
  // (IRQ 9): the master's IR2 carries the cascade.
  void SetIrq(int irq, bool level);
  // The INTA sequence when the master asks for the CPU: none if nothing
  // may interrupt now.
  std::optional<TakenInterrupt> Acknowledge();
  // Whether Acknowledge has anything to look at (the slave's requests
  // reach the master through the cascade input).
  bool Requesting() const { return m_master.Requesting(); }

  Pic8259& Master() { return m_master; }

 private:
  // The slave's INT output feeds the master's IR2.
  void Cascade() { m_master.SetInput(i8259::kCascadeInput, m_slave.IntOutput()); }

  Pic8259 m_master;
  Pic8259 m_slave;
};

// Every interrupt edge of a device comes through these two, so they are
// compiled into their callers.
inline void Pic8259::SetInput(int ir, bool level) {
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << ir);
  const bool was = (m_inputs & bit) != 0;
  if (level) {
    m_inputs |= bit;
    if (!was) m_irr |= bit;
  } else {
    m_inputs &= static_cast<std::uint8_t>(~bit);
    m_irr &= static_cast<std::uint8_t>(~bit);
  }
}

inline void PicPair::SetIrq(int irq, bool level) {
  if (irq == i8259::kCascadeInput) irq = 9;
  if (irq < 8) {
    m_master.SetInput(irq, level);
    return;
  }
  m_slave.SetInput(irq - 8, level);
  Cascade();
}
