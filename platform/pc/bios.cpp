#include "platform/pc/bios.h"

#include "platform/pc/machine.h"

namespace {

constexpr std::uint8_t kSystemServices = 0x15;
constexpr std::uint16_t kBiosSegment = 0xF000;
constexpr std::uint16_t kModelByteOffset = 0xFFFE;
// The system-configuration table, where the AT BIOS keeps it.
constexpr std::uint16_t kSystemConfigOffset = 0xE6F5;
constexpr std::uint16_t kSystemConfigLength = 8;  // bytes after the length word
// Feature byte 1: a second 8259, a real-time clock, the keyboard
// intercept of 15h/4Fh.
constexpr std::uint8_t kFeatures = 0x70;
constexpr std::uint8_t kFunctionNotSupported = 0x86;

}  // namespace

SystemBios::SystemBios(Machine& machine, std::uint8_t modelByte, bool hasSystemConfig,
                       std::uint8_t submodel)
    : m_machine(machine) {
  Machine& m = m_machine;
  m.WriteB(Machine::Linear(kBiosSegment, kModelByteOffset), modelByte);
  if (!hasSystemConfig) return;
  const std::uint32_t t = Machine::Linear(kBiosSegment, kSystemConfigOffset);
  m.WriteW(t, kSystemConfigLength);
  m.WriteB(t + 2, modelByte);
  m.WriteB(t + 3, submodel);
  m.WriteB(t + 4, 0);  // BIOS revision
  m.WriteB(t + 5, kFeatures);
  for (std::uint32_t i = 6; i < 2u + kSystemConfigLength; ++i) m.WriteB(t + i, 0);
  m_systemConfig = (static_cast<std::uint32_t>(kBiosSegment) << 16) | kSystemConfigOffset;
}

void SystemBios::Interrupt(std::uint8_t n, Registers& r) {
  if (n == kSystemServices)
    SystemServices(r);
  else
    Multiplex(r);
}

void SystemBios::SystemServices(Registers& r) {
  switch (r.ax) {
    case 0x1000:  // multitasker: release the time slice
      m_machine.Idle();
      return;
    default: break;
  }
  if (r.Ah() == 0xC0) {
    // System configuration: ES:BX to the table; BIOSes older than the
    // call answer "function not supported".
    if (m_systemConfig == 0) {
      r.SetAh(kFunctionNotSupported);
      r.flags |= kCarryFlag;
      return;
    }
    r.es = static_cast<std::uint16_t>(m_systemConfig >> 16);
    r.bx = static_cast<std::uint16_t>(m_systemConfig);
    r.SetAh(0x00);
    r.flags &= static_cast<std::uint16_t>(~kCarryFlag);
    return;
  }
  r.flags |= kCarryFlag;
}

void SystemBios::Multiplex(Registers& r) {
  if (r.ax == 0x1680) {
    // The slice was already given up by the first call of the pass; this
    // one only keeps the machine's host side moving.
    m_machine.Window();
    r.SetAl(0x00);
  }
}
