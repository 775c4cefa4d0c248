#include "comm/port_table.h"

#include <new>

#include "comm/shared_routines.h"
#include "platform/runtime.h"

PortTableRecord PortTable{};
PortRegistryRecord PortRegistry{};
std::uint16_t PortError = 0;
Com34Addressing Com34Mode = Com34Addressing::Detect;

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

// Until a driver's start-up fills the error report, a report only leaves
// its code.
void ReportCodeOnly(PortRef, std::uint16_t code) { PortError = code; }

// The exit procedure that was in force when the layer chained its own.
ExitProcedure SavedExitProc = nullptr;

}  // namespace

void PortIgnoreError(void*, std::uint16_t&) {}
bool PortNeverAbort() { return false; }

std::uint16_t PortGetError() { return PortError; }
void PortSetError(std::uint16_t code) { PortError = code; }

void PortReportError(PortRef handle, std::uint16_t code) {
  PortError = code;
  // The handler gets its own copy: what it does with the code is its
  // business, PortError keeps what was raised.
  if (handle != nullptr && handle->ErrorHandler != PortIgnoreError) {
    std::uint16_t seen = code;
    handle->ErrorHandler(handle->ErrorData, seen);
  }
}

void PortCloseAll() {
  SetExitProc(SavedExitProc);
  // The slot itself is the handle variable: the driver's close clears it.
  for (std::uint8_t slot = 1; slot <= PortRegistryRecord::kSlots; ++slot) {
    PortRef& handle = PortRegistry[slot];
    if (handle != nullptr) handle->CloseProc(handle);
  }
}

void PortTableDefaults() {
  PortTable = PortTableRecord{};
  PortTable.PortReportError = ReportCodeOnly;
  PortTable.PortOpenFull =
      NoDriver<PortRef&, std::uint8_t, std::int32_t, std::uint8_t, std::uint8_t, std::uint8_t,
               std::uint16_t, std::uint16_t, std::uint16_t>;
  PortTable.PortOpen = NoDriver<PortRef&, std::uint8_t, std::uint16_t, std::uint16_t>;
  PortTable.PortClose = NoDriver<PortRef&>;
  PortTable.PortSetLine = NoDriver<PortRef, std::int32_t, std::uint8_t, std::uint8_t, std::uint8_t>;
  PortTable.PortGetLine =
      NoDriver<PortRef, std::int32_t&, std::uint8_t&, std::uint8_t&, std::uint8_t&, bool>;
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
  PortTable.PortSetHardwareFlow =
      NoDriver<PortRef, bool, std::uint16_t, std::uint16_t, std::uint16_t>;
  PortTable.PortHardwareFlowState = NoDriverResult<std::uint8_t, PortRef>;
  PortTable.PortSetSoftwareFlow =
      NoDriver<PortRef, bool, std::uint16_t, std::uint16_t, std::uint16_t>;
  PortTable.PortSoftwareFlowState = NoDriverResult<std::uint8_t, PortRef>;
  PortTable.PortSetFlowChars = NoDriver<PortRef, std::uint8_t, std::uint8_t, bool>;
  PortTable.PortBufferCounts =
      NoDriver<PortRef, std::uint16_t&, std::uint16_t&, std::uint16_t&, std::uint16_t&>;
  PortTable.PortFlushBuffers = NoDriver<PortRef, bool, bool>;
  PortTable.PortSetAddress = NoDriver<std::uint8_t, std::uint16_t, std::uint8_t, std::uint8_t>;
}

void PortLayerStartup() {
  PortError = 0;
  Com34Mode = Com34Addressing::Detect;
  PortTableDefaults();
  PortRegistry = PortRegistryRecord{};
  SavedExitProc = GetExitProc();
  SetExitProc(PortCloseAll);
}

PortRef NewPortRecord() {
  void* place = nullptr;
  if (!MemAllocate(place, sizeof(PortRecord))) return nullptr;
  return new (place) PortRecord;
}

void FreePortRecord(PortRef& handle) {
  void* record = handle;
  handle = nullptr;
  MemRelease(record, sizeof(PortRecord));
}
