#include "platform/pc/pic8259.h"

#include <bit>

using namespace i8259;

namespace {
// What the BIOS unmasks: the timer, the keyboard and the cascade; on the
// slave IRQ 9, which its default handler sends on as IRQ 2.
constexpr std::uint8_t kBiosMasterMask = 0xF8;
constexpr std::uint8_t kBiosSlaveMask = 0xFD;
}  // namespace

Pic8259::Pic8259(std::uint8_t vectorBase, std::uint8_t mask) : m_base(vectorBase), m_imr(mask) {}

std::uint8_t Pic8259::ReadCommand() {
  if (m_poll) {
    m_poll = false;
    const std::optional<int> ir = Highest();
    if (!ir) return 0;
    Acknowledge(*ir);
    return static_cast<std::uint8_t>(kPollPending | *ir);
  }
  return m_readIsr ? m_isr : Requests();
}

void Pic8259::WriteCommand(std::uint8_t v) {
  if (v & kIcw1) {
    // ICW1 resets the edge sense, the mask, the in-service bits and the
    // priority; a request must rise again to be seen.
    m_needIcw4 = (v & kIcw1NeedIcw4) != 0;
    m_single = (v & kIcw1Single) != 0;
    m_levelTriggered = (v & kIcw1LevelTriggered) != 0;
    m_imr = 0;
    m_isr = 0;
    m_irr = 0;
    m_lowest = 7;
    m_autoEoi = false;
    m_specialMask = false;
    m_readIsr = false;
    m_poll = false;
    m_initStep = 2;
    return;
  }
  if (v & kOcw3) {
    if (v & kOcw3ReadRegister) m_readIsr = (v & kOcw3ReadIsr) != 0;
    if (v & kOcw3SetSpecialMask) m_specialMask = (v & kOcw3SpecialMask) != 0;
    m_poll = (v & kOcw3Poll) != 0;
    return;
  }
  const int level = v & kLevelMask;
  switch (v & kOcw2CommandMask) {
    case kNonSpecificEoi: EndOfInterrupt(std::nullopt, false); break;
    case kSpecificEoi: EndOfInterrupt(level, false); break;
    case kRotateNonSpecificEoi: EndOfInterrupt(std::nullopt, true); break;
    case kRotateSpecificEoi: EndOfInterrupt(level, true); break;
    case kSetPriority: m_lowest = level; break;
    case kRotateAutoEoiSet: m_rotateOnAutoEoi = true; break;
    case kRotateAutoEoiClear: m_rotateOnAutoEoi = false; break;
    case kNoOperation: break;
  }
}

void Pic8259::WriteData(std::uint8_t v) {
  switch (m_initStep) {
    case 2:  // ICW2: the vector base, low three bits from the level
      m_base = v & 0xF8;
      m_initStep = m_single ? (m_needIcw4 ? 4 : 0) : 3;
      return;
    case 3:  // ICW3: the wiring is the AT board's, whatever a program writes
      m_initStep = m_needIcw4 ? 4 : 0;
      return;
    case 4:  // ICW4
      m_autoEoi = (v & kIcw4AutoEoi) != 0;
      m_initStep = 0;
      return;
    default: m_imr = v; return;
  }
}

std::optional<int> Pic8259::HighestOf(std::uint8_t bits) const {
  if (bits == 0) return std::nullopt;  // the common case at every window
  // Rotated so that the level of rank 0 sits in bit 0: the lowest bit set
  // is then the level of highest priority.
  const int first = (m_lowest + 1) & 7;
  const unsigned rotated = ((bits >> first) | (bits << (8 - first))) & 0xFFu;
  return (std::countr_zero(rotated) + first) & 7;
}

std::optional<int> Pic8259::Highest() const {
  const std::optional<int> request = HighestOf(Requests() & static_cast<std::uint8_t>(~m_imr));
  if (!request) return std::nullopt;
  // In special mask mode a masked level in service no longer holds back
  // the levels below it.
  const std::uint8_t blocking = m_specialMask ? static_cast<std::uint8_t>(m_isr & ~m_imr) : m_isr;
  const std::optional<int> inService = HighestOf(blocking);
  if (inService && Rank(*inService) <= Rank(*request)) return std::nullopt;
  return request;
}

std::uint8_t Pic8259::Acknowledge(int ir) {
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << ir);
  m_irr &= static_cast<std::uint8_t>(~bit);
  if (m_autoEoi) {
    if (m_rotateOnAutoEoi) m_lowest = ir;
  } else {
    m_isr |= bit;
  }
  return static_cast<std::uint8_t>(m_base + ir);
}

void Pic8259::EndOfInterrupt(std::optional<int> level, bool rotate) {
  if (!level) level = HighestOf(m_isr);
  if (!level) return;
  m_isr &= static_cast<std::uint8_t>(~(1u << *level));
  if (rotate) m_lowest = *level;
}

PicPair::PicPair() : m_master(kMasterBase, kBiosMasterMask), m_slave(kSlaveBase, kBiosSlaveMask) {}

// Only the slave's own state moves its INT output, so the cascade input
// is brought up to date after the slave changes and nowhere else.
std::uint8_t PicPair::In(std::uint16_t port) {
  switch (port) {
    case kMasterCommand: return m_master.ReadCommand();
    case kMasterData: return m_master.ReadData();
    case kSlaveCommand: {
      const std::uint8_t v = m_slave.ReadCommand();  // a poll acknowledges
      Cascade();
      return v;
    }
    case kSlaveData: return m_slave.ReadData();
    default: return 0xFF;
  }
}

void PicPair::Out(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case kMasterCommand: m_master.WriteCommand(value); return;
    case kMasterData: m_master.WriteData(value); return;
    case kSlaveCommand: m_slave.WriteCommand(value); break;
    case kSlaveData: m_slave.WriteData(value); break;
    default: return;
  }
  Cascade();
}

std::optional<TakenInterrupt> PicPair::Acknowledge() {
  const std::optional<int> ir = m_master.Highest();
  if (!ir) return std::nullopt;
  TakenInterrupt taken;
  if (*ir == kCascadeInput) {
    m_master.Acknowledge(*ir);
    const std::optional<int> slaveIr = m_slave.Highest();
    // A request withdrawn between INT and INTA answers with IR7.
    const int level = slaveIr.value_or(7);
    taken.vector = slaveIr ? m_slave.Acknowledge(level)
                           : static_cast<std::uint8_t>(m_slave.VectorBase() + level);
    taken.irq = 8 + level;
    Cascade();
  } else {
    taken.vector = m_master.Acknowledge(*ir);
    taken.irq = *ir;
  }
  return taken;
}
