// The PC16550D UART and its older relatives, register for register: the
// eight offsets from the port's base, the receive FIFO with its trigger
// levels and character timeout, the transmitter's holding and shift
// registers (and transmit FIFO), the interrupt priorities, the modem lines
// and loopback. The board around it (bus decoding, the OUT2 gate on the
// IRQ line) is the machine's; the wire is a SerialLine.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/pc/serial_line.h"

// Which chip sits in the socket; detection code tells them apart. Value
// 0, the 16550A, is the machine configuration's default.
enum class UartVariant : std::uint8_t {
  Uart16550A = 0,  // working FIFOs
  Uart16550,       // FIFO reported unusable (IIR bits 7-6 read 10): runs without it
  Uart16450,       // scratch register, no FIFO: FIFO control ignored
  Uart8250B,       // no scratch register
};

namespace pc16550 {

// Register offsets from the base address.
enum Offset : std::uint8_t {
  kData = 0,             // RBR / THR; divisor latch low with DLAB
  kInterruptEnable = 1,  // IER; divisor latch high with DLAB
  kInterruptId = 2,      // IIR when read, FCR when written
  kLineControl = 3,
  kModemControl = 4,
  kLineStatus = 5,
  kModemStatus = 6,
  kScratch = 7,
};

// Interrupt enable.
inline constexpr std::uint8_t kIerReceivedData = 0x01;  // also the character timeout
inline constexpr std::uint8_t kIerTransmitEmpty = 0x02;
inline constexpr std::uint8_t kIerLineStatus = 0x04;
inline constexpr std::uint8_t kIerModemStatus = 0x08;
inline constexpr std::uint8_t kIerMask = 0x0F;

// Interrupt identification: bit 0 clear = pending, bits 3-1 the source.
inline constexpr std::uint8_t kIirNonePending = 0x01;
inline constexpr std::uint8_t kIirLineStatus = 0x06;
inline constexpr std::uint8_t kIirReceivedData = 0x04;
inline constexpr std::uint8_t kIirCharTimeout = 0x0C;
inline constexpr std::uint8_t kIirTransmitEmpty = 0x02;
inline constexpr std::uint8_t kIirModemStatus = 0x00;
inline constexpr std::uint8_t kIirSourceMask = 0x0F;
inline constexpr std::uint8_t kIirFifosEnabled = 0xC0;
inline constexpr std::uint8_t kIirFifoUnusable = 0x80;

// FIFO control.
inline constexpr std::uint8_t kFcrEnable = 0x01;
inline constexpr std::uint8_t kFcrResetReceive = 0x02;
inline constexpr std::uint8_t kFcrResetTransmit = 0x04;
inline constexpr std::uint8_t kFcrTriggerMask = 0xC0;

// Line control.
inline constexpr std::uint8_t kLcrBreak = 0x40;
inline constexpr std::uint8_t kLcrDlab = 0x80;

// Modem control.
inline constexpr std::uint8_t kMcrDtr = 0x01;
inline constexpr std::uint8_t kMcrRts = 0x02;
inline constexpr std::uint8_t kMcrOut1 = 0x04;
inline constexpr std::uint8_t kMcrOut2 = 0x08;
inline constexpr std::uint8_t kMcrLoopback = 0x10;
inline constexpr std::uint8_t kMcrMask = 0x1F;

// Line status.
inline constexpr std::uint8_t kLsrDataReady = 0x01;
inline constexpr std::uint8_t kLsrOverrun = 0x02;
inline constexpr std::uint8_t kLsrParity = 0x04;
inline constexpr std::uint8_t kLsrFraming = 0x08;
inline constexpr std::uint8_t kLsrBreak = 0x10;
inline constexpr std::uint8_t kLsrTransmitEmpty = 0x20;    // THRE
inline constexpr std::uint8_t kLsrTransmitterIdle = 0x40;  // TEMT
inline constexpr std::uint8_t kLsrFifoError = 0x80;
inline constexpr std::uint8_t kLsrErrors = kLsrOverrun | kLsrParity | kLsrFraming | kLsrBreak;

// Modem status.
inline constexpr std::uint8_t kMsrDeltaCts = 0x01;
inline constexpr std::uint8_t kMsrDeltaDsr = 0x02;
inline constexpr std::uint8_t kMsrTrailingRing = 0x04;
inline constexpr std::uint8_t kMsrDeltaDcd = 0x08;
inline constexpr std::uint8_t kMsrDeltas = 0x0F;
inline constexpr std::uint8_t kMsrCts = 0x10;
inline constexpr std::uint8_t kMsrDsr = 0x20;
inline constexpr std::uint8_t kMsrRing = 0x40;
inline constexpr std::uint8_t kMsrDcd = 0x80;

inline constexpr std::size_t kFifoSize = 16;

}  // namespace pc16550

class Uart16550 {
 public:
  Uart16550(UartVariant variant, std::shared_ptr<SerialLine> line);
  Uart16550(const Uart16550&) = delete;
  Uart16550& operator=(const Uart16550&) = delete;

  // Register access by offset (0-7) from the base address. The interrupt
  // output follows at the next Service, as the bus calls it right after
  // (an IIR read decides it at once, window or not).
  std::uint8_t Read(std::uint8_t offset);
  void Write(std::uint8_t offset, std::uint8_t value);

  // At every interrupt window: the shift register moves its byte on
  // toward the line, the receiver takes what the line has while there is
  // room, the modem inputs are sampled and the character timeout ages by
  // one step. One rule decides whether there is anything to do: an access
  // that moved the chip, a byte in the transmitter, a timeout running or
  // news on the line; a window finds the chip as it was otherwise.
  void Service() {
    if (m_due || m_line->Changes() != m_seenChanges) ServiceNow();
  }
  // The first half of that rule: an access moved the chip, or it has work
  // of its own.
  const bool& Due() const { return m_due; }

  // The board's IRQ line: called with the board's context and the new
  // level on every edge of the chip's interrupt output after the OUT2
  // gate. A plain function, as the edge comes a few times a byte.
  using IrqLine = void (*)(void* board, bool level);
  void ConnectIrq(IrqLine irq, void* board);
  bool IrqOutput() const { return m_irqOut; }

  SerialLine& Line() { return *m_line; }
  // Received bytes read from the receiver buffer so far, for the board to
  // tell what the program has been handed.
  std::uint32_t BytesTaken() const { return m_bytesTaken; }
  // The receiver holds bytes, or its line offers one, and the received-data
  // interrupt leaves the card and is not held back: the program's handler
  // takes them at the next window.
  bool InputForHandler();
  std::uint8_t ModemControl() const { return m_mcr; }
  std::uint16_t Divisor() const { return static_cast<std::uint16_t>(m_dll | (m_dlm << 8)); }
  bool FifosOn() const { return m_fifosOn; }

  // What the interrupt is decided from, as it stands now, and IIR as the
  // chip keeps it between accesses: for a test that decides the interrupt
  // afresh beside the chip.
  struct InterruptInputs {
    std::uint8_t ier, fcr, mcr;
    std::uint8_t lsrErrors;  // OE, PE, FE, BI
    std::uint8_t msr;        // levels and deltas
    std::size_t rxCount;
    bool charTimeout;
    bool transmitEmptyPending;
  };
  InterruptInputs InterruptInputsNow() const {
    return {m_ier, m_fcr,     m_mcr,         m_lsrErrors,
            m_msr, m_rxCount, m_charTimeout, m_transmitEmptyPending};
  }
  std::uint8_t KeptInterruptId() const { return m_iir; }

 private:
  struct RxByte {
    std::uint8_t value = 0;
    std::uint8_t errors = 0;  // LSR error bits this byte brings to the top
  };

  // One handler per register; side effects noted at each.
  std::uint8_t ReadReceiveBuffer();
  std::uint8_t ReadInterruptEnable() const;
  std::uint8_t ReadInterruptId();
  std::uint8_t ReadLineStatus();
  std::uint8_t ReadModemStatus();
  std::uint8_t ReadScratch() const;
  // LCR, MCR and the divisor latch read back as written.
  std::uint8_t ReadLineControl() const { return m_lcr; }
  std::uint8_t ReadModemControl() const { return m_mcr; }
  std::uint8_t ReadDivisorLatch(bool high) const { return high ? m_dlm : m_dll; }
  void WriteDivisorLatch(bool high, std::uint8_t v);
  void WriteTransmitHolding(std::uint8_t v);
  void WriteInterruptEnable(std::uint8_t v);
  void WriteFifoControl(std::uint8_t v);
  void WriteLineControl(std::uint8_t v);
  void WriteModemControl(std::uint8_t v);
  void WriteScratch(std::uint8_t v);

  void ServiceNow();
  // A byte in the transmitter, or a character timeout running.
  bool HasWorkOfItsOwn() const {
    return !TransmitterEmpty() || (FifosOn() && m_rxCount > 0 && !m_charTimeout);
  }

  // What follows from FCR, kept ready for every access: FIFOs on, the
  // receiver's trigger level and IIR's FIFO bits.
  void FifoSettingsChanged();
  // Computes IIR in priority order and moves the IRQ line on an edge.
  void UpdateInterrupt();
  // A source of interrupt is pending, enabled or not; the flags are
  // tested together as they are seldom set.
  bool SourcePending() const {
    return (m_lsrErrors | (m_msr & pc16550::kMsrDeltas) | m_charTimeout | m_transmitEmptyPending) !=
               0 ||
           m_rxCount >= m_trigger;
  }
  // Said by every access that moved the chip: the next window has
  // something to do, and IIR is to be computed afresh.
  void Moved() {
    m_due = true;
    m_interruptStale = true;
    m_onlyInterruptMoved = false;
  }
  // Said by an access that moved only what the interrupt depends on (the
  // mask, a source cleared by reading IIR). On a chip with nothing else to
  // do, the next window decides the interrupt alone.
  void InterruptMoved() {
    if (!m_due) m_onlyInterruptMoved = true;
    m_due = true;
    m_interruptStale = true;
  }

  // Bytes each way the chip holds: a FIFO, or one holding register.
  std::size_t Depth() const { return FifosOn() ? pc16550::kFifoSize : 1; }
  void Receive(const WireByte& b);
  void LoseToOverrun(const WireByte& b);
  void RevealTop();
  void ClearReceiver();
  void PullFromLine(bool lineNews);

  bool HoldingEmpty() const { return m_txCount == 0; }                     // THRE
  bool TransmitterEmpty() const { return m_txCount == 0 && !m_shifting; }  // TEMT
  void LoadShiftRegister();
  void ShiftOut();
  void ClearTransmitFifo();

  void SampleModemInputs();
  void DriveOutputs();
  void ReportLineSettings();

  UartVariant m_variant;
  std::shared_ptr<SerialLine> m_line;
  IrqLine m_irq = nullptr;
  void* m_irqBoard = nullptr;

  RxByte m_fifo[pc16550::kFifoSize] = {};
  std::size_t m_rxHead = 0;
  std::size_t m_rxCount = 0;
  std::size_t m_rxFlagged = 0;  // bytes in the FIFO with an error flag (LSR bit 7)

  std::uint8_t m_ier = 0;
  std::uint8_t m_iir = pc16550::kIirNonePending;
  std::uint8_t m_fcr = 0;
  std::uint8_t m_lcr = 0;
  std::uint8_t m_mcr = 0;
  std::uint8_t m_lsrErrors = 0;  // OE, PE, FE, BI until LSR is read
  std::uint8_t m_msr = 0;        // levels in 7-4, deltas in 3-0
  std::uint8_t m_scratch = 0;
  std::uint8_t m_dll = 0;
  std::uint8_t m_dlm = 0;

  // Transmitter: the holding register (the transmit FIFO with FIFOs on)
  // and the shift register, whose byte leaves after the line's character
  // time in windows.
  std::uint8_t m_txFifo[pc16550::kFifoSize] = {};
  std::size_t m_txHead = 0;
  std::size_t m_txCount = 0;
  bool m_shifting = false;
  std::uint8_t m_shiftByte = 0;
  std::uint32_t m_shiftWindows = 0;     // windows until the shifting byte has left
  bool m_transmitEmptyPending = false;  // the THRE interrupt source

  bool m_charTimeout = false;
  bool m_rxActivity = false;        // the timeout's clock: a byte in or out since the last window
  std::uint32_t m_seenChanges = 0;  // the line's change count at the last look
  // The next window has something to do (see Service).
  bool m_due = false;
  // An access has moved the chip since IIR was last computed. Everything
  // else that moves it (a window's service) computes IIR as it ends.
  bool m_interruptStale = false;
  // Only accesses of that kind since a window found the chip with no work
  // of its own (see InterruptMoved): the transmitter is idle and no
  // timeout runs.
  bool m_onlyInterruptMoved = false;
  bool m_fifosOn = false;
  std::uint8_t m_fifoBits = 0;
  std::size_t m_trigger = 1;
  bool m_irqOut = false;
  bool m_pinDtr = false, m_pinRts = false, m_pinBreak = false;
  std::uint32_t m_bytesTaken = 0;  // received bytes the program has read
  std::uint8_t m_lastRead = 0;     // RBR keeps the last byte once the receiver is empty
  std::uint16_t m_reportedDivisor = 0xFFFF;
  std::uint8_t m_reportedFormat = 0xFF;
};
