#include "comm/timers.h"

#include "platform/bios_data.h"
#include "platform/clock.h"
#include "platform/intr.h"
#include "platform/speaker.h"

namespace {

// The day's ticks as the signed count the timers compare with.
constexpr std::int32_t kDay = static_cast<std::int32_t>(TicksPerDay);

// The two multitasker calls (giving up the time slice, releasing the
// virtual machine's slice), issued every time without asking whether a
// multitasker is there; neither answer is looked at.
constexpr std::uint8_t kSystemServices = 0x15;
constexpr std::uint16_t kReleaseSlice = 0x1000;
constexpr std::uint8_t kMultiplex = 0x2F;
constexpr std::uint16_t kReleaseVmSlice = 0x1680;

}  // namespace

std::int32_t TickCount() {
  return static_cast<std::int32_t>(PeekD(bda::kSegment, bda::kTickCount));
}

void TimerStart(TickTimer& t, std::int32_t ticks) {
  if (ticks > kDay) ticks = kDay;
  t.start = TickCount();
  t.end = t.start + ticks;
}

void TimerStartSeconds(TickTimer& t, std::int32_t seconds) {
  TimerStart(t, SecondsToTicks(seconds));
}

bool TimerExpired(const TickTimer& t) {
  const std::int32_t now = TickCount();
  if (now > t.end) return true;
  if (now < t.start) return now + kDay > t.end;
  return false;
}

std::int32_t TimerElapsedTicks(const TickTimer& t) {
  const std::int32_t now = TickCount();
  if (now >= t.start) return now - t.start;
  return kDay - t.start + now;
}

std::int32_t TimerElapsedSeconds(const TickTimer& t) {
  return TicksToSeconds(TimerElapsedTicks(t));
}

std::int32_t TicksToSeconds(std::int32_t ticks) { return (ticks + 9) * 92 / 1675; }
std::int32_t SecondsToTicks(std::int32_t seconds) { return seconds * 1675 / 92; }

void DelayTicks(std::int32_t ticks) {
  if (ticks <= 0) return;
  TickTimer t;
  TimerStart(t, ticks);
  while (!TimerExpired(t)) ReleaseTimeSlice();
}

// A host counts far more rounds per tick than 16 bits hold, and a busy
// loop would burn the processor a door shares with other nodes: a delay
// waits on the machine's clock instead, so there is no loop to calibrate.
void DelayMs(std::uint16_t ms) {
  if (ms == 0) return;
  Delay(ms);
}

void ReleaseTimeSlice() {
  Registers r;
  r.ax = kReleaseSlice;
  Intr(kSystemServices, r);
  r = Registers{};
  r.ax = kReleaseVmSlice;
  Intr(kMultiplex, r);
}
