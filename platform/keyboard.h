// The BIOS keyboard as the runtime reads it: a key-available test and a key
// read that gives 0 and then the scan code for an extended key.
#pragma once

#include <cstdint>

bool KeyPressed();
std::uint8_t ReadKey();
// Drops the keys typed and not yet handed to the BIOS buffer: on a PC they
// would already be in the buffer, so an explicit flush must take them too.
void DropTypedKeys();
