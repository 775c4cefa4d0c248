#include "console/text_format.h"

#include <string>

#include "platform/dos.h"

const PString<9> DayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                "Thursday", "Friday", "Saturday"};
const PString<9> MonthNames[13] = {"",        "January",  "February", "March",  "April",
                                   "May",     "June",     "July",     "August", "September",
                                   "October", "November", "December"};

String255 NumberText(std::int32_t value, std::uint8_t width) {
  const std::string digits = std::to_string(value);
  String255 r;
  for (std::size_t i = digits.size(); i < width; ++i) r += ' ';
  r += digits;
  return r;
}

String255 TwoDigits(std::int16_t value) {
  String255 r = NumberText(value, 0);
  if (r.Length() == 1) return String255("0") + r.View();
  return r;
}

std::int16_t NumberOrZero(const String255& text) {
  std::string_view s = text.View();
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i >= s.size()) return 0;
  long v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return 0;
    v = v * 10 + (s[i] - '0');
    if (v > 32768) return 0;
  }
  if (negative) v = -v;
  if (v > 32767 || v < -32768) return 0;
  return static_cast<std::int16_t>(v);
}

String255 PadText(const String255& text, std::uint8_t width, char fill) {
  String255 r = LeftText(width, text);
  while (r.Length() < width) r += fill;
  return r;
}

String255 CenterString(const String255& text, std::uint8_t width, char fill) {
  const std::size_t len = text.Length();
  String255 r;
  for (std::size_t i = 0; i < width; ++i) r += fill;
  if (len <= width) {
    const std::size_t at = (width - len) / 2;
    for (std::size_t i = 0; i < len; ++i) r[at + i] = text[i];
  } else {
    const std::size_t from = (len - width) / 2;
    for (std::size_t i = 0; i < width; ++i) r[i] = text[from + i];
  }
  return r;
}

String255 LeftText(std::uint8_t count, const String255& text) {
  return String255(text.View().substr(0, count));
}

String255 UpperText(const String255& text) {
  String255 r = text;
  for (std::size_t i = 0; i < r.Length(); ++i)
    if (r[i] >= 'a' && r[i] <= 'z') r[i] = static_cast<std::uint8_t>(r[i] - 'a' + 'A');
  return r;
}

String255 TimeText(char style) {
  const DosTime t = DosGetTime();
  const int h = t.hour;
  const String255 rest = String255(":") + TwoDigits(t.minute) + ":" + TwoDigits(t.second);
  if (style == 'U' || style == 'u') {
    if (h >= 13) return NumberText(h - 12, 2) + rest + " p.m.";
    if (h == 12) return String255("12") + rest + " p.m.";
    return NumberText(h, 0) + rest + " a.m.";
  }
  return NumberText(h, 0) + rest;
}

String255 DateText(char style) {
  const DosDate d = DosGetDate();
  const String255 year = NumberText(d.year, 0);
  const String255 yy = String255(year.View().substr(2));
  switch (style) {
    case 'L':
    case 'l':
      return String255(DayNames[d.weekday]) + " " + MonthNames[d.month] + " " +
             NumberText(d.day, 0) + ", " + year;
    case 'M':
    case 'm':
      return LeftText(3, DayNames[d.weekday]) + " " + year + "-" + TwoDigits(d.month) + "-" +
             TwoDigits(d.day);
    case 'U':
    case 'u': return TwoDigits(d.month) + "/" + TwoDigits(d.day) + "/" + yy;
    default: return yy + "-" + TwoDigits(d.month) + "-" + TwoDigits(d.day);
  }
}
