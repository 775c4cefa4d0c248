#include "kit/startup/port_open.h"

#include "comm/fossil_driver.h"
#include "comm/port_services.h"
#include "comm/uart_detect.h"
#include "comm/uart_driver.h"
#include "kit/output/door_output.h"
#include "kit/startup/door_settings.h"
#include "kit/startup/host_files.h"
#include "platform/console.h"
#include "platform/runtime.h"

PortRef PortHandle = nullptr;
bool UartInUse = false;
ModemRef DoorModem = nullptr;

namespace {

constexpr char kFailedToOpen[] = "Failed to open port...";
constexpr char kNoCarrier[] = "No carrier...";

constexpr std::uint8_t kFifoTrigger = 8;
// Send with the FOSSIL's transmit-and-wait function and correct its counts.
constexpr std::uint16_t kFossilOptions =
    PortOptions::FossilTransmitWait | PortOptions::FossilCountFix;
// The caller is paced with RTS above 4000 bytes received and let go below
// 500; the kit sends only while CTS is up.
constexpr std::uint16_t kFlowHighMark = 4000;
constexpr std::uint16_t kFlowLowMark = 500;
constexpr std::uint16_t kFlowPaceWithRts = 0x0002;
constexpr std::uint16_t kFlowSendOnCts = 0x0008;
// The lines IrqVectors covers: 2 to 7 on the first controller, 8 to 15 on
// the second.
constexpr std::uint8_t kFirstVectorLine = 2;
constexpr std::uint8_t kLastVectorLine = 15;
// A UART decodes eight ports on an eight-port boundary, above the system
// board's own below 100h (DMA, interrupt controllers, timer, keyboard).
constexpr std::uint16_t kUartPorts = 8;
constexpr std::uint16_t kLowestUartBase = 0x100;
constexpr std::uint32_t kIoPorts = 0x10000;

bool CanBeUart(std::uint16_t base) {
  return base >= kLowestUartBase && base % kUartPorts == 0 && base <= kIoPorts - kUartPorts;
}

bool HasVector(std::uint8_t irq) { return irq >= kFirstVectorLine && irq <= kLastVectorLine; }

// The board's own address and line for the port, when it gives both. A
// value that cannot be right counts as not given: programming it would
// touch whatever else answers there, or hook another device's interrupt.
void UseBoardAddress(std::uint8_t index) {
  std::uint16_t base = static_cast<std::uint16_t>(RecordNumber(BbsConfig, config_field::PortBase));
  std::uint8_t irq = static_cast<std::uint8_t>(RecordNumber(BbsConfig, config_field::PortIrq));
  if (!CanBeUart(base)) base = 0;
  if (!HasVector(irq)) irq = 0;
  if (base == 0 || irq == 0) return;
  PortTable.PortSetAddress(index, base, irq, DoorSettings.IrqVectors[irq - kFirstVectorLine]);
}

// Whatever type of UART answers, its FIFO is on before the port opens.
// COM3 and COM4 take their address by the machine only as the port opens:
// the choice is made first here, so the chip set is the one opened.
void PrepareUart(std::uint8_t index) {
  if (index >= kComIndexes) return;  // no address to look at: the open fails
  ChooseCom34Address(index);
  const std::uint16_t base = ComBaseTable[index];
  UartDetect(base, false);
  if (!UartFifoEnabled(base)) UartSetFifo(base, true, kFifoTrigger);
}

}  // namespace

void PortOpenStartup() {
  PortHandle = nullptr;
  UartInUse = false;
  DoorModem = nullptr;
}

void DoorOpenPort() {
  PortHandle = nullptr;
  const bool fossil = RecordNumber(CallerRecord, caller_field::CommDriver) == kCommDriverFossil;
  if (fossil) {
    DriverInstallFossil();
    UartInUse = false;
  } else {
    DriverInstallUart();
    UartInUse = true;
  }
  const std::uint8_t index =
      static_cast<std::uint8_t>(RecordNumber(CallerRecord, caller_field::ComPort) - 1);
  if (UartInUse) {
    UseBoardAddress(index);
    PrepareUart(index);
  }
  PortTable.PortOpen(PortHandle, index, DoorSettings.ReceiveBufferSize,
                     DoorSettings.TransmitBufferSize);
  if (PortError != 0) StartupFailure(static_cast<std::uint8_t>(PortError % 256), kFailedToOpen);
  if (DoorSettings.CarrierCheck && !PortCarrier(PortHandle))
    StartupFailure(kExitNoCarrier, kNoCarrier);
  if (!UartInUse) PortSetOptions(PortHandle, kFossilOptions);
  PortSetDtr(PortHandle, true);
  PortSetRts(PortHandle, true);
  PortEnableHardwareFlow(PortHandle, kFlowHighMark, kFlowLowMark,
                         kFlowPaceWithRts | kFlowSendOnCts);
  ModemOpen(DoorModem, PortHandle);
  // Closing at exit must leave DTR and RTS up: the caller goes back to the
  // BBS still connected.
  if (PortOptionsSet(PortHandle, PortOptions::DropOnClose))
    PortClearOptions(PortHandle, PortOptions::DropOnClose);
}

void StartupFailure(std::uint8_t code, const String255& message) {
  StdOutWrite("\r\n");
  StdOutWriteLn((message.Str() + "\a").c_str());
  StdOutWriteLn(("Error code: " + std::to_string(code)).c_str());
  Halt(code);
}
