// The PC speaker and the runtime's millisecond delay.
#pragma once

#include <cstdint>

void Sound(std::uint16_t hz);
void NoSound();
void Delay(std::uint16_t ms);
