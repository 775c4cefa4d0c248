// Time limits on the BIOS tick counter (safe across midnight), delays, and
// the time-slice release every wait loop of the serial layer and the kit
// makes on each pass.
#pragma once

#include <cstdint>

struct TickTimer {
  std::int32_t start = 0;
  std::int32_t end = 0;
};

// The BIOS tick count at 0040:006C.
std::int32_t TickCount();

void TimerStart(TickTimer& t, std::int32_t ticks);
void TimerStartSeconds(TickTimer& t, std::int32_t seconds);
bool TimerExpired(const TickTimer& t);
std::int32_t TimerElapsedTicks(const TickTimer& t);
std::int32_t TimerElapsedSeconds(const TickTimer& t);
std::int32_t TicksToSeconds(std::int32_t ticks);
std::int32_t SecondsToTicks(std::int32_t seconds);
void DelayTicks(std::int32_t ticks);
void DelayMs(std::uint16_t ms);

// Gives the rest of the processor's time slice to a multitasker.
void ReleaseTimeSlice();
