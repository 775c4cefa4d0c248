// The caller's port: opened once by DoorInit for a remote call.
#pragma once

#include <cstdint>

#include "comm/modem.h"
#include "comm/port_table.h"
#include "platform/pstring.h"

extern PortRef PortHandle;
extern bool UartInUse;
// The modem layer's record of the port, for the hang-up; none until the
// port is open.
extern ModemRef DoorModem;

// CommDriver of the caller's record that selects the FOSSIL driver.
inline constexpr std::uint8_t kCommDriverFossil = 3;

// No port, no modem record: a run starts with none open.
void PortOpenStartup();
void DoorOpenPort();
[[noreturn]] void StartupFailure(std::uint8_t code, const String255& message);
