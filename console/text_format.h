// Numbers, fields, upper case and the clock's date and time as text.
#pragma once

#include <cstdint>

#include "platform/pstring.h"

extern const PString<9> DayNames[7];     // 0 = Sunday
extern const PString<9> MonthNames[13];  // 1..12; entry 0 unused

String255 NumberText(std::int32_t value, std::uint8_t width);
String255 TwoDigits(std::int16_t value);
std::int16_t NumberOrZero(const String255& text);
String255 PadText(const String255& text, std::uint8_t width, char fill);
String255 CenterString(const String255& text, std::uint8_t width, char fill);
String255 LeftText(std::uint8_t count, const String255& text);
String255 UpperText(const String255& text);
String255 TimeText(char style);
String255 DateText(char style);
