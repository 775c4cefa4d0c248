#include "comm/uart_driver.h"

#include "comm/shared_routines.h"
#include "comm/uart_detect.h"
#include "platform/runtime.h"

namespace {

// The 8259 pair: IRQ 0-7 on the first, 8-15 on the second, which is
// cascaded on IRQ 2 of the first.
constexpr std::uint16_t kMasterCommand = 0x20;
constexpr std::uint16_t kMasterMask = 0x21;
constexpr std::uint16_t kSlaveCommand = 0xA0;
constexpr std::uint16_t kSlaveMask = 0xA1;
constexpr std::uint8_t kEndOfInterrupt = 0x20;
constexpr std::uint8_t kCascadeBit = 0x04;
constexpr std::uint8_t kFirstSlaveIrq = 8;

constexpr std::uint16_t kMinBuffer = 10;
constexpr std::uint16_t kMaxBuffer = 65521;
constexpr std::int32_t kMinSpeed = 10;
constexpr std::int32_t kMaxSpeed = 115200;
// The UART's clock divided by 16: divisor 1 is 115200 bits per second.
constexpr std::int32_t kDivisorClock = 115200;
// The divisor read-back waits this long for the transmitter, then reads anyway.
constexpr std::uint16_t kDrainPolls = 30000;

constexpr std::uint8_t kParityCodes = 5;
constexpr std::uint8_t kLineControlParity[kParityCodes] = {0x00, 0x08, 0x18, 0x28, 0x38};
constexpr std::uint8_t kLineControlDataBits[4] = {0x00, 0x01, 0x02, 0x03};  // 5 .. 8
constexpr std::uint8_t kLineControlTwoStopBits = 0x04;
constexpr std::uint8_t kLineControlDataMask = 0x03;
constexpr std::uint8_t kLineControlParityShift = 3;
// Parity code of line-control bits 5-3: without bit 3 parity is off.
constexpr std::uint8_t kParityOfBits[8] = {0, 1, 0, 2, 0, 3, 0, 4};

// Line errors in the order they are reported: only the first is.
struct LineErrorEntry {
  std::uint8_t bit;
  std::uint16_t code;
};
constexpr LineErrorEntry kLineErrors[] = {
    {uart::kOverrunError, PortErrorCode::Overrun},
    {uart::kParityError, PortErrorCode::ParityError},
    {uart::kFramingError, PortErrorCode::FramingError},
};
constexpr std::uint8_t kLineErrorBits =
    uart::kOverrunError | uart::kParityError | uart::kFramingError;
// Change flags of CTS, DSR and carrier, kept until the status is read.
constexpr std::uint8_t kKeptChangeFlags = 0x0B;

// Hardware flow options.
constexpr std::uint16_t kFlowPaceDtr = 0x01;
constexpr std::uint16_t kFlowPaceRts = 0x02;
constexpr std::uint16_t kFlowGateDsr = 0x04;
constexpr std::uint16_t kFlowGateCts = 0x08;
constexpr std::uint16_t kFlowDtrActiveLow = 0x10;
constexpr std::uint16_t kFlowRtsActiveLow = 0x20;
constexpr std::uint16_t kFlowDsrActiveLow = 0x40;
constexpr std::uint16_t kFlowCtsActiveLow = 0x80;

// Software flow bits.
constexpr std::uint8_t kSoftPace = 0x01;
constexpr std::uint8_t kSoftObey = 0x02;
constexpr std::uint8_t kDefaultXon = 17;
constexpr std::uint8_t kDefaultXoff = 19;

constexpr std::uint8_t kNotBlocked = 0;
constexpr std::uint8_t kBlockedByGate = 1;
constexpr std::uint8_t kBlockedByXoff = 2;

// Flow states by [receive paused][transmit held].
constexpr std::uint8_t kHardwareFlowStates[2][2] = {{1, 2}, {3, 4}};
// Flow states by [XOFF sent][XOFF received].
constexpr std::uint8_t kSoftwareFlowStates[2][2] = {{1, 2}, {3, 4}};

bool InterruptSlotUsed[kUartInterruptSlots] = {};
// Far addresses of the eight entries, bound at start-up.
std::uint32_t EntryAddress[kUartInterruptSlots] = {};
ExitProcedure SavedExitProc = nullptr;

std::uint8_t In(const PortRecord& p, std::uint16_t reg) {
  return PortIn(static_cast<std::uint16_t>(p.BaseAddress + reg));
}
void Out(const PortRecord& p, std::uint16_t reg, std::uint8_t v) {
  PortOut(static_cast<std::uint16_t>(p.BaseAddress + reg), v);
}

void Advance(std::uint8_t*& pos, std::uint8_t* start, std::uint8_t* end) {
  if (++pos == end) pos = start;
}

// Reads that clear whatever the chip still has pending.
void ClearPending(const PortRecord& p) {
  In(p, uart::kLineStatus);
  In(p, uart::kModemStatus);
  In(p, uart::kData);
  In(p, uart::kInterruptId);
}

struct IrqMask {
  std::uint16_t port;
  std::uint8_t bit;
};
IrqMask MaskOf(std::uint8_t irq) {
  if (irq < kFirstSlaveIrq) return {kMasterMask, static_cast<std::uint8_t>(1u << irq)};
  return {kSlaveMask, static_cast<std::uint8_t>(1u << (irq - kFirstSlaveIrq))};
}

// Buffers and record, each only if it was obtained; the handle ends nil.
void ReleaseRecord(PortRef& handle) {
  PortRecord* p = handle;
  void* in = p->InStart;
  void* out = p->OutStart;
  MemRelease(in, p->InSize);
  MemRelease(out, p->OutSize);
  FreePortRecord(handle);
}

// ---- the slots ----

void UartGetLine(PortRef h, std::int32_t& speed, std::uint8_t& parity, std::uint8_t& dataBits,
                 std::uint8_t& stopBits, bool fromHardware);
void UartGetModemControl(PortRef h, bool& dtr, bool& rts);
void UartActivate(PortRef h, bool installHandler);
void UartDeactivate(PortRef h, bool restoreVector);
void UartClose(PortRef& handle);
void UartStartTransmit(PortRef h);

void UartOpen(PortRef& handle, std::uint8_t index, std::uint16_t inSize, std::uint16_t outSize) {
  PortError = 0;
  handle = nullptr;
  if (!InRange(inSize, kMinBuffer, kMaxBuffer) || !InRange(outSize, kMinBuffer, kMaxBuffer)) {
    PortError = PortErrorCode::BufferSize;
    return;
  }
  PortRef p = NewPortRecord();
  if (p == nullptr) {
    PortError = PortErrorCode::NoMemory;
    return;
  }
  p->OutStart = nullptr;
  void* in = nullptr;
  void* out = nullptr;
  if (!MemAllocate(in, inSize)) {
    PortError = PortErrorCode::NoMemory;
    ReleaseRecord(p);
    return;
  }
  p->InStart = static_cast<std::uint8_t*>(in);
  p->InSize = inSize;
  if (!MemAllocate(out, outSize)) {
    PortError = PortErrorCode::NoMemory;
    ReleaseRecord(p);
    return;
  }
  p->OutStart = static_cast<std::uint8_t*>(out);
  p->OutSize = outSize;

  // The tables hold eight indexes; beyond them no chip can answer.
  if (index >= kComIndexes) {
    PortError = PortErrorCode::NoUart;
    ReleaseRecord(p);
    return;
  }
  ChooseCom34Address(index);
  p->BaseAddress = ComBaseTable[index];
  p->Vector = ComVectorTable[index];
  p->PortIndex = index;
  if (!UartPresent(p->BaseAddress)) {
    PortError = PortErrorCode::NoUart;
    ReleaseRecord(p);
    return;
  }
  UartSaveRegisters(p->BaseAddress, p->SavedState);

  // Interrupt entry k reads registry slot k, so a UART port needs both
  // numbers free together.
  std::uint8_t slot = 0;
  for (std::uint8_t k = PortRegistryRecord::kFirstUartSlot; k <= PortRegistryRecord::kLastUartSlot;
       ++k) {
    if (PortRegistry[k] == nullptr && !InterruptSlotUsed[k - 1]) {
      slot = k;
      break;
    }
  }
  if (slot == 0) {
    PortError = PortErrorCode::NoSlot;
    ReleaseRecord(p);
    return;
  }
  InterruptSlotUsed[slot - 1] = true;
  p->RegistrySlot = slot;
  p->IsrSlot = slot;
  PortRegistry[slot] = p;

  p->SoftFlow = 0;
  p->RemoteXoff = false;
  p->SentXoff = false;
  p->XonChar = kDefaultXon;
  p->XoffChar = kDefaultXoff;
  p->TransmitGateLevels = 0;
  p->TransmitGateMask = 0;
  p->ReceiveGateLevels = 0;
  p->ReceiveGateMask = 0;
  p->ReceiveBlocked = false;
  p->TransmitBlocked = kNotBlocked;
  p->CanPeek = true;
  p->Options = PortOptions::UartDefault;
  p->InCount = 0;
  p->OutCount = 0;
  p->Overflows = 0;
  p->InHead = p->InTail = p->InStart;
  p->InEnd = p->InStart + inSize;
  p->OutHead = p->OutTail = p->OutStart;
  p->OutEnd = p->OutStart + outSize;
  p->TransmitIdle = true;
  p->BufferedTransmit = true;
  p->TransmitInterruptOn = false;
  p->CloseProc = UartClose;
  p->ErrorHandler = PortIgnoreError;
  p->ErrorData = nullptr;
  p->AbortCheck = PortNeverAbort;

  // An 8250B raises no new interrupt edge when its enable register is
  // rewritten, so its interrupts end without the kick.
  p->SkipInterruptKick = UartDetect(p->BaseAddress, false) == UartType::Uart8250B;
  std::int32_t speed;
  std::uint8_t parity, dataBits, stopBits;
  UartGetLine(p, speed, parity, dataBits, stopBits, true);
  p->LineControl = 0;
  bool dtr, rts;
  UartGetModemControl(p, dtr, rts);
  p->Irq = ComIrqTable[index];
  UartDeactivate(p, false);
  UartActivate(p, true);
  handle = p;
}

void UartSetLine(PortRef h, std::int32_t speed, std::uint8_t parity, std::uint8_t dataBits,
                 std::uint8_t stopBits) {
  PortError = 0;
  PortRecord& p = *h;
  if (speed != 0) {
    if (speed < kMinSpeed || speed > kMaxSpeed) {
      PortReportError(h, PortErrorCode::BadSpeed);
      return;
    }
    const std::uint16_t divisor = UartDivisor(speed);
    const bool flag = DisableInterrupts();
    Out(p, uart::kLineControl, uart::kDivisorLatch);
    Out(p, uart::kDivisorLow, static_cast<std::uint8_t>(divisor & 0xFF));
    Out(p, uart::kDivisorHigh, static_cast<std::uint8_t>(divisor >> 8));
    Out(p, uart::kLineControl, p.LineControl);
    RestoreInterrupts(flag);
    p.Speed = speed;
  }
  p.LineControl = UartLineControl(parity, dataBits, stopBits);
  Out(p, uart::kLineControl, p.LineControl);
  p.Parity = parity;
  p.DataBits = dataBits;
  p.StopBits = stopBits;
  if (speed != 0) {
    p.LineStatus = In(p, uart::kLineStatus);
    p.ModemStatus = In(p, uart::kModemStatus);
    In(p, uart::kData);
    In(p, uart::kInterruptId);
  }
}

void UartGetLine(PortRef h, std::int32_t& speed, std::uint8_t& parity, std::uint8_t& dataBits,
                 std::uint8_t& stopBits, bool fromHardware) {
  PortRecord& p = *h;
  if (fromHardware) {
    // The divisor latch hides the data register: wait for the last byte
    // to leave first.
    const bool flag = DisableInterrupts();
    for (std::uint16_t polls = 0; polls < kDrainPolls; ++polls)
      if ((In(p, uart::kLineStatus) & uart::kTransmitterEmpty) != 0) break;
    const std::uint8_t lcr = In(p, uart::kLineControl);
    Out(p, uart::kLineControl, lcr | uart::kDivisorLatch);
    const std::uint8_t low = In(p, uart::kDivisorLow);
    const std::uint8_t high = In(p, uart::kDivisorHigh);
    Out(p, uart::kLineControl, lcr);
    RestoreInterrupts(flag);
    const std::uint16_t divisor = static_cast<std::uint16_t>(low | (high << 8));
    p.Speed = divisor == 0 ? kDivisorClock : kDivisorClock / divisor;
    p.DataBits = static_cast<std::uint8_t>((lcr & kLineControlDataMask) + 5);
    p.StopBits = (lcr & kLineControlTwoStopBits) != 0 ? 2 : 1;
    p.Parity = kParityOfBits[(lcr >> kLineControlParityShift) & 0x07];
  }
  speed = p.Speed;
  parity = p.Parity;
  dataBits = p.DataBits;
  stopBits = p.StopBits;
}

void UartSetModemControl(PortRef h, bool dtr, bool rts) {
  PortRecord& p = *h;
  p.ModemControl =
      static_cast<std::uint8_t>(uart::kOut2 | (dtr ? uart::kDtr : 0) | (rts ? uart::kRts : 0));
  Out(p, uart::kModemControl, p.ModemControl);
}

void UartGetModemControl(PortRef h, bool& dtr, bool& rts) {
  PortRecord& p = *h;
  p.ModemControl = In(p, uart::kModemControl);
  dtr = (p.ModemControl & uart::kDtr) != 0;
  rts = (p.ModemControl & uart::kRts) != 0;
}

void UartGetChar(PortRef h, std::uint8_t& c) {
  PortError = 0;
  PortRecord& p = *h;
  if (p.InCount == 0) {
    c = 255;
    PortReportError(h, PortErrorCode::NoData + PortErrorCode::Reported);
    PortError = PortErrorCode::NoData;
    return;
  }
  // Only this side moves InTail; InCount falls in one step.
  c = *p.InTail;
  Advance(p.InTail, p.InStart, p.InEnd);
  --p.InCount;
  std::uint16_t code = 0;
  if ((p.LineStatus & kLineErrorBits) != 0) {
    for (const LineErrorEntry& e : kLineErrors) {
      if ((p.LineStatus & e.bit) != 0) {
        code = e.code;
        p.LineStatus &= static_cast<std::uint8_t>(~kLineErrorBits);
        break;
      }
    }
  }
  if (code == 0 && p.Overflows > 0) {
    code = PortErrorCode::BufferFull;
    p.Overflows = 0;
  }
  if (code != 0) PortReportError(h, static_cast<std::uint16_t>(code + PortErrorCode::Reported));
  if (p.ReceiveGateMask != 0 && p.ReceiveBlocked && p.InCount < p.HardLowWater) {
    // The line rises and the pause ends as one step: a handler run right
    // after the write, still seeing the pause, would never pause again.
    const bool flag = DisableInterrupts();
    p.ModemControl ^= p.ReceiveGateMask;
    Out(p, uart::kModemControl, p.ModemControl);
    p.ReceiveBlocked = false;
    RestoreInterrupts(flag);
  }
  if (p.SoftFlow != 0 && p.SentXoff && p.InCount < p.SoftLowWater) {
    // The handler also writes the holding register (the next ring byte):
    // without interrupts off it could fill the register between the
    // empty test and this write, and one byte would be overwritten.
    const bool flag = DisableInterrupts();
    p.SentXoff = false;
    UartSendNow(p, p.XonChar);
    RestoreInterrupts(flag);
  }
}

void UartPeekChar(PortRef h, std::uint8_t& c, std::uint16_t n) {
  PortError = 0;
  PortRecord& p = *h;
  // Position 0 names no byte (the one before the oldest is stale).
  if (n == 0) {
    c = 255;
    PortReportError(h, PortErrorCode::BadArgument);
    return;
  }
  if (p.InCount < n) {
    c = 255;
    PortReportError(h, PortErrorCode::NoData + PortErrorCode::Reported);
    PortError = PortErrorCode::NoData;
    return;
  }
  std::size_t at = static_cast<std::size_t>(p.InTail - p.InStart) + (n - 1u);
  if (at >= p.InSize) at -= p.InSize;
  c = p.InStart[at];
}

void UartPutChar(PortRef h, std::uint8_t c) {
  PortError = 0;
  PortRecord& p = *h;
  if (p.OutCount < p.OutSize) {
    const bool flag = DisableInterrupts();
    *p.OutHead = c;
    ++p.OutCount;
    Advance(p.OutHead, p.OutStart, p.OutEnd);
    UartStartTransmit(h);
    RestoreInterrupts(flag);
  } else {
    PortReportError(h, PortErrorCode::BufferFull + PortErrorCode::Reported);
  }
}

void UartStartTransmit(PortRef h) {
  if (h->TransmitIdle) UartTransmitNext(*h);
}

bool UartCharReady(PortRef h) { return h->InCount > 0; }
bool UartTransmitReady(PortRef h) { return h->OutCount < h->OutSize; }

void WaitHoldingEmpty(const PortRecord& p) {
  while ((In(p, uart::kLineStatus) & uart::kHoldingEmpty) == 0) {
  }
}

void UartSendBreak(PortRef h) {
  PortError = 0;
  PortRecord& p = *h;
  const std::uint8_t lcr = In(p, uart::kLineControl);
  const bool flag = DisableInterrupts();
  // The break lasts while the 0 byte shifts out.
  WaitHoldingEmpty(p);
  Out(p, uart::kData, 0);
  WaitHoldingEmpty(p);
  Out(p, uart::kLineControl, lcr | uart::kBreak);
  while ((In(p, uart::kLineStatus) & uart::kTransmitterEmpty) == 0) {
  }
  Out(p, uart::kLineControl, lcr);
  RestoreInterrupts(flag);
}

void UartActivate(PortRef h, bool installHandler) {
  PortRecord& p = *h;
  const bool flag = DisableInterrupts();
  p.InterruptEnable = kUartInterruptsIdle;
  Out(p, uart::kInterruptEnable, 0);
  Out(p, uart::kInterruptEnable, kUartInterruptsIdle);
  p.LineStatus = In(p, uart::kLineStatus);
  p.ModemStatus = In(p, uart::kModemStatus);
  In(p, uart::kData);
  In(p, uart::kInterruptId);
  p.Irq = ComIrqTable[p.PortIndex];
  const IrqMask mask = MaskOf(p.Irq);
  if (p.Irq < kFirstSlaveIrq)
    p.Options &= static_cast<std::uint16_t>(~PortOptions::SecondController);
  else
    p.Options |= PortOptions::SecondController;
  // Masked while the vector changes, so no interrupt finds it half set.
  PortOut(mask.port, PortIn(mask.port) | mask.bit);
  if (installHandler) SetIntVec(p.Vector, EntryAddress[p.IsrSlot - 1]);
  PortOut(mask.port, PortIn(mask.port) & static_cast<std::uint8_t>(~mask.bit));
  if (p.Irq >= kFirstSlaveIrq)
    PortOut(kMasterMask, PortIn(kMasterMask) & static_cast<std::uint8_t>(~kCascadeBit));
  p.ModemControl = In(p, uart::kModemControl) | uart::kOut2;
  Out(p, uart::kModemControl, p.ModemControl);
  p.TransmitIdle = true;
  p.TransmitInterruptOn = false;
  RestoreInterrupts(flag);
}

void UartDeactivate(PortRef h, bool restoreVector) {
  PortRecord& p = *h;
  const bool flag = DisableInterrupts();
  p.ModemControl &= static_cast<std::uint8_t>(~uart::kOut2);
  Out(p, uart::kModemControl, p.ModemControl);
  Out(p, uart::kInterruptEnable, 0);
  ClearPending(p);
  // The cascade stays open: other devices may use the second controller.
  const IrqMask mask = MaskOf(p.Irq);
  PortOut(mask.port, PortIn(mask.port) | mask.bit);
  if (restoreVector) SetIntVec(p.Vector, p.SavedState.vector);
  RestoreInterrupts(flag);
}

void UartSaveState(PortRef h, PortStateRecord& state) { UartSaveRegisters(h->BaseAddress, state); }

void UartRestoreState(PortRef h, const PortStateRecord& state) {
  PortRecord& p = *h;
  UartRestoreRegisters(p.BaseAddress, state);
  p.LineStatus = In(p, uart::kLineStatus);
  p.ModemStatus = In(p, uart::kModemStatus);
  In(p, uart::kData);
  In(p, uart::kInterruptId);
}

std::uint8_t UartLineStatus(PortRef h) {
  h->LineStatus = In(*h, uart::kLineStatus);
  return h->LineStatus;
}

std::uint8_t UartModemStatus(PortRef h) { return h->ModemStatus; }

void UartSetHardwareFlow(PortRef h, bool enable, std::uint16_t high, std::uint16_t low,
                         std::uint16_t options) {
  PortError = 0;
  PortRecord& p = *h;
  if (!enable) {
    p.ReceiveGateMask = 0;
    p.TransmitGateMask = 0;
    return;
  }
  if (options == 0) {
    PortReportError(h, PortErrorCode::BadArgument);
    return;
  }
  if ((options & (kFlowPaceDtr | kFlowPaceRts)) != 0 &&
      (!InRange(high, kMinBuffer, p.InSize) || !InRange(low, kMinBuffer, high))) {
    PortReportError(h, PortErrorCode::WaterMarks);
    return;
  }
  // Each flow option: the line it uses, its active-low bit, and whether it
  // gates sending (a modem-status input) or paces receiving (an output).
  struct FlowLine {
    std::uint16_t option, activeLow;
    std::uint8_t bit;
    bool gatesSending;
  };
  static constexpr FlowLine kFlowLines[] = {
      {kFlowGateDsr, kFlowDsrActiveLow, uart::kDsr, true},
      {kFlowGateCts, kFlowCtsActiveLow, uart::kCts, true},
      {kFlowPaceDtr, kFlowDtrActiveLow, uart::kDtr, false},
      {kFlowPaceRts, kFlowRtsActiveLow, uart::kRts, false},
  };
  std::uint8_t sendMask = 0, sendLevels = 0, receiveMask = 0, receiveLevels = 0;
  for (const FlowLine& f : kFlowLines) {
    if ((options & f.option) == 0) continue;
    std::uint8_t& mask = f.gatesSending ? sendMask : receiveMask;
    std::uint8_t& levels = f.gatesSending ? sendLevels : receiveLevels;
    mask |= f.bit;
    if ((options & f.activeLow) == 0) levels |= f.bit;
  }
  p.TransmitGateMask = sendMask;
  p.TransmitGateLevels = sendLevels;
  p.ReceiveGateMask = receiveMask;
  p.ReceiveGateLevels = receiveLevels;
  p.HardHighWater = high;
  p.HardLowWater = low;
}

std::uint8_t UartHardwareFlowState(PortRef h) {
  const PortRecord& p = *h;
  if (p.ReceiveGateMask == 0 && p.TransmitGateMask == 0) return 0;
  return kHardwareFlowStates[p.ReceiveBlocked ? 1 : 0][p.TransmitBlocked == kBlockedByGate ? 1 : 0];
}

void UartSetSoftwareFlow(PortRef h, bool enable, std::uint16_t high, std::uint16_t low,
                         std::uint16_t options) {
  PortError = 0;
  PortRecord& p = *h;
  if (!enable) {
    p.SoftFlow = 0;
    return;
  }
  if ((options & kSoftPace) != 0 &&
      (!InRange(high, kMinBuffer, p.InSize) || !InRange(low, kMinBuffer, high))) {
    PortReportError(h, PortErrorCode::WaterMarks);
    return;
  }
  p.SoftFlow = static_cast<std::uint8_t>(options & 0xFF);
  p.SoftHighWater = high;
  p.SoftLowWater = low;
  p.RemoteXoff = false;
  p.SentXoff = false;
}

std::uint8_t UartSoftwareFlowState(PortRef h) {
  const PortRecord& p = *h;
  if (p.SoftFlow == 0) return 0;
  return kSoftwareFlowStates[p.SentXoff ? 1 : 0][p.RemoteXoff ? 1 : 0];
}

void UartSetFlowChars(PortRef h, std::uint8_t xon, std::uint8_t xoff, bool resume) {
  PortRecord& p = *h;
  if (resume && p.RemoteXoff) {
    // As in PortPutChar: a transmit-empty interrupt between the enable
    // write and the byte would turn the interrupt off again and leave the
    // transmitter marked busy for good.
    const bool flag = DisableInterrupts();
    p.RemoteXoff = false;
    if (p.OutCount > 0) UartStartTransmit(h);
    RestoreInterrupts(flag);
  }
  // XON equal to XOFF could never resume.
  if (xon != xoff) {
    p.XonChar = xon;
    p.XoffChar = xoff;
  }
}

void UartBufferCounts(PortRef h, std::uint16_t& inFree, std::uint16_t& outFree,
                      std::uint16_t& inUsed, std::uint16_t& outUsed) {
  const PortRecord& p = *h;
  inFree = static_cast<std::uint16_t>(p.InSize - p.InCount);
  outFree = static_cast<std::uint16_t>(p.OutSize - p.OutCount);
  inUsed = p.InCount;
  outUsed = p.OutCount;
}

void UartFlushBuffers(PortRef h, bool discardReceived, bool discardUnsent) {
  PortRecord& p = *h;
  if (discardReceived) {
    const bool flag = DisableInterrupts();
    p.InTail = p.InHead;
    p.InCount = 0;
    RestoreInterrupts(flag);
  }
  // Unsent output goes before the caller is resumed: an XON queued first
  // would be discarded with it and the caller would stay paused for good.
  if (discardUnsent) {
    const bool flag = DisableInterrupts();
    p.OutTail = p.OutHead;
    p.OutCount = 0;
    RestoreInterrupts(flag);
  }
  if (discardReceived) {
    if (p.ReceiveBlocked) {
      p.ReceiveBlocked = false;
      if ((p.ReceiveGateMask & uart::kDtr) != 0)
        UartSetModemControl(h, (p.ReceiveGateLevels & uart::kDtr) != 0,
                            (p.ModemControl & uart::kRts) != 0);
      if ((p.ReceiveGateMask & uart::kRts) != 0)
        UartSetModemControl(h, (p.ModemControl & uart::kDtr) != 0,
                            (p.ReceiveGateLevels & uart::kRts) != 0);
    }
    if (p.SoftFlow != 0 && p.SentXoff) {
      p.SentXoff = false;
      UartPutChar(h, p.XonChar);
    }
  }
}

void UartOpenFull(PortRef& handle, std::uint8_t index, std::int32_t speed, std::uint8_t parity,
                  std::uint8_t dataBits, std::uint8_t stopBits, std::uint16_t inSize,
                  std::uint16_t outSize, std::uint16_t options) {
  UartOpen(handle, index, inSize, outSize);
  if (PortError != 0) return;
  UartSetLine(handle, speed, parity, dataBits, stopBits);
  if (PortError != 0) {
    PortRecord& p = *handle;
    UartDeactivate(handle, true);
    PortRegistry[p.RegistrySlot] = nullptr;
    InterruptSlotUsed[p.IsrSlot - 1] = false;
    ReleaseRecord(handle);
    return;
  }
  PortRecord& p = *handle;
  p.Options = static_cast<std::uint16_t>((options & ~PortOptions::SecondController) |
                                         (p.Options & PortOptions::SecondController));
  const bool raise = (options & PortOptions::RaiseOnOpen) != 0;
  UartSetModemControl(handle, raise, raise);
}

void UartClose(PortRef& handle) {
  PortError = 0;
  if (handle == nullptr) return;
  PortRecord& p = *handle;
  UartDeactivate(handle, false);
  if ((p.Options & PortOptions::RestoreOnClose) != 0) {
    UartRestoreRegisters(p.BaseAddress, p.SavedState);
  } else {
    SetIntVec(p.Vector, p.SavedState.vector);
    p.ModemControl &= static_cast<std::uint8_t>(~uart::kOut2);
    Out(p, uart::kModemControl, p.ModemControl);
  }
  if ((p.Options & PortOptions::DropOnClose) != 0) Out(p, uart::kModemControl, 0);
  ClearPending(p);
  // The handle may be the registry slot itself (the exit procedure's close).
  const std::uint8_t slot = p.RegistrySlot;
  InterruptSlotUsed[p.IsrSlot - 1] = false;
  ReleaseRecord(handle);
  PortRegistry[slot] = nullptr;
}

// ---- the handler ----

// Received bytes, while the FIFO has more (steps 3 to 5 of the handler).
void ReceiveBytes(PortRecord& p, std::uint8_t id) {
  const bool fifos = (id & uart::kFifoStateMask) == uart::kFifosOn;
  for (;;) {
    const std::uint8_t b = In(p, uart::kData);
    p.LastReceived = b;
    bool consumed = false;
    if ((p.SoftFlow & kSoftObey) != 0) {
      if (b == p.XoffChar) {
        p.RemoteXoff = true;
        consumed = true;
      } else if (b == p.XonChar) {
        p.RemoteXoff = false;
        if (p.OutCount != 0) UartTransmitNext(p);
        consumed = true;
      }
    }
    if (!consumed) {
      // The water marks are compared with the count before this byte.
      if ((p.SoftFlow & kSoftPace) != 0 && p.InCount >= p.SoftHighWater && !p.SentXoff) {
        p.SentXoff = true;
        UartSendNow(p, p.XoffChar);
      }
      if (p.ReceiveGateMask != 0 && p.InCount >= p.HardHighWater && !p.ReceiveBlocked) {
        p.ModemControl ^= p.ReceiveGateMask;
        p.ReceiveBlocked = true;
        Out(p, uart::kModemControl, p.ModemControl);
      }
      if (p.InCount < p.InSize) {
        *p.InHead = b;
        ++p.InCount;
        Advance(p.InHead, p.InStart, p.InEnd);
      } else {
        // The rest of the FIFO raises its own interrupt.
        ++p.Overflows;
        return;
      }
    }
    if (!fifos) return;
    const std::uint8_t lsr = In(p, uart::kLineStatus);
    p.LineStatus |= lsr;
    if ((lsr & uart::kDataReady) == 0) return;
  }
}

template <std::uint8_t Slot>
void UartEntry() {
  UartInterrupt(Slot);
}

void UartExitProc() { SetExitProc(SavedExitProc); }

}  // namespace

const InterruptHandler kUartInterruptEntries[kUartInterruptSlots] = {
    UartEntry<1>, UartEntry<2>, UartEntry<3>, UartEntry<4>,
    UartEntry<5>, UartEntry<6>, UartEntry<7>, UartEntry<8>,
};

std::uint8_t UartLineControl(std::uint8_t parity, std::uint8_t dataBits, std::uint8_t stopBits) {
  // Values outside the tables: no parity, eight data bits, one stop bit.
  const std::uint8_t parityBits = parity < kParityCodes ? kLineControlParity[parity] : 0x00;
  const std::uint8_t dataBitsValue =
      dataBits >= 5 && dataBits <= 8 ? kLineControlDataBits[dataBits - 5] : kLineControlDataBits[3];
  const std::uint8_t stopBitsValue = stopBits == 2 ? kLineControlTwoStopBits : 0x00;
  return static_cast<std::uint8_t>(parityBits | dataBitsValue | stopBitsValue);
}

std::uint16_t UartDivisor(std::int32_t speed) {
  if (speed <= 0) return 0;
  return static_cast<std::uint16_t>(kDivisorClock / speed);
}

void UartTransmitNext(PortRecord& p) {
  if (((p.ModemStatus ^ p.TransmitGateLevels) & p.TransmitGateMask) != 0) {
    p.TransmitBlocked = kBlockedByGate;
    return;
  }
  if ((p.SoftFlow & kSoftObey) != 0) {
    p.TransmitBlocked = kBlockedByXoff;
    if (p.RemoteXoff) return;
  }
  Out(p, uart::kInterruptEnable, kUartInterruptsSending);
  p.TransmitInterruptOn = true;
  UartSendNow(p, *p.OutTail);
  p.TransmitBlocked = kNotBlocked;
  --p.OutCount;
  Advance(p.OutTail, p.OutStart, p.OutEnd);
}

void UartSendNow(PortRecord& p, std::uint8_t byte) {
  if (p.TransmitInterruptOn) p.TransmitIdle = false;
  WaitHoldingEmpty(p);
  Out(p, uart::kData, byte);
}

void UartInterrupt(std::uint8_t slot) {
  PortRef h = PortRegistry[slot];
  if (h == nullptr) {
    // No port behind this entry: end the interrupt and leave.
    PortOut(kMasterCommand, kEndOfInterrupt);
    return;
  }
  PortRecord& p = *h;
  std::uint8_t id = In(p, uart::kInterruptId);
  // Every pending cause is served in one entry.
  while ((id & uart::kNoInterrupt) == 0) {
    switch (id & uart::kCauseMask) {
      case uart::kCauseModemStatus:
        p.ModemStatus = static_cast<std::uint8_t>(In(p, uart::kModemStatus) |
                                                  (p.ModemStatus & kKeptChangeFlags));
        if (p.OutCount != 0) UartTransmitNext(p);
        break;
      case uart::kCauseTransmitEmpty:
        p.TransmitIdle = true;
        p.LineStatus |= In(p, uart::kLineStatus);
        if (p.OutCount != 0 && p.TransmitBlocked == kNotBlocked) {
          UartTransmitNext(p);
        } else {
          Out(p, uart::kInterruptEnable, kUartInterruptsIdle);
          p.TransmitInterruptOn = false;
        }
        break;
      case uart::kCauseReceived: ReceiveBytes(p, id); break;
      case uart::kCauseLineStatus: p.LineStatus |= In(p, uart::kLineStatus); break;
    }
    id = In(p, uart::kInterruptId);
  }
  if ((p.Options & PortOptions::SecondController) != 0) PortOut(kSlaveCommand, kEndOfInterrupt);
  PortOut(kMasterCommand, kEndOfInterrupt);
  if (!p.SkipInterruptKick) {
    // A cause still pending gets a new edge on the interrupt line.
    const std::uint8_t ier = In(p, uart::kInterruptEnable);
    Out(p, uart::kInterruptEnable, 0);
    Out(p, uart::kInterruptEnable, ier);
  }
}

bool UartInterruptSlotInUse(std::uint8_t slot) { return InterruptSlotUsed[slot - 1]; }

void DriverInstallUart() {
  PortTable.PortOpenFull = UartOpenFull;
  PortTable.PortOpen = UartOpen;
  PortTable.PortClose = UartClose;
  PortTable.PortSetLine = UartSetLine;
  PortTable.PortGetLine = UartGetLine;
  PortTable.PortSetModemControl = UartSetModemControl;
  PortTable.PortGetModemControl = UartGetModemControl;
  PortTable.PortGetChar = UartGetChar;
  PortTable.PortPeekChar = UartPeekChar;
  PortTable.PortPutChar = UartPutChar;
  PortTable.PortStartTransmit = UartStartTransmit;
  PortTable.PortCharReady = UartCharReady;
  PortTable.PortTransmitReady = UartTransmitReady;
  PortTable.PortSendBreak = UartSendBreak;
  PortTable.PortActivate = UartActivate;
  PortTable.PortDeactivate = UartDeactivate;
  PortTable.PortSaveState = UartSaveState;
  PortTable.PortRestoreState = UartRestoreState;
  PortTable.PortReportError = PortReportError;
  PortTable.PortLineStatus = UartLineStatus;
  PortTable.PortModemStatus = UartModemStatus;
  PortTable.PortSetHardwareFlow = UartSetHardwareFlow;
  PortTable.PortHardwareFlowState = UartHardwareFlowState;
  PortTable.PortSetSoftwareFlow = UartSetSoftwareFlow;
  PortTable.PortSoftwareFlowState = UartSoftwareFlowState;
  PortTable.PortSetFlowChars = UartSetFlowChars;
  PortTable.PortBufferCounts = UartBufferCounts;
  PortTable.PortFlushBuffers = UartFlushBuffers;
  PortTable.PortSetAddress = PortSetAddress;
}

void UartDriverStartup() {
  DriverInstallUart();
  SavedExitProc = GetExitProc();
  SetExitProc(UartExitProc);
  for (std::uint8_t k = 0; k < kUartInterruptSlots; ++k) {
    EntryAddress[k] = HandlerAddress(kUartInterruptEntries[k]);
    InterruptSlotUsed[k] = false;
  }
  // A program starts from the tables' start values.
  ComTablesReset();
}
