#include "platform/pc/speaker.h"

#include "platform/pc/machine.h"
#include "platform/pc/sysop_console.h"

void Speaker::Tone(std::uint16_t hz) {
  const bool wasSilent = m_log.empty() || m_log.back().hz == 0;
  m_log.push_back({m_machine.ClockSource().MonotonicMicros(), hz});
  // The sysop's terminal has no speaker: a bell marks the start of a sound.
  if (hz != 0 && wasSilent) m_sysop.Bell();
}
