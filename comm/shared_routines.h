// The small memory and text routines shared by the serial layer and the
// kit: a heap that answers a failed allocation with nil, an unsigned range
// test, a word as four hex digits, and a text in capitals.
#pragma once

#include <cstdint>

#include "platform/pstring.h"

PString<4> WordToHex(std::uint16_t value);
String255 UpperCaseString(const String255& s);
bool MemAllocate(void*& ref, std::uint16_t size);
void MemRelease(void*& ref, std::uint16_t size);
bool InRange(std::uint16_t value, std::uint16_t low, std::uint16_t high);
