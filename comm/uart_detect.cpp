#include "comm/uart_detect.h"

#include "platform/bios_data.h"
#include "platform/intr.h"
#include "platform/ports.h"

std::array<std::uint16_t, kComIndexes> ComBaseTable = kComBaseStart;
std::array<std::uint8_t, kComIndexes> ComIrqTable = kComIrqStart;
std::array<std::uint8_t, kComIndexes> ComVectorTable = kComVectorStart;

namespace {

// BIOS model byte, and the system-configuration call that PS/2-class
// machines answer with a table: model at byte 2, submodel at byte 3.
constexpr std::uint16_t kBiosSegment = 0xF000;
constexpr std::uint16_t kModelByte = 0xFFFE;
constexpr std::uint8_t kSystemServices = 0x15;
constexpr std::uint8_t kGetConfiguration = 0xC0;
constexpr std::uint16_t kConfigModel = 2;
constexpr std::uint16_t kConfigSubmodel = 3;
// Models above this (PC, XT, PCjr) are never PS/2-class; AT is 0xFC.
constexpr std::uint8_t kModelAt = 0xFC;
constexpr std::uint8_t kSubmodelMaxAt = 3;
constexpr std::uint8_t kSubmodelNotPs2 = 0x80;

// First vector of each controller's IRQs: IRQ 0-7 at 08h, IRQ 8-15 at 70h.
constexpr std::uint8_t kFirstVectorMaster = 0x08;
constexpr std::uint8_t kFirstVectorSlave = 0x68;  // IRQ 8 + 68h = 70h
constexpr std::uint8_t kLastMasterVector = 0x0F;

// Register bits that read 0 on every chip of the family.
constexpr std::uint8_t kIerUnused = 0xF0;
constexpr std::uint8_t kIirUnused = 0x30;
constexpr std::uint8_t kMcrUnused = 0xE0;

std::uint8_t In(std::uint16_t base, std::uint16_t reg) {
  return PortIn(static_cast<std::uint16_t>(base + reg));
}
void Out(std::uint16_t base, std::uint16_t reg, std::uint8_t v) {
  PortOut(static_cast<std::uint16_t>(base + reg), v);
}

}  // namespace

void ComTablesReset() {
  ComBaseTable = kComBaseStart;
  ComIrqTable = kComIrqStart;
  ComVectorTable = kComVectorStart;
}

bool UartPresent(std::uint16_t base) {
  const std::uint8_t ier = In(base, uart::kInterruptEnable);
  const std::uint8_t iir = In(base, uart::kInterruptId);
  const std::uint8_t mcr = In(base, uart::kModemControl);
  const bool zeroBits =
      (ier & kIerUnused) == 0 && (iir & kIirUnused) == 0 && (mcr & kMcrUnused) == 0;
  Out(base, uart::kInterruptEnable, 0);
  const bool cleared = In(base, uart::kInterruptEnable) == 0;
  Out(base, uart::kInterruptEnable, ier);
  return zeroBits && cleared;
}

std::uint8_t UartDetect(std::uint16_t base, bool checkPresence) {
  if (checkPresence && !UartPresent(base)) return UartType::None;
  const std::uint8_t scratch = In(base, uart::kScratch);
  Out(base, uart::kScratch, uart::kScratchProbe);
  // An 8250B has nothing to restore.
  if (In(base, uart::kScratch) != uart::kScratchProbe) return UartType::Uart8250B;
  Out(base, uart::kScratch, scratch);
  const std::uint8_t first = In(base, uart::kInterruptId);
  Out(base, uart::kFifoControl, uart::kFifoProbe);
  const std::uint8_t second = In(base, uart::kInterruptId);
  // FIFOs found off are left off: the probe must not change the chip.
  if ((first & uart::kFifoStateMask) != uart::kFifosOn) {
    Out(base, uart::kFifoControl, uart::kFifoEnable);
    Out(base, uart::kFifoControl, 0x00);
  }
  switch (second & uart::kFifoStateMask) {
    case uart::kFifosOn: return UartType::Uart16550A;
    case uart::kFifoBroken: return UartType::Uart16550;
    // 01 is no chip's answer; without a usable FIFO it counts as none.
    default: return UartType::Uart16450;
  }
}

bool UartFifoEnabled(std::uint16_t base) {
  return (In(base, uart::kInterruptId) & uart::kFifoStateMask) == uart::kFifosOn;
}

void UartSetFifo(std::uint16_t base, bool enable, std::uint8_t trigger) {
  std::uint8_t value = 0x00;
  if (enable) {
    // Trigger levels 1, 4, 8, 14 bytes.
    if (trigger < 4)
      value = 0x01;
    else if (trigger < 8)
      value = 0x41;
    else if (trigger < 14)
      value = 0x81;
    else
      value = 0xC1;
  }
  Out(base, uart::kFifoControl, uart::kFifoEnable);
  Out(base, uart::kFifoControl, value);
}

bool IsPs2Class() {
  if (PeekB(kBiosSegment, kModelByte) > kModelAt) return false;
  Registers r;
  r.SetAh(kGetConfiguration);
  Intr(kSystemServices, r);
  if ((r.flags & kCarryFlag) != 0 || (r.es == 0 && r.bx == 0)) return false;
  const std::uint8_t model = PeekB(r.es, static_cast<std::uint16_t>(r.bx + kConfigModel));
  const std::uint8_t submodel = PeekB(r.es, static_cast<std::uint16_t>(r.bx + kConfigSubmodel));
  if ((submodel & kSubmodelNotPs2) != 0) return false;
  if (model < kModelAt) return true;
  return model == kModelAt && submodel > kSubmodelMaxAt;
}

void ChooseCom34Address(std::uint8_t index) {
  if (index != 2 && index != 3) return;
  const ComAddress* pair = nullptr;
  switch (Com34Mode) {
    case Com34Addressing::Alternative: pair = kCom34Alternative; break;
    case Com34Addressing::Standard: pair = kCom34Standard; break;
    case Com34Addressing::Detect: pair = IsPs2Class() ? kCom34Alternative : kCom34Standard; break;
    default: return;  // set by PortSetAddress: used as they are
  }
  const ComAddress& a = pair[index - 2];
  ComBaseTable[index] = a.base;
  ComIrqTable[index] = a.irq;
  ComVectorTable[index] = a.vector;
}

void PortSetAddress(std::uint8_t index, std::uint16_t base, std::uint8_t irq, std::uint8_t vector) {
  PortError = 0;
  // The tables hold eight indexes; nothing outside them is touched.
  if (index >= kComIndexes) return;
  if (base != 0) ComBaseTable[index] = base;
  if (irq != 0) {
    ComIrqTable[index] = irq;
    if (vector == 0)
      ComVectorTable[index] =
          static_cast<std::uint8_t>(irq < 8 ? irq + kFirstVectorMaster : irq + kFirstVectorSlave);
  }
  if (vector != 0) {
    ComVectorTable[index] = vector;
    if (irq == 0)
      ComIrqTable[index] = static_cast<std::uint8_t>(
          vector <= kLastMasterVector ? vector - kFirstVectorMaster : vector - kFirstVectorSlave);
  }
  if (index == 2 || index == 3) Com34Mode = Com34Addressing::AsSet;
}

void UartSaveRegisters(std::uint16_t base, PortStateRecord& state) {
  state.interruptEnable = In(base, uart::kInterruptEnable);
  state.modemControl = In(base, uart::kModemControl);
  const std::uint8_t lcr = In(base, uart::kLineControl);
  state.lineControl = lcr;
  const bool flag = DisableInterrupts();
  Out(base, uart::kLineControl, lcr | uart::kDivisorLatch);
  state.divisorLow = In(base, uart::kDivisorLow);
  state.divisorHigh = In(base, uart::kDivisorHigh);
  Out(base, uart::kLineControl, lcr);
  RestoreInterrupts(flag);
  if (UartDetect(base, false) == UartType::Uart16550A)
    state.interruptId = In(base, uart::kInterruptId);
  for (std::uint8_t i = 0; i < kComIndexes; ++i) {
    if (ComBaseTable[i] == base) {
      state.vector = GetIntVec(ComVectorTable[i]);
      break;
    }
  }
}

void UartRestoreRegisters(std::uint16_t base, const PortStateRecord& state) {
  Out(base, uart::kInterruptEnable, state.interruptEnable);
  Out(base, uart::kModemControl, state.modemControl);
  const bool flag = DisableInterrupts();
  Out(base, uart::kLineControl, state.lineControl | uart::kDivisorLatch);
  Out(base, uart::kDivisorLow, state.divisorLow);
  Out(base, uart::kDivisorHigh, state.divisorHigh);
  Out(base, uart::kLineControl, state.lineControl);
  RestoreInterrupts(flag);
  if (UartDetect(base, false) == UartType::Uart16550A) {
    if ((state.interruptId & uart::kFifoStateMask) == uart::kFifosOn)
      UartSetFifo(base, true, 8);
    else
      UartSetFifo(base, false, 0);
  }
  for (std::uint8_t i = 0; i < kComIndexes; ++i)
    if (ComBaseTable[i] == base) SetIntVec(ComVectorTable[i], state.vector);
}
