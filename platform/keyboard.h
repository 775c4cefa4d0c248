// The BIOS keyboard as the runtime reads it: a key-available test and a key
// read that gives 0 and then the scan code for an extended key.
#pragma once

#include <cstdint>

bool KeyPressed();
std::uint8_t ReadKey();
