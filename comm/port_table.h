// The driver-independent port interface: one table of operations that the
// active driver fills, the per-port record, and the layer's last error.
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
  std::uint8_t interruptId = 0;
  std::uint8_t spare2 = 0;
  std::uint32_t vector = 0;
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
  void (*PortBufferCounts)(PortRef, std::uint16_t&, std::uint16_t&, std::uint16_t&,
                           std::uint16_t&);
  void (*PortFlushBuffers)(PortRef, bool, bool);
  void (*PortSetAddress)(std::uint8_t, std::uint16_t, std::uint8_t, std::uint8_t);
};

extern PortTableRecord PortTable;

// The code of the layer's last failure, 0 for success.
extern std::uint16_t PortError;

inline constexpr std::uint16_t kErrorNoDriver = 8905;

// Start-up of the layer: every slot but the error report gets its default,
// which sets 8905 and does nothing else.
void PortLayerStartup();
