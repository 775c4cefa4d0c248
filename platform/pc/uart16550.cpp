#include "platform/pc/uart16550.h"

using namespace pc16550;

namespace {

// Receiver trigger levels selected by FCR bits 7-6.
constexpr std::size_t kTriggerLevels[4] = {1, 4, 8, 14};

std::uint8_t ErrorBits(LineError e) {
  switch (e) {
    case LineError::Parity: return kLsrParity;
    case LineError::Framing: return kLsrFraming;
    case LineError::Break: return kLsrBreak;
    case LineError::None: break;
  }
  return 0;
}

}  // namespace

Uart16550::Uart16550(UartVariant variant, std::shared_ptr<SerialLine> line)
    : m_variant(variant), m_line(std::move(line)) {
  // Inputs as found at power-on count as levels, not as changes.
  SampleModemInputs();
  m_msr &= static_cast<std::uint8_t>(~kMsrDeltas);
  m_line->SetOutputs(false, false);
  ReportLineSettings();
  UpdateInterrupt();
}

void Uart16550::ConnectIrq(IrqLine irq, void* board) {
  m_irq = irq;
  m_irqBoard = board;
  if (m_irq) m_irq(m_irqBoard, m_irqOut);
}

// An access moves the chip only through its handler: each one that
// changes what the interrupt or a window depends on says so (Moved, or
// InterruptMoved when only the interrupt depends on it).
std::uint8_t Uart16550::Read(std::uint8_t offset) {
  const bool dlab = (m_lcr & kLcrDlab) != 0;
  switch (offset & 7) {
    case kData: return dlab ? ReadDivisorLatch(false) : ReadReceiveBuffer();
    case kInterruptEnable: return dlab ? ReadDivisorLatch(true) : ReadInterruptEnable();
    case kInterruptId: return ReadInterruptId();
    case kLineControl: return ReadLineControl();
    case kModemControl: return ReadModemControl();
    case kLineStatus: return ReadLineStatus();
    case kModemStatus: return ReadModemStatus();
    case kScratch: return ReadScratch();
  }
  return 0xFF;
}

// Every write may move the interrupt or the line; IER says itself what it
// moved.
void Uart16550::Write(std::uint8_t offset, std::uint8_t value) {
  const bool dlab = (m_lcr & kLcrDlab) != 0;
  switch (offset & 7) {
    case kData:
      if (dlab)
        WriteDivisorLatch(false, value);
      else
        WriteTransmitHolding(value);
      break;
    case kInterruptEnable:
      if (!dlab) {
        WriteInterruptEnable(value);
        return;
      }
      WriteDivisorLatch(true, value);
      break;
    case kInterruptId: WriteFifoControl(value); break;
    case kLineControl: WriteLineControl(value); break;
    case kModemControl: WriteModemControl(value); break;
    case kLineStatus:  // read-only but for factory test: writes do nothing
    case kModemStatus: break;
    case kScratch: WriteScratch(value); break;
  }
  Moved();
}

void Uart16550::ServiceNow() {
  const std::uint32_t changes = m_line->Changes();
  const bool lineNews = changes != m_seenChanges;
  m_seenChanges = changes;
  // After accesses that moved only the interrupt, on a chip with no work
  // of its own and a quiet line, the transmitter shifts nothing and no
  // timeout ages: of the steps below only the interrupt counts.
  if (m_onlyInterruptMoved) {
    m_onlyInterruptMoved = false;
    if (!lineNews) {
      m_rxActivity = false;
      UpdateInterrupt();
      m_due = false;
      return;
    }
  }
  ShiftOut();
  // A line answers the same until it says it changed: a window asks it
  // only then (and a read that makes room, see RBR).
  if (lineNews) {
    SampleModemInputs();
    PullFromLine(true);
  }
  // No real time passes between windows: a receiver that took nothing in
  // and gave nothing out since the last window has timed out.
  if (FifosOn() && m_rxCount > 0 && !m_rxActivity) m_charTimeout = true;
  m_rxActivity = false;
  UpdateInterrupt();
  m_due = HasWorkOfItsOwn();
}

// An interrupt already raised and still standing at an idle pass is one
// the board holds back (the line masked, or IF clear), since a window
// takes any it can: the handler will not run for it now.
bool Uart16550::InputForHandler() {
  if (!(m_ier & kIerReceivedData) || (m_mcr & (kMcrOut2 | kMcrLoopback)) != kMcrOut2 || m_irqOut)
    return false;
  WireByte b;
  return m_rxCount > 0 || m_line->Peek(b);
}

// ---- read handlers ----

// RBR: takes the top byte; the next one's errors show in LSR; resets the
// character timeout; a received-data interrupt ends when the count falls
// below the trigger level. The room it makes lets in a byte the line was
// holding for want of it.
std::uint8_t Uart16550::ReadReceiveBuffer() {
  if (m_rxCount == 0) return m_lastRead;
  m_lastRead = m_fifo[m_rxHead].value;
  ++m_bytesTaken;
  if (m_fifo[m_rxHead].errors) --m_rxFlagged;
  m_rxHead = (m_rxHead + 1) % kFifoSize;
  --m_rxCount;
  m_rxActivity = true;
  m_charTimeout = false;
  RevealTop();
  PullFromLine(false);
  Moved();
  return m_lastRead;
}

// IER: no side effect; bits 7-4 always read 0.
std::uint8_t Uart16550::ReadInterruptEnable() const { return m_ier; }

// IIR: the highest source as of this access, window or not (the one last
// computed while nothing has moved the chip since); reading it clears a
// transmitter-empty interrupt when that is the source it reports.
std::uint8_t Uart16550::ReadInterruptId() {
  if (m_interruptStale) UpdateInterrupt();
  const std::uint8_t v = m_iir;
  if ((v & kIirSourceMask) == kIirTransmitEmpty) {
    m_transmitEmptyPending = false;
    InterruptMoved();
  }
  return v;
}

// LSR: clears OE, PE, FE and BI (and so the line-status interrupt); the
// top byte's error counts as reported. THRE and TEMT follow the holding
// and shift registers; a busy wait on them is a run of windows, each
// moving the transmitter on, so it always ends.
std::uint8_t Uart16550::ReadLineStatus() {
  std::uint8_t v = m_lsrErrors;
  if (m_rxCount > 0) v |= kLsrDataReady;
  if (HoldingEmpty()) v |= kLsrTransmitEmpty;
  if (TransmitterEmpty()) v |= kLsrTransmitterIdle;
  if (FifosOn() && m_rxFlagged > 0) v |= kLsrFifoError;
  if (m_lsrErrors != 0) {
    m_lsrErrors = 0;
    Moved();
  }
  if (m_rxCount > 0 && m_fifo[m_rxHead].errors) {
    m_fifo[m_rxHead].errors = 0;
    --m_rxFlagged;
    Moved();
  }
  return v;
}

// MSR: the inputs as they are now; reading clears the delta bits and the
// modem-status interrupt.
std::uint8_t Uart16550::ReadModemStatus() {
  SampleModemInputs();
  const std::uint8_t v = m_msr;
  if (v & kMsrDeltas) {
    m_msr &= static_cast<std::uint8_t>(~kMsrDeltas);
    Moved();
  }
  return v;
}

// Scratch: the 8250B has none; nothing drives the bus there.
std::uint8_t Uart16550::ReadScratch() const {
  return m_variant == UartVariant::Uart8250B ? 0xFF : m_scratch;
}

// ---- write handlers ----

// Divisor latch: the line hears the new speed when DLAB closes, so a
// half-written divisor never reaches it.
void Uart16550::WriteDivisorLatch(bool high, std::uint8_t v) { (high ? m_dlm : m_dll) = v; }

// THR: the byte joins the holding register (the transmit FIFO with FIFOs
// on), and an idle shift register takes it at once. A byte written over a
// full holding register replaces the one waiting there, as on a 16450; a
// full transmit FIFO takes no more and the byte is lost. Either way a
// pending transmitter-empty interrupt ends.
void Uart16550::WriteTransmitHolding(std::uint8_t v) {
  if (m_txCount < Depth()) {
    m_txFifo[(m_txHead + m_txCount) % kFifoSize] = v;
    ++m_txCount;
  } else if (!FifosOn()) {
    m_txFifo[m_txHead] = v;
  }
  m_transmitEmptyPending = false;
  LoadShiftRegister();
}

// IER: enabling the transmitter-empty interrupt while THR is empty raises
// it at once (drivers rely on this to start sending). While no source is
// pending and the IRQ line is low, the mask decides nothing: IIR and the
// line stay as they are.
void Uart16550::WriteInterruptEnable(std::uint8_t v) {
  const std::uint8_t old = m_ier;
  m_ier = v & kIerMask;
  if ((m_ier & kIerTransmitEmpty) && !(old & kIerTransmitEmpty) && HoldingEmpty())
    m_transmitEmptyPending = true;
  if (SourcePending() || m_irqOut) InterruptMoved();
}

// FCR: only on the 16550 family; a change of bit 0 empties both FIFOs
// (not the shift register) and the transmitter-empty interrupt comes at
// once; the other bits count only when bit 0 is written as 1. An emptied
// receiver takes what the line was holding for want of room.
void Uart16550::WriteFifoControl(std::uint8_t v) {
  switch (m_variant) {
    case UartVariant::Uart8250B:
    case UartVariant::Uart16450: return;
    case UartVariant::Uart16550:
      // The early part's FIFO is not to be trusted: it keeps the bit to
      // report but goes on one byte at a time.
      m_fcr = v & kFcrEnable;
      FifoSettingsChanged();
      return;
    case UartVariant::Uart16550A: break;
  }
  const bool enable = (v & kFcrEnable) != 0;
  bool receiverCleared = false;
  if (enable != FifosOn()) {
    ClearReceiver();
    ClearTransmitFifo();
    m_transmitEmptyPending = true;
    receiverCleared = true;
  }
  m_fcr = enable ? v & static_cast<std::uint8_t>(kFcrEnable | kFcrTriggerMask) : 0;
  if (enable && (v & kFcrResetReceive)) {
    ClearReceiver();
    receiverCleared = true;
  }
  if (enable && (v & kFcrResetTransmit)) ClearTransmitFifo();
  FifoSettingsChanged();
  if (receiverCleared) PullFromLine(false);
}

// LCR: DLAB switches offsets 0 and 1 to the divisor latch; bit 6 holds the
// line spacing. The line hears the speed and format once DLAB is closed.
void Uart16550::WriteLineControl(std::uint8_t v) {
  m_lcr = v;
  DriveOutputs();
  if (!(m_lcr & kLcrDlab)) ReportLineSettings();
}

// MCR: DTR and RTS go to the line; OUT2 gates the IRQ; loopback turns the
// transmitter into the receiver and the four outputs into the inputs.
void Uart16550::WriteModemControl(std::uint8_t v) {
  const bool wasLoopback = (m_mcr & kMcrLoopback) != 0;
  m_mcr = v & kMcrMask;
  SampleModemInputs();
  DriveOutputs();
  // The receiver hears the line again: what it held meanwhile comes in.
  if (wasLoopback && !(m_mcr & kMcrLoopback)) PullFromLine(false);
}

void Uart16550::WriteScratch(std::uint8_t v) {
  if (m_variant != UartVariant::Uart8250B) m_scratch = v;
}

// What follows from FCR, kept ready for every access.
void Uart16550::FifoSettingsChanged() {
  m_fifosOn = m_variant == UartVariant::Uart16550A && (m_fcr & kFcrEnable) != 0;
  // Without FIFOs one byte is "data available".
  m_trigger = m_fifosOn ? kTriggerLevels[m_fcr >> 6] : 1;
  m_fifoBits = 0;
  if (m_fifosOn)
    m_fifoBits = kIirFifosEnabled;
  else if (m_variant == UartVariant::Uart16550 && (m_fcr & kFcrEnable))
    m_fifoBits = kIirFifoUnusable;
}

// ---- the one place IIR and the IRQ line are decided ----

void Uart16550::UpdateInterrupt() {
  const bool dataAvailable = m_rxCount >= m_trigger;
  std::uint8_t id = kIirNonePending;
  if ((m_ier & kIerLineStatus) && m_lsrErrors)
    id = kIirLineStatus;
  else if ((m_ier & kIerReceivedData) && dataAvailable)
    id = kIirReceivedData;
  else if ((m_ier & kIerReceivedData) && m_charTimeout)
    id = kIirCharTimeout;
  else if ((m_ier & kIerTransmitEmpty) && m_transmitEmptyPending)
    id = kIirTransmitEmpty;
  else if ((m_ier & kIerModemStatus) && (m_msr & kMsrDeltas))
    id = kIirModemStatus;

  m_iir = id | m_fifoBits;
  m_interruptStale = false;

  // OUT2 drives the board's tri-state buffer on the IRQ line; loopback
  // forces the pin inactive, so no interrupt leaves the card then.
  const bool out = !(id & kIirNonePending) && (m_mcr & kMcrOut2) && !(m_mcr & kMcrLoopback);
  if (out != m_irqOut) {
    m_irqOut = out;
    if (m_irq) m_irq(m_irqBoard, out);
  }
}

// ---- receiver ----

void Uart16550::Receive(const WireByte& b) {
  const RxByte in{b.value, ErrorBits(b.error)};
  m_fifo[(m_rxHead + m_rxCount) % kFifoSize] = in;
  if (in.errors) ++m_rxFlagged;
  ++m_rxCount;
  if (m_rxCount == 1) RevealTop();
  m_rxActivity = true;
  m_charTimeout = false;
}

// With FIFOs the byte in the shift register is the one lost; without, the
// new byte overwrites the one still in the holding register.
void Uart16550::LoseToOverrun(const WireByte& b) {
  if (!FifosOn() && m_rxCount > 0) {
    if (m_fifo[m_rxHead].errors) --m_rxFlagged;
    m_fifo[m_rxHead] = {b.value, ErrorBits(b.error)};
    if (m_fifo[m_rxHead].errors) ++m_rxFlagged;
    RevealTop();
  }
  m_lsrErrors |= kLsrOverrun;
  m_rxActivity = true;
}

// A byte's parity, framing and break flags show in LSR once it is the
// next byte to be read.
void Uart16550::RevealTop() {
  if (m_rxCount > 0) m_lsrErrors |= m_fifo[m_rxHead].errors;
}

void Uart16550::ClearReceiver() {
  m_rxHead = 0;
  m_rxCount = 0;
  m_rxFlagged = 0;
  m_charTimeout = false;
}

// A byte that finds no room stays on the line: a host line paces itself.
// A full receiver asks the line again only when it has news (an unpaced
// byte is lost to the overrun then) or once a read or a reset makes room.
void Uart16550::PullFromLine(bool lineNews) {
  // In loopback the receiver input is cut off; what the line holds waits
  // there and is taken once loopback ends.
  if (m_mcr & kMcrLoopback) return;
  WireByte b;
  for (;;) {
    const bool room = m_rxCount < Depth();
    if (!room && !lineNews) break;
    if (!m_line->Peek(b)) break;
    if (room) {
      m_line->Pop();
      Receive(b);
    } else if (b.unpaced) {
      m_line->Pop();
      LoseToOverrun(b);
    } else {
      break;
    }
  }
}

// ---- transmitter and modem lines ----

// The holding register hands its byte on as soon as the shift register is
// free; the register left empty is THRE, and its interrupt.
void Uart16550::LoadShiftRegister() {
  if (m_shifting || m_txCount == 0) return;
  m_shiftByte = m_txFifo[m_txHead];
  m_txHead = (m_txHead + 1) % kFifoSize;
  --m_txCount;
  m_shifting = true;
  m_shiftWindows = m_line->CharacterWindows();
  if (m_txCount == 0) m_transmitEmptyPending = true;
}

// At a window: the byte in the shift register has left once its
// character time is up (to the receiver in loopback), and the next one
// moves in.
void Uart16550::ShiftOut() {
  if (!m_shifting || --m_shiftWindows > 0) return;
  m_shifting = false;
  if (m_mcr & kMcrLoopback) {
    const WireByte b{m_shiftByte, LineError::None, true};
    if (m_rxCount < Depth())
      Receive(b);
    else
      LoseToOverrun(b);
  } else {
    m_line->Transmit(m_shiftByte);
  }
  LoadShiftRegister();
}

// An emptied holding register is THRE as any other.
void Uart16550::ClearTransmitFifo() {
  if (m_txCount == 0) return;
  m_txCount = 0;
  m_transmitEmptyPending = true;
}

void Uart16550::SampleModemInputs() {
  std::uint8_t levels = 0;
  if (m_mcr & kMcrLoopback) {
    if (m_mcr & kMcrRts) levels |= kMsrCts;
    if (m_mcr & kMcrDtr) levels |= kMsrDsr;
    if (m_mcr & kMcrOut1) levels |= kMsrRing;
    if (m_mcr & kMcrOut2) levels |= kMsrDcd;
  } else {
    const ModemInputs in = m_line->Inputs();
    if (in.clearToSend) levels |= kMsrCts;
    if (in.dataSetReady) levels |= kMsrDsr;
    if (in.ring) levels |= kMsrRing;
    if (in.carrier && !m_line->CarrierDropped()) levels |= kMsrDcd;
  }
  const std::uint8_t changed = static_cast<std::uint8_t>((m_msr ^ levels) & 0xF0);
  std::uint8_t deltas = m_msr & kMsrDeltas;
  if (changed & kMsrCts) deltas |= kMsrDeltaCts;
  if (changed & kMsrDsr) deltas |= kMsrDeltaDsr;
  // Only the end of a ring counts.
  if ((changed & kMsrRing) && !(levels & kMsrRing)) deltas |= kMsrTrailingRing;
  if (changed & kMsrDcd) deltas |= kMsrDeltaDcd;
  m_msr = levels | deltas;
}

// In loopback the output pins are held inactive: the line sees DTR and RTS
// dropped and no break.
void Uart16550::DriveOutputs() {
  const bool loop = (m_mcr & kMcrLoopback) != 0;
  const bool dtr = !loop && (m_mcr & kMcrDtr);
  const bool rts = !loop && (m_mcr & kMcrRts);
  const bool brk = !loop && (m_lcr & kLcrBreak);
  if (dtr != m_pinDtr || rts != m_pinRts) {
    m_pinDtr = dtr;
    m_pinRts = rts;
    m_line->SetOutputs(dtr, rts);
  }
  if (brk != m_pinBreak) {
    m_pinBreak = brk;
    m_line->SetBreak(brk);
  }
}

void Uart16550::ReportLineSettings() {
  const std::uint8_t format = m_lcr & static_cast<std::uint8_t>(~(kLcrDlab | kLcrBreak));
  if (Divisor() == m_reportedDivisor && format == m_reportedFormat) return;
  m_reportedDivisor = Divisor();
  m_reportedFormat = format;
  m_line->SetLineSettings(m_reportedDivisor, format);
}
