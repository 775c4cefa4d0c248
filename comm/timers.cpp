#include "comm/timers.h"

#include <cstdlib>

#include "platform/bios_data.h"
#include "platform/intr.h"
#include "platform/speaker.h"

std::uint16_t LoopsPerMs = 1;

namespace {

// Gives up the time slice while a delay runs out, as every wait loop does.
void GiveUpSlice() {
  Registers r;
  r.ax = 0x1000;
  Intr(0x15, r);
}

}  // namespace

std::int32_t TickCount() { return static_cast<std::int32_t>(PeekD(bda::kSegment, bda::kTickCount)); }

void TimerStart(TickTimer& t, std::int32_t ticks) {
  if (ticks > kTicksPerDayCount) ticks = kTicksPerDayCount;
  t.start = TickCount();
  t.end = t.start + ticks;
}

void TimerStartSeconds(TickTimer& t, std::int32_t seconds) { TimerStart(t, SecondsToTicks(seconds)); }

bool TimerExpired(const TickTimer& t) {
  const std::int32_t now = TickCount();
  if (now > t.end) return true;
  if (now < t.start) return now + kTicksPerDayCount > t.end;
  return false;
}

std::int32_t TimerElapsedTicks(const TickTimer& t) {
  const std::int32_t now = TickCount();
  if (now >= t.start) return now - t.start;
  return kTicksPerDayCount - t.start + now;
}

std::int32_t TimerElapsedSeconds(const TickTimer& t) { return TicksToSeconds(TimerElapsedTicks(t)); }

std::int32_t TicksToSeconds(std::int32_t ticks) { return (ticks + 9) * 92 / 1675; }
std::int32_t SecondsToTicks(std::int32_t seconds) { return seconds * 1675 / 92; }

void DelayTicks(std::int32_t ticks) {
  if (ticks <= 0) return;
  TickTimer t;
  TimerStart(t, ticks);
  while (!TimerExpired(t)) GiveUpSlice();
}

// A host counts far more rounds per tick than 16 bits hold, and a busy
// loop would burn the processor a door shares with other nodes: delays
// wait on the machine's clock instead, and the count is kept for what it
// documents.
void DelayCalibrate() { LoopsPerMs = 1; }

void DelayMs(std::uint16_t ms) {
  if (ms == 0) return;
  Delay(ms);
}

String255 UpperCaseString(const String255& s) {
  String255 r = s;
  for (std::size_t i = 0; i < r.Length(); ++i)
    if (r[i] >= 'a' && r[i] <= 'z') r[i] = static_cast<std::uint8_t>(r[i] - 32);
  return r;
}

PString<4> WordToHex(std::uint16_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  PString<4> s;
  for (int shift = 12; shift >= 0; shift -= 4) s += kDigits[(value >> shift) & 0x0F];
  return s;
}

// The heap answers a failed allocation with nil instead of ending the program.
bool MemAllocate(void*& ref, std::uint16_t size) {
  ref = std::malloc(size == 0 ? 1 : size);
  return ref != nullptr;
}

void MemRelease(void*& ref, std::uint16_t) {
  if (ref == nullptr) return;
  std::free(ref);
  ref = nullptr;
}

bool InRange(std::uint16_t value, std::uint16_t low, std::uint16_t high) {
  return low <= value && value <= high;
}

void TimersStartup() { DelayCalibrate(); }
