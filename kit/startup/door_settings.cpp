#include "kit/startup/door_settings.h"

#include "platform/clock.h"

// The kit-wide switches and mode flags, at the start values their record
// gives them; ProgramStartup puts them back there.
DoorSettingsRecord DoorSettings;

std::int16_t MinutesAllowed = 0;
std::uint16_t StartHour = 0;
std::uint16_t StartMinute = 0;
std::int32_t StartDay = 0;

namespace {

// DOS gives the date and the time in two calls and midnight may pass
// between the two, which would put the reading a whole day out; so the
// date is read on both sides of the time and the pair kept only when it
// did not move. It moves at most once a day, so a second try holds; the
// bound only keeps a broken clock from hanging the door.
constexpr int kClockReadTries = 4;

}  // namespace

ClockReading ReadClock() {
  ClockReading r{};
  for (int i = 0; i < kClockReadTries; ++i) {
    const DosDate before = DosGetDate();
    r.time = DosGetTime();
    const DosDate after = DosGetDate();
    r.day = DaysSince1980(before.year, before.month, before.day);
    if (r.day == DaysSince1980(after.year, after.month, after.day)) break;
  }
  return r;
}

void MarkCallStart() {
  const ClockReading now = ReadClock();
  StartHour = now.time.hour;
  StartMinute = now.time.minute;
  StartDay = now.day;
}

void DoorSettingsStartup() {
  DoorSettings = DoorSettingsRecord{};
  MinutesAllowed = 0;
  StartHour = StartMinute = 0;
  StartDay = 0;
}
