#include "comm/port_table.h"

PortTableRecord PortTable{};
std::uint16_t PortError = 0;

namespace {

// A default for each slot shape: note that no driver is installed; slots
// with a result answer false.
template <typename... A>
void NoDriver(A...) {
  PortError = kErrorNoDriver;
}
template <typename R, typename... A>
R NoDriverResult(A...) {
  PortError = kErrorNoDriver;
  return R{};
}

}  // namespace

void PortLayerStartup() {
  // The error report slot has no default: the drivers' start-ups fill it.
  PortTable = PortTableRecord{};
  PortTable.PortOpenFull = NoDriver<PortRef&, std::uint8_t, std::int32_t, std::uint8_t,
                                    std::uint8_t, std::uint8_t, std::uint16_t, std::uint16_t,
                                    std::uint16_t>;
  PortTable.PortOpen = NoDriver<PortRef&, std::uint8_t, std::uint16_t, std::uint16_t>;
  PortTable.PortClose = NoDriver<PortRef&>;
  PortTable.PortSetLine = NoDriver<PortRef, std::int32_t, std::uint8_t, std::uint8_t, std::uint8_t>;
  PortTable.PortGetLine = NoDriver<PortRef, std::int32_t&, std::uint8_t&, std::uint8_t&,
                                   std::uint8_t&, bool>;
  PortTable.PortSetModemControl = NoDriver<PortRef, bool, bool>;
  PortTable.PortGetModemControl = NoDriver<PortRef, bool&, bool&>;
  PortTable.PortGetChar = NoDriver<PortRef, std::uint8_t&>;
  PortTable.PortPeekChar = NoDriver<PortRef, std::uint8_t&, std::uint16_t>;
  PortTable.PortPutChar = NoDriver<PortRef, std::uint8_t>;
  PortTable.PortStartTransmit = NoDriver<PortRef>;
  PortTable.PortCharReady = NoDriverResult<bool, PortRef>;
  PortTable.PortTransmitReady = NoDriverResult<bool, PortRef>;
  PortTable.PortSendBreak = NoDriver<PortRef>;
  PortTable.PortActivate = NoDriver<PortRef, bool>;
  PortTable.PortDeactivate = NoDriver<PortRef, bool>;
  PortTable.PortSaveState = NoDriver<PortRef, PortStateRecord&>;
  PortTable.PortRestoreState = NoDriver<PortRef, const PortStateRecord&>;
  PortTable.PortLineStatus = NoDriverResult<std::uint8_t, PortRef>;
  PortTable.PortModemStatus = NoDriverResult<std::uint8_t, PortRef>;
  PortTable.PortSetHardwareFlow = NoDriver<PortRef, bool, std::uint16_t, std::uint16_t, std::uint16_t>;
  PortTable.PortHardwareFlowState = NoDriverResult<std::uint8_t, PortRef>;
  PortTable.PortSetSoftwareFlow = NoDriver<PortRef, bool, std::uint16_t, std::uint16_t, std::uint16_t>;
  PortTable.PortSoftwareFlowState = NoDriverResult<std::uint8_t, PortRef>;
  PortTable.PortSetFlowChars = NoDriver<PortRef, std::uint8_t, std::uint8_t, bool>;
  PortTable.PortBufferCounts = NoDriver<PortRef, std::uint16_t&, std::uint16_t&, std::uint16_t&,
                                        std::uint16_t&>;
  PortTable.PortFlushBuffers = NoDriver<PortRef, bool, bool>;
  PortTable.PortSetAddress = NoDriver<std::uint8_t, std::uint16_t, std::uint8_t, std::uint8_t>;
}
