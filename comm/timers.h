// Time limits on the BIOS tick counter (safe across midnight), delays, and
// the small shared routines of the serial layer.
#pragma once

#include <cstdint>

#include "platform/pstring.h"

inline constexpr std::int32_t kTicksPerDayCount = 1573040;  // 0x1800B0

struct TickTimer {
  std::int32_t start = 0;
  std::int32_t end = 0;
};

extern std::uint16_t LoopsPerMs;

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
void DelayCalibrate();

String255 UpperCaseString(const String255& s);
PString<4> WordToHex(std::uint16_t value);
bool MemAllocate(void*& ref, std::uint16_t size);
void MemRelease(void*& ref, std::uint16_t size);
bool InRange(std::uint16_t value, std::uint16_t low, std::uint16_t high);

void TimersStartup();
