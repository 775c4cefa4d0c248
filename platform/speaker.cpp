#include "platform/speaker.h"

#include "platform/pc/machine.h"
#include "platform/pc/speaker.h"

void Sound(std::uint16_t hz) { Pc().Beeper().Tone(hz); }
void NoSound() { Pc().Beeper().Tone(0); }

void Delay(std::uint16_t ms) {
  Machine& m = Pc();
  Clock& c = m.ClockSource();
  const std::uint64_t end = c.MonotonicMicros() + static_cast<std::uint64_t>(ms) * 1000;
  for (;;) {
    m.Window();
    const std::uint64_t now = c.MonotonicMicros();
    if (now >= end) break;
    const std::uint64_t left = end - now;
    c.Sleep(static_cast<std::uint32_t>(left < 1000 ? left : 1000));
  }
}
