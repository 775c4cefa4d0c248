// The kit's end: runs once on every way out after DoorInit.
#pragma once

#include <cstdint>

#include "platform/pstring.h"

void DoorExitHandler();
// Closes the caller's port (DTR stays up) and stops watching carrier.
void DoorClosePort();
void WriteErrorLine(std::uint8_t n);
String255 ErrorCategory(std::uint8_t n);
String255 ErrorText(std::uint8_t n);
