// The caller's port: opened once by DoorInit for a remote call.
#pragma once

#include <cstdint>

#include "comm/port_table.h"
#include "platform/pstring.h"

extern PortRef PortHandle;

void DoorOpenPort();
[[noreturn]] void StartupFailure(std::uint8_t code, const String255& message);
