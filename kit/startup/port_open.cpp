#include "kit/startup/port_open.h"

#include "comm/port_services.h"
#include "kit/startup/door_settings.h"
#include "kit/startup/host_files.h"
#include "platform/console.h"
#include "platform/runtime.h"

PortRef PortHandle = nullptr;

namespace {
constexpr char kFailedToOpen[] = "Failed to open port...";
constexpr char kNoCarrier[] = "No carrier...";
}  // namespace

// Opened through the UART driver that start-up installed, on the line as
// the BBS left it: speed, parity and word length are not set.
void DoorOpenPort() {
  PortHandle = nullptr;
  const std::uint8_t index = static_cast<std::uint8_t>(RecordNumber(CallerRecord, caller_field::ComPort) - 1);
  PortTable.PortOpen(PortHandle, index, DoorSettings.ReceiveBufferSize,
                     DoorSettings.TransmitBufferSize);
  if (PortError != 0) StartupFailure(static_cast<std::uint8_t>(PortError % 256), kFailedToOpen);
  if (DoorSettings.CarrierCheck && !PortCarrier(PortHandle)) StartupFailure(99, kNoCarrier);
}

void StartupFailure(std::uint8_t code, const String255& message) {
  StdOutWrite("\r\n");
  StdOutWriteLn((message.Str() + "\a").c_str());
  StdOutWriteLn(("Error code: " + std::to_string(code)).c_str());
  Halt(code);
}
