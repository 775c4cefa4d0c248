#include "comm/fossil_driver.h"

#include "comm/shared_routines.h"
#include "platform/bios_data.h"
#include "platform/fossil.h"

Registers FossilRegs;

namespace {

constexpr std::uint8_t kDosInterrupt = 0x21;
constexpr std::uint8_t kDosGetPsp = 0x62;
// The information block is read into the default FCB area of the
// program's PSP: real-mode memory of the program's own that the kit never
// uses for FCBs.
constexpr std::uint16_t kInfoBufferOffset = 0x005C;
constexpr std::uint8_t kUnfilled = 0xFF;

// Speeds with a code, by speed div 10.
struct SpeedCode {
  std::int32_t tens;
  std::uint8_t code;
};
constexpr SpeedCode kSpeedCodes[] = {
    {30, 2}, {60, 3}, {120, 4}, {240, 5}, {480, 6}, {960, 7}, {1920, 0}, {3840, 1},
};

// Parity codes 0-2 (none, odd, even) as the settings byte has them; mark
// and space have none.
constexpr std::uint8_t kParityCodes = 3;
constexpr std::uint8_t kParityBits[kParityCodes] = {0b00, 0b01, 0b11};
constexpr std::uint8_t kPortBits = 0x07;

// ReceiveGateMask 1 stands for CTS/RTS flow on.
constexpr std::uint8_t kCtsRtsOn = 1;
// SoftFlow bits and the hardware flow options that the FOSSIL can do.
constexpr std::uint8_t kSoftPace = 0x01;
constexpr std::uint8_t kSoftObey = 0x02;
constexpr std::uint16_t kFlowPaceRtsGateCts = 0x000A;

constexpr std::uint16_t kUnbuffered = 65535;
constexpr std::uint16_t kAllFree = 65535;
constexpr std::uint32_t kMostlyFreePercent = 90;
// Function 02h's status with these three bits all set: no byte came.
constexpr std::uint8_t kReceiveFailedBits = 0x07;

constexpr std::uint8_t kDefaultXon = 17;
constexpr std::uint8_t kDefaultXoff = 19;

// The FOSSIL driver's own codes.
constexpr std::uint16_t kNotActed = 8900;
constexpr std::uint16_t kNoSpeedCode = 8903;
constexpr std::uint16_t kFlowNotBoth = 8904;
constexpr std::uint16_t kNoSuchParity = 8907;

void Raise(PortRef h, std::uint16_t code) { PortTable.PortReportError(h, code); }

void Function(const PortRecord& p, std::uint8_t function) {
  FossilRegs.SetAh(function);
  FossilRegs.dx = p.PortIndex;
  FossilCall();
}

void SetFlowBits(const PortRecord& p, std::uint8_t bits) {
  FossilRegs.SetAl(bits);
  Function(p, fossil::kFlowControl);
}

bool CtsRtsOn(const PortRecord& p) { return p.ReceiveGateMask != 0; }

// XON/XOFF as function 0Fh has it, from SoftFlow-shaped bits.
std::uint8_t XonXoffBits(std::uint8_t soft) {
  std::uint8_t bits = 0;
  if ((soft & kSoftObey) != 0) bits |= fossil::kObeyXonXoff;
  if ((soft & kSoftPace) != 0) bits |= fossil::kSendXonXoff;
  return bits;
}

void ReleaseRecord(PortRef& handle) { FreePortRecord(handle); }

// ---- the slots ----

void FossilClose(PortRef& handle);
void FossilGetLine(PortRef h, std::int32_t& speed, std::uint8_t& parity, std::uint8_t& dataBits,
                   std::uint8_t& stopBits, bool fromHardware);

void FossilOpen(PortRef& handle, std::uint8_t index, std::uint16_t, std::uint16_t) {
  PortError = 0;
  FossilRegs.SetAh(fossil::kInitialize);
  FossilRegs.bx = 0;
  FossilRegs.dx = index;
  FossilCall();
  if (FossilRegs.ax != fossil::kSignature) {
    PortError = PortErrorCode::NoFossil;
    return;
  }
  PortRef p = NewPortRecord();
  if (p == nullptr) {
    PortError = PortErrorCode::NoMemory;
    return;
  }
  std::uint8_t slot = 0;
  for (std::uint8_t k = PortRegistryRecord::kFirstFossilSlot; k <= PortRegistryRecord::kSlots;
       ++k) {
    if (PortRegistry[k] == nullptr) {
      slot = k;
      break;
    }
  }
  if (slot == 0) {
    ReleaseRecord(p);
    PortError = PortErrorCode::NoSlot;
    return;
  }
  PortRegistry[slot] = p;
  p->RegistrySlot = slot;
  p->PortIndex = index;
  // Everything else starts as a new record has it: 0, false, nil, the
  // default error handler and abort check, no rings.
  p->XonChar = kDefaultXon;
  p->XoffChar = kDefaultXoff;
  p->Options = PortOptions::FossilDefault;
  p->TransmitIdle = true;
  p->CloseProc = FossilClose;
  p->InSize = kUnbuffered;
  p->OutSize = kUnbuffered;
  std::int32_t speed;
  std::uint8_t parity, dataBits, stopBits;
  FossilGetLine(p, speed, parity, dataBits, stopBits, true);
  handle = p;
}

void FossilClose(PortRef& handle) {
  PortError = 0;
  if (handle == nullptr) return;
  // The deinitialise request is made ready but not issued: the FOSSIL
  // stays initialised for the BBS, which takes the caller back on it with
  // DTR up and nothing that was still being sent thrown away.
  FossilRegs.SetAh(fossil::kDeinitialize);
  FossilRegs.dx = handle->PortIndex;
  // The handle may be the registry slot itself (the exit procedure's close).
  const std::uint8_t slot = handle->RegistrySlot;
  ReleaseRecord(handle);
  PortRegistry[slot] = nullptr;
}

void FossilSetLine(PortRef h, std::int32_t speed, std::uint8_t parity, std::uint8_t dataBits,
                   std::uint8_t stopBits) {
  PortError = 0;
  PortRecord& p = *h;
  std::uint8_t code = 0;
  if (speed == 0) {
    if (!FossilSpeedCode(p.Speed, code)) code = 0;
  } else if (!FossilSpeedCode(speed, code)) {
    Raise(h, kNoSpeedCode);
    return;
  }
  if (parity >= kParityCodes) {
    Raise(h, kNoSuchParity);
    return;
  }
  const std::uint8_t settings = static_cast<std::uint8_t>(code * 32 + kParityBits[parity] * 8 +
                                                          (stopBits - 1) * 4 + (dataBits - 5));
  FossilRegs.SetAh(fossil::kSetLine);
  FossilRegs.SetAl(settings);
  const std::uint16_t sent = FossilRegs.ax;
  FossilRegs.dx = p.PortIndex & kPortBits;
  FossilCall();
  if (FossilRegs.ax == sent) {
    Raise(h, kNotActed);
    return;
  }
  if (speed != 0) p.Speed = speed;
  p.Parity = parity;
  p.DataBits = dataBits;
  p.StopBits = stopBits;
}

void FossilGetLine(PortRef h, std::int32_t& speed, std::uint8_t& parity, std::uint8_t& dataBits,
                   std::uint8_t& stopBits, bool fromHardware) {
  PortRecord& p = *h;
  if (fromHardware) {
    FossilInfoBlock block;
    FossilInfo(h, block);
    p.Speed = fossil::kSpeedOfCode[block.bytes[fossil::info::kSpeed] >> fossil::kSpeedShift];
    p.Parity = 0;
    p.DataBits = 8;
    p.StopBits = 1;
  }
  speed = p.Speed;
  parity = p.Parity;
  dataBits = p.DataBits;
  stopBits = p.StopBits;
}

void FossilSetModemControl(PortRef h, bool dtr, bool rts) {
  PortRecord& p = *h;
  FossilRegs.SetAl(dtr ? 1 : 0);
  Function(p, fossil::kSetDtr);
  p.ModemControl = static_cast<std::uint8_t>((dtr ? uart::kDtr : 0) | (rts ? uart::kRts : 0));
}

void FossilGetModemControl(PortRef h, bool& dtr, bool& rts) {
  Raise(h, PortErrorCode::NotSupported);
  dtr = true;
  rts = true;
}

void FossilGetChar(PortRef h, std::uint8_t& c) {
  PortError = 0;
  if (!FossilStatus(h)) {
    Raise(h, PortErrorCode::NoData + PortErrorCode::Reported);
    return;
  }
  Function(*h, fossil::kReceiveWait);
  if ((FossilRegs.Ah() & kReceiveFailedBits) == kReceiveFailedBits) {
    c = 255;
    Raise(h, PortErrorCode::TimedOut + PortErrorCode::Reported);
    return;
  }
  c = FossilRegs.Al();
  h->LineStatus = FossilRegs.Ah();
}

void FossilPeekChar(PortRef h, std::uint8_t& c, std::uint16_t n) {
  PortError = 0;
  if (n != 1) {
    c = 255;
    Raise(h, PortErrorCode::BadArgument);
    return;
  }
  Function(*h, fossil::kPeek);
  if (FossilRegs.Ah() == 0xFF) {
    Raise(h, PortErrorCode::NoData + PortErrorCode::Reported);
    return;
  }
  h->LineStatus = FossilRegs.Ah();
  c = FossilRegs.Al();
}

void FossilPutChar(PortRef h, std::uint8_t c) {
  PortError = 0;
  PortRecord& p = *h;
  FossilRegs.SetAl(c);
  if ((p.Options & PortOptions::FossilTransmitWait) != 0) {
    Function(p, fossil::kTransmitWait);
  } else {
    Function(p, fossil::kTransmitNoWait);
    if (FossilRegs.ax == 0) {
      Raise(h, PortErrorCode::BufferFull + PortErrorCode::Reported);
      return;
    }
  }
  p.ModemStatus = FossilRegs.Al();
  p.LineStatus = FossilRegs.Ah();
}

bool FossilCharReady(PortRef h) { return FossilStatus(h); }

bool FossilTransmitReady(PortRef h) {
  FossilStatus(h);
  return (h->LineStatus & fossil::kRoomToSend) != 0;
}

void FossilNotAvailable(PortRef h) { Raise(h, PortErrorCode::NotSupported); }
void FossilSetFlowChars(PortRef h, std::uint8_t, std::uint8_t, bool) { FossilNotAvailable(h); }
void FossilSetAddress(std::uint8_t, std::uint16_t, std::uint8_t, std::uint8_t) {
  PortError = PortErrorCode::NotSupported;
}

// The FOSSIL owns the interrupts and the UART: nothing to switch or keep.
void FossilActivate(PortRef, bool) {}
void FossilDeactivate(PortRef, bool) {}
void FossilSaveState(PortRef, PortStateRecord&) {}
void FossilRestoreState(PortRef, const PortStateRecord&) {}

std::uint8_t FossilLineStatus(PortRef h) {
  FossilStatus(h);
  return h->LineStatus;
}

std::uint8_t FossilModemStatus(PortRef h) {
  FossilStatus(h);
  return h->ModemStatus;
}

// Water marks are the FOSSIL's own business.
void FossilSetHardwareFlow(PortRef h, bool enable, std::uint16_t, std::uint16_t,
                           std::uint16_t options) {
  PortError = 0;
  PortRecord& p = *h;
  if (!enable) {
    SetFlowBits(p, XonXoffBits(p.SoftFlow));
    p.ReceiveGateMask = 0;
    return;
  }
  if ((options & kFlowPaceRtsGateCts) != kFlowPaceRtsGateCts) {
    Raise(h, kFlowNotBoth);
    return;
  }
  SetFlowBits(p, static_cast<std::uint8_t>(fossil::kCtsRts | XonXoffBits(p.SoftFlow)));
  p.ReceiveGateMask = kCtsRtsOn;
}

std::uint8_t FossilHardwareFlowState(PortRef h) { return CtsRtsOn(*h) ? 1 : 0; }

void FossilSetSoftwareFlow(PortRef h, bool enable, std::uint16_t, std::uint16_t,
                           std::uint16_t options) {
  PortError = 0;
  PortRecord& p = *h;
  const std::uint8_t hardware = CtsRtsOn(p) ? fossil::kCtsRts : 0;
  if (!enable) {
    SetFlowBits(p, hardware);
    p.SoftFlow = 0;
    return;
  }
  const std::uint8_t soft = static_cast<std::uint8_t>(options);
  SetFlowBits(p, static_cast<std::uint8_t>(XonXoffBits(soft) | hardware));
  p.SoftFlow = soft;
}

std::uint8_t FossilSoftwareFlowState(PortRef h) { return h->SoftFlow != 0 ? 1 : 0; }

void FossilBufferCounts(PortRef h, std::uint16_t& inFree, std::uint16_t& outFree,
                        std::uint16_t& inUsed, std::uint16_t& outUsed) {
  const PortRecord& p = *h;
  FossilInfoBlock block;
  FossilInfo(h, block);
  const std::uint16_t inSize = block.Word(fossil::info::kReceiveSize);
  const std::uint16_t outSize = block.Word(fossil::info::kTransmitSize);
  const std::uint16_t reportedFree = block.Word(fossil::info::kTransmitFree);
  const bool countFix = (p.Options & PortOptions::FossilCountFix) != 0;
  inFree = block.Word(fossil::info::kReceiveFree);
  inUsed = static_cast<std::uint16_t>(inSize - inFree);
  if ((p.Options & PortOptions::FossilExactFree) != 0) {
    outFree = reportedFree;
    if (countFix && outFree == outSize - 1) outFree = outSize;
  } else {
    // In 32 bits: a 16-bit product would overflow from 656 free bytes on.
    const bool mostlyFree =
        outSize != 0 &&
        static_cast<std::uint32_t>(reportedFree) * 100 / outSize > kMostlyFreePercent;
    outFree = mostlyFree ? kAllFree : 0;
  }
  outUsed = static_cast<std::uint16_t>(outSize - reportedFree);
  if (countFix && outUsed == 1) outUsed = 0;
}

void FossilFlushBuffers(PortRef h, bool received, bool unsent) {
  if (received) Function(*h, fossil::kPurgeInput);
  if (unsent) Function(*h, fossil::kPurgeOutput);
}

void FossilOpenFull(PortRef& handle, std::uint8_t index, std::int32_t speed, std::uint8_t parity,
                    std::uint8_t dataBits, std::uint8_t stopBits, std::uint16_t inSize,
                    std::uint16_t outSize, std::uint16_t options) {
  FossilOpen(handle, index, inSize, outSize);
  if (PortError != 0) return;
  FossilSetLine(handle, speed, parity, dataBits, stopBits);
  if (PortError != 0) {
    const std::uint8_t slot = handle->RegistrySlot;
    ReleaseRecord(handle);
    PortRegistry[slot] = nullptr;
    return;
  }
  PortRecord& p = *handle;
  p.Options = static_cast<std::uint16_t>((options & ~PortOptions::SecondController) |
                                         (p.Options & PortOptions::SecondController));
}

}  // namespace

void FossilCall() { Intr(fossil::kInterrupt, FossilRegs); }

bool FossilSpeedCode(std::int32_t speed, std::uint8_t& code) {
  for (const SpeedCode& s : kSpeedCodes) {
    if (s.tens == speed / 10) {
      code = s.code;
      return true;
    }
  }
  return false;
}

bool FossilStatus(PortRef h) {
  Function(*h, fossil::kStatus);
  h->ModemStatus = FossilRegs.Al();
  h->LineStatus = FossilRegs.Ah();
  return (FossilRegs.Ah() & fossil::kDataReady) != 0;
}

void FossilInfo(PortRef h, FossilInfoBlock& block) {
  FossilRegs.SetAh(kDosGetPsp);
  Intr(kDosInterrupt, FossilRegs);
  const std::uint16_t psp = FossilRegs.bx;
  for (std::uint16_t i = 0; i < kFossilInfoSize; ++i)
    PokeB(psp, static_cast<std::uint16_t>(kInfoBufferOffset + i), kUnfilled);
  FossilRegs.es = psp;
  FossilRegs.di = kInfoBufferOffset;
  FossilRegs.cx = kFossilInfoSize;
  Function(*h, fossil::kDriverInfo);
  for (std::uint16_t i = 0; i < kFossilInfoSize; ++i)
    block.bytes[i] = PeekB(psp, static_cast<std::uint16_t>(kInfoBufferOffset + i));
}

void DriverInstallFossil() {
  PortTable.PortOpenFull = FossilOpenFull;
  PortTable.PortOpen = FossilOpen;
  PortTable.PortClose = FossilClose;
  PortTable.PortSetLine = FossilSetLine;
  PortTable.PortGetLine = FossilGetLine;
  PortTable.PortSetModemControl = FossilSetModemControl;
  PortTable.PortGetModemControl = FossilGetModemControl;
  PortTable.PortGetChar = FossilGetChar;
  PortTable.PortPeekChar = FossilPeekChar;
  PortTable.PortPutChar = FossilPutChar;
  PortTable.PortCharReady = FossilCharReady;
  PortTable.PortTransmitReady = FossilTransmitReady;
  PortTable.PortSendBreak = FossilNotAvailable;
  PortTable.PortActivate = FossilActivate;
  PortTable.PortDeactivate = FossilDeactivate;
  PortTable.PortSaveState = FossilSaveState;
  PortTable.PortRestoreState = FossilRestoreState;
  PortTable.PortReportError = PortReportError;
  PortTable.PortLineStatus = FossilLineStatus;
  PortTable.PortModemStatus = FossilModemStatus;
  PortTable.PortSetHardwareFlow = FossilSetHardwareFlow;
  PortTable.PortHardwareFlowState = FossilHardwareFlowState;
  PortTable.PortSetSoftwareFlow = FossilSetSoftwareFlow;
  PortTable.PortSoftwareFlowState = FossilSoftwareFlowState;
  PortTable.PortSetFlowChars = FossilSetFlowChars;
  PortTable.PortBufferCounts = FossilBufferCounts;
  PortTable.PortFlushBuffers = FossilFlushBuffers;
  PortTable.PortSetAddress = FossilSetAddress;
}

void FossilDriverStartup() { DriverInstallFossil(); }
