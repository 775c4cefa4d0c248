// The machine's one clock: DOS date and time and the BIOS tick count come
// from it. Host local time by default; tests use a manual clock so that long
// limits pass in milliseconds.
#pragma once

#include <cstdint>

struct DateTime {
  std::uint16_t year = 1980;
  std::uint8_t month = 1;  // 1..12
  std::uint8_t day = 1;
  std::uint8_t weekday = 2;  // 0 = Sunday; 1 January 1980 was a Tuesday
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  std::uint8_t hundredths = 0;
};

// A PC's timer ticks 1573040 times a day (0x1800B0) and wraps at midnight.
inline constexpr std::uint32_t TicksPerDay = 1573040;

class Clock {
 public:
  virtual ~Clock() = default;
  // Wall-clock local date and time.
  virtual DateTime Now() = 0;
  // Microseconds on a monotonic scale; only differences matter.
  virtual std::uint64_t MonotonicMicros() = 0;
  // Gives the host the processor for at most the given time; a manual
  // clock simply moves on instead.
  virtual void Sleep(std::uint32_t micros) = 0;
};

// Days from 1 January 1980 to a Gregorian date.
std::int32_t DaysSince1980(std::uint16_t year, std::uint8_t month, std::uint8_t day);

// Weekday of a Gregorian date, 0 = Sunday.
std::uint8_t WeekdayOf(std::uint16_t year, std::uint8_t month, std::uint8_t day);

// A clock that moves only when told to (and by the time a sleep asks for).
class ManualClock : public Clock {
 public:
  ManualClock(std::uint16_t year, std::uint8_t month, std::uint8_t day, std::uint8_t hour,
              std::uint8_t minute, std::uint8_t second);
  DateTime Now() override;
  std::uint64_t MonotonicMicros() override { return m_micros; }
  void Sleep(std::uint32_t micros) override { Advance(micros); }

  void Advance(std::uint64_t micros);
  void AdvanceSeconds(std::uint64_t seconds) { Advance(seconds * 1000000); }
  void Set(std::uint16_t year, std::uint8_t month, std::uint8_t day, std::uint8_t hour,
           std::uint8_t minute, std::uint8_t second);

 private:
  std::int64_t m_days = 0;        // days since 1 January 1980
  std::uint64_t m_dayMicros = 0;  // microseconds since midnight
  std::uint64_t m_micros = 0;     // monotonic
};
