// The driver-independent port interface: one table of operations that the
// active driver fills, the per-port record, the registry of open ports and
// the layer's last error.
#pragma once

#include <cstdint>

struct PortRecord;
// A reference to an open port's record (the kit keeps its one open port in
// the variable PortHandle).
using PortRef = PortRecord*;

// Registers found at open, put back by a restore.
struct PortStateRecord {
  std::uint8_t spare1 = 0;
  std::uint8_t interruptEnable = 0;
  std::uint8_t modemControl = 0;
  std::uint8_t lineControl = 0;
  std::uint8_t divisorLow = 0;
  std::uint8_t divisorHigh = 0;
  std::uint8_t interruptId = 0;  // FIFO state, taken only from a 16550A
  std::uint8_t spare2 = 0;
  std::uint32_t vector = 0;  // far address that served the port's IRQ
};

// The option word of a port.
namespace PortOptions {
inline constexpr std::uint16_t TakeBuffered = 0x0001;    // string reads take what is there
inline constexpr std::uint16_t KeepTerminator = 0x0002;  // string reads keep the terminator
inline constexpr std::uint16_t IgnoreCase = 0x0008;      // matching ignores letter case
inline constexpr std::uint16_t RestoreOnClose = 0x0010;  // close restores every UART register
inline constexpr std::uint16_t DropOnClose = 0x0020;     // close drops DTR and RTS
inline constexpr std::uint16_t RaiseOnOpen = 0x0040;     // full open raises DTR and RTS
// Owned by the UART driver: the IRQ is on the second controller. The option
// services never change it.
inline constexpr std::uint16_t SecondController = 0x1000;
inline constexpr std::uint16_t FossilTransmitWait = 0x2000;
inline constexpr std::uint16_t FossilExactFree = 0x4000;
inline constexpr std::uint16_t FossilCountFix = 0x8000;

inline constexpr std::uint16_t UartDefault = 0x0077;
inline constexpr std::uint16_t FossilDefault = 0xA077;
}  // namespace PortOptions

// Called on every reported error with the port's ErrorData; may change the code.
using PortErrorProc = void (*)(void* data, std::uint16_t& code);
// Asked while the services wait; true ends the wait.
using PortAbortFunc = bool (*)();
// The opening driver's close, kept in the record for the exit procedure.
using PortCloseProc = void (*)(PortRef& handle);

void PortIgnoreError(void* data, std::uint16_t& code);
bool PortNeverAbort();

// The bits of a port record's LineStatus, ModemControl and ModemStatus:
// the UART's registers, whose layout the FOSSIL's status call gives too.
namespace uart {
// Line status.
inline constexpr std::uint8_t kDataReady = 0x01;
inline constexpr std::uint8_t kOverrunError = 0x02;
inline constexpr std::uint8_t kParityError = 0x04;
inline constexpr std::uint8_t kFramingError = 0x08;
inline constexpr std::uint8_t kHoldingEmpty = 0x20;
inline constexpr std::uint8_t kTransmitterEmpty = 0x40;
// Modem control.
inline constexpr std::uint8_t kDtr = 0x01;
inline constexpr std::uint8_t kRts = 0x02;
inline constexpr std::uint8_t kOut2 = 0x08;  // gates the UART's interrupt line
// Modem status.
inline constexpr std::uint8_t kCts = 0x10;
inline constexpr std::uint8_t kDsr = 0x20;
inline constexpr std::uint8_t kCarrier = 0x80;
}  // namespace uart

// One open port, shared by both drivers; fields in their fixed order.
struct PortRecord {
  std::uint16_t BaseAddress = 0;
  std::uint16_t Options = 0;
  std::uint16_t InSize = 0;
  std::uint16_t InCount = 0;
  std::uint16_t OutSize = 0;
  std::uint16_t OutCount = 0;
  std::uint16_t Overflows = 0;  // received bytes lost to a full ring since last reported
  std::uint16_t SoftHighWater = 0;
  std::uint16_t SoftLowWater = 0;
  std::uint16_t HardHighWater = 0;
  std::uint16_t HardLowWater = 0;
  std::int32_t Speed = 0;
  // Rings: first byte, next write, next read, one past the last byte.
  std::uint8_t* InStart = nullptr;
  std::uint8_t* InHead = nullptr;
  std::uint8_t* InTail = nullptr;
  std::uint8_t* InEnd = nullptr;
  std::uint8_t* OutStart = nullptr;
  std::uint8_t* OutHead = nullptr;
  std::uint8_t* OutTail = nullptr;
  std::uint8_t* OutEnd = nullptr;
  std::uint8_t PortIndex = 0;
  std::uint8_t Vector = 0;
  std::uint8_t Irq = 0;
  std::uint8_t InterruptEnable = 0;
  std::uint8_t RegistrySlot = 0;
  std::uint8_t IsrSlot = 0;
  std::uint8_t ModemStatus = 0;   // change bits kept until read
  std::uint8_t ModemControl = 0;  // bit 0 DTR, bit 1 RTS, bit 3 OUT2
  std::uint8_t LineStatus = 0;    // error bits gathered since last reported
  std::uint8_t LineControl = 0;
  std::uint8_t SoftFlow = 0;  // bit 0 pace the caller, bit 1 obey the caller
  bool RemoteXoff = false;
  bool SentXoff = false;
  std::uint8_t XonChar = 0;
  std::uint8_t XoffChar = 0;
  bool TransmitIdle = false;
  bool BufferedTransmit = false;
  bool TransmitInterruptOn = false;
  bool CanPeek = false;
  bool SkipInterruptKick = false;  // an 8250B
  std::uint8_t Parity = 0;
  std::uint8_t DataBits = 0;
  std::uint8_t StopBits = 0;
  std::uint8_t LastReceived = 0;
  std::uint8_t TransmitBlocked = 0;  // 0 not held, 1 by CTS/DSR, 2 by the caller's XOFF
  std::uint8_t TransmitGateLevels = 0;
  std::uint8_t TransmitGateMask = 0;
  std::uint8_t ReceiveGateLevels = 0;
  std::uint8_t ReceiveGateMask = 0;
  bool ReceiveBlocked = false;
  PortCloseProc CloseProc = nullptr;
  PortErrorProc ErrorHandler = PortIgnoreError;
  void* ErrorData = nullptr;
  PortAbortFunc AbortCheck = PortNeverAbort;
  PortStateRecord SavedState;
};

// The 29 slots in their order. Every slot that takes a port takes the
// handle first.
struct PortTableRecord {
  void (*PortOpenFull)(PortRef&, std::uint8_t, std::int32_t, std::uint8_t, std::uint8_t,
                       std::uint8_t, std::uint16_t, std::uint16_t, std::uint16_t);
  void (*PortOpen)(PortRef&, std::uint8_t, std::uint16_t, std::uint16_t);
  void (*PortClose)(PortRef&);
  void (*PortSetLine)(PortRef, std::int32_t, std::uint8_t, std::uint8_t, std::uint8_t);
  void (*PortGetLine)(PortRef, std::int32_t&, std::uint8_t&, std::uint8_t&, std::uint8_t&, bool);
  void (*PortSetModemControl)(PortRef, bool, bool);
  void (*PortGetModemControl)(PortRef, bool&, bool&);
  void (*PortGetChar)(PortRef, std::uint8_t&);
  void (*PortPeekChar)(PortRef, std::uint8_t&, std::uint16_t);
  void (*PortPutChar)(PortRef, std::uint8_t);
  void (*PortStartTransmit)(PortRef);
  bool (*PortCharReady)(PortRef);
  bool (*PortTransmitReady)(PortRef);
  void (*PortSendBreak)(PortRef);
  void (*PortActivate)(PortRef, bool);
  void (*PortDeactivate)(PortRef, bool);
  void (*PortSaveState)(PortRef, PortStateRecord&);
  void (*PortRestoreState)(PortRef, const PortStateRecord&);
  void (*PortReportError)(PortRef, std::uint16_t);
  std::uint8_t (*PortLineStatus)(PortRef);
  std::uint8_t (*PortModemStatus)(PortRef);
  void (*PortSetHardwareFlow)(PortRef, bool, std::uint16_t, std::uint16_t, std::uint16_t);
  std::uint8_t (*PortHardwareFlowState)(PortRef);
  void (*PortSetSoftwareFlow)(PortRef, bool, std::uint16_t, std::uint16_t, std::uint16_t);
  std::uint8_t (*PortSoftwareFlowState)(PortRef);
  void (*PortSetFlowChars)(PortRef, std::uint8_t, std::uint8_t, bool);
  void (*PortBufferCounts)(PortRef, std::uint16_t&, std::uint16_t&, std::uint16_t&, std::uint16_t&);
  void (*PortFlushBuffers)(PortRef, bool, bool);
  void (*PortSetAddress)(std::uint8_t, std::uint16_t, std::uint8_t, std::uint8_t);
};

extern PortTableRecord PortTable;

// Every open port in exactly one slot, numbered 1 to 36. UART ports take
// slots 1-8 (slot k is also interrupt entry k); FOSSIL ports the lowest
// free slot from 9.
struct PortRegistryRecord {
  static constexpr std::uint8_t kSlots = 36;
  static constexpr std::uint8_t kFirstUartSlot = 1;
  static constexpr std::uint8_t kLastUartSlot = 8;
  static constexpr std::uint8_t kFirstFossilSlot = 9;

  PortRef& operator[](std::uint8_t slot) { return m_slots[slot - 1]; }

  PortRef m_slots[kSlots] = {};
};

extern PortRegistryRecord PortRegistry;

// The code of the layer's last failure, 0 for success. Codes are class ×
// 10000 + condition; callers compare the condition (code modulo 10000).
extern std::uint16_t PortError;

std::uint16_t PortGetError();
void PortSetError(std::uint16_t code);

// Error codes of the layer.
namespace PortErrorCode {
inline constexpr std::uint16_t NoMemory = 8;
inline constexpr std::uint16_t NoSlot = 2900;
inline constexpr std::uint16_t Overrun = 2901;
inline constexpr std::uint16_t ParityError = 2902;
inline constexpr std::uint16_t FramingError = 2903;
inline constexpr std::uint16_t BufferFull = 2921;
inline constexpr std::uint16_t NoData = 2922;
inline constexpr std::uint16_t TimedOut = 2923;
inline constexpr std::uint16_t LineIncomplete = 2924;
inline constexpr std::uint16_t LineTooLong = 2925;
inline constexpr std::uint16_t Aborted = 2926;
inline constexpr std::uint16_t NoFossil = 2950;
inline constexpr std::uint16_t BufferSize = 8901;
inline constexpr std::uint16_t NoDriver = 8905;
inline constexpr std::uint16_t NoUart = 8906;
inline constexpr std::uint16_t WaterMarks = 18901;
inline constexpr std::uint16_t BadSpeed = 18903;
inline constexpr std::uint16_t BadArgument = 18904;
inline constexpr std::uint16_t CannotPeek = 18910;
inline constexpr std::uint16_t NotSupported = 18911;
// Added by the raiser of a condition reported through PortReportError.
inline constexpr std::uint16_t Reported = 10000;
}  // namespace PortErrorCode

inline constexpr std::uint16_t kErrorNoDriver = PortErrorCode::NoDriver;

// The one path by which drivers and services report a failure that has a
// port: PortError is set, then the port's error handler sees the code.
void PortReportError(PortRef handle, std::uint16_t code);

// How COM3 and COM4 are addressed at open.
enum class Com34Addressing : std::uint8_t {
  Alternative = 0,
  Standard = 1,
  Detect = 2,  // by the machine's class (IsPs2Class)
  AsSet = 3,   // set by PortSetAddress, used as they are
};
extern Com34Addressing Com34Mode;

// Exit procedure of the layer: closes every port still registered, in
// slot order, through the driver that opened it.
void PortCloseAll();

// A port record from the heap at its start values, for a driver's open;
// nil when the heap is full.
PortRef NewPortRecord();
// A record's own memory back to the heap (not its buffers); the handle
// ends nil.
void FreePortRecord(PortRef& handle);

// Every slot but the error report answers that no driver is installed
// (8905) and does nothing else; the error report only sets its code.
void PortTableDefaults();

// Start-up of the layer: the table's defaults, the registry emptied, the
// exit procedure chained.
void PortLayerStartup();
