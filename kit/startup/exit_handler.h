// The kit's end: runs once on every way out after DoorInit.
#pragma once

#include <cstdint>

#include "platform/pstring.h"

void DoorExitHandler();
void WriteErrorLine(std::uint8_t n);
String255 ErrorCategory(std::uint8_t n);
String255 ErrorText(std::uint8_t n);
