#include "platform/clock.h"

namespace {

// Days from 1 January 1970 for a Gregorian date (Howard Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

const std::int64_t kEpoch1980 = DaysFromCivil(1980, 1, 1);
constexpr std::uint64_t kMicrosPerDay = 86400ull * 1000000ull;

}  // namespace

std::int32_t DaysSince1980(std::uint16_t year, std::uint8_t month, std::uint8_t day) {
  return static_cast<std::int32_t>(DaysFromCivil(year, month, day) - kEpoch1980);
}

std::uint8_t WeekdayOf(std::uint16_t year, std::uint8_t month, std::uint8_t day) {
  const std::int64_t days = DaysFromCivil(year, month, day);
  // 1 January 1970 was a Thursday.
  return static_cast<std::uint8_t>(((days % 7) + 7 + 4) % 7);
}

ManualClock::ManualClock(std::uint16_t year, std::uint8_t month, std::uint8_t day,
                         std::uint8_t hour, std::uint8_t minute, std::uint8_t second) {
  Set(year, month, day, hour, minute, second);
}

void ManualClock::Set(std::uint16_t year, std::uint8_t month, std::uint8_t day, std::uint8_t hour,
                      std::uint8_t minute, std::uint8_t second) {
  m_days = DaysFromCivil(year, month, day) - kEpoch1980;
  m_dayMicros = (static_cast<std::uint64_t>(hour) * 3600 + minute * 60 + second) * 1000000ull;
}

void ManualClock::Advance(std::uint64_t micros) {
  m_micros += micros;
  m_dayMicros += micros;
  m_days += static_cast<std::int64_t>(m_dayMicros / kMicrosPerDay);
  m_dayMicros %= kMicrosPerDay;
}

DateTime ManualClock::Now() {
  std::int64_t y;
  unsigned m, d;
  CivilFromDays(m_days + kEpoch1980, y, m, d);
  DateTime t;
  t.year = static_cast<std::uint16_t>(y);
  t.month = static_cast<std::uint8_t>(m);
  t.day = static_cast<std::uint8_t>(d);
  t.weekday = WeekdayOf(t.year, t.month, t.day);
  const std::uint64_t s = m_dayMicros / 1000000;
  t.hour = static_cast<std::uint8_t>(s / 3600);
  t.minute = static_cast<std::uint8_t>(s / 60 % 60);
  t.second = static_cast<std::uint8_t>(s % 60);
  t.hundredths = static_cast<std::uint8_t>(m_dayMicros / 10000 % 100);
  return t;
}
