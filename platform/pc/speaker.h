// The PC speaker: every tone it was told to make, kept as a log a test can
// read; the sysop hears a bell where a sound starts.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/pc/device.h"

class Machine;
class SysopConsole;

// A sound the speaker made: frequency (0 = silence) from a monotonic time.
struct SpeakerEvent {
  std::uint64_t micros = 0;
  std::uint16_t hz = 0;
};

class Speaker final : public Device {
 public:
  Speaker(Machine& machine, SysopConsole& sysop) : m_machine(machine), m_sysop(sysop) {}

  // A tone of hz from now on; 0 is silence.
  void Tone(std::uint16_t hz);
  const std::vector<SpeakerEvent>& Log() const { return m_log; }

 private:
  Machine& m_machine;
  SysopConsole& m_sysop;
  std::vector<SpeakerEvent> m_log;
};
