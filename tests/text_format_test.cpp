// The text routines: numbers, fields, upper case, and the manual clock's
// date and time in each style.
#include "console/text_format.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "tests/virtual_pc.h"

namespace {

std::string Blanks(std::size_t n) { return std::string(n, ' '); }

// 59 characters shaped like the door's banner line (a blank first, four
// "^", four blanks last); the digits and letters show where each part went.
constexpr std::string_view kBannerText =
    " Door^ 0123456789 ^on the^ ABCDEFGHIJKLMNOPQRSTUVWXYZ!^    ";
static_assert(kBannerText.size() == 59);
const std::string kBanner(kBannerText);

struct TextCase {
  const char* name;
  std::function<std::string()> call;
  std::string expected;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

std::string Num(std::int16_t v) { return std::to_string(v); }

const TextCase kTextCases[] = {
    {"NumberText pads to the width", [] { return NumberText(5, 3).Str(); }, "  5"},
    {"NumberText never cuts", [] { return NumberText(12345, 3).Str(); }, "12345"},
    {"NumberText of a negative, no width", [] { return NumberText(-7, 0).Str(); }, "-7"},
    {"NumberText counts the sign in the width", [] { return NumberText(-7, 4).Str(); }, "  -7"},
    {"NumberText of zero", [] { return NumberText(0, 0).Str(); }, "0"},
    {"NumberText of the lowest 32-bit value", [] { return NumberText(INT32_MIN, 0).Str(); },
     "-2147483648"},
    {"NumberText in the widest field", [] { return NumberText(123, 255).Str(); },
     Blanks(252) + "123"},

    {"TwoDigits puts a 0 before one digit", [] { return TwoDigits(7).Str(); }, "07"},
    {"TwoDigits of zero", [] { return TwoDigits(0).Str(); }, "00"},
    {"TwoDigits leaves two digits", [] { return TwoDigits(10).Str(); }, "10"},
    {"TwoDigits leaves three digits", [] { return TwoDigits(123).Str(); }, "123"},
    {"TwoDigits of -5 already has two characters", [] { return TwoDigits(-5).Str(); }, "-5"},

    {"NumberOrZero of an empty text", [] { return Num(NumberOrZero("")); }, "0"},
    {"NumberOrZero of a letter", [] { return Num(NumberOrZero("x")); }, "0"},
    {"NumberOrZero of a digit", [] { return Num(NumberOrZero("7")); }, "7"},
    {"NumberOrZero skips leading blanks", [] { return Num(NumberOrZero("  42")); }, "42"},
    {"NumberOrZero takes a plus sign", [] { return Num(NumberOrZero("+5")); }, "5"},
    {"NumberOrZero takes a minus sign", [] { return Num(NumberOrZero(" -12")); }, "-12"},
    {"NumberOrZero of the highest 16-bit value", [] { return Num(NumberOrZero("32767")); },
     "32767"},
    {"NumberOrZero of the lowest 16-bit value", [] { return Num(NumberOrZero("-32768")); },
     "-32768"},
    {"NumberOrZero: 32768 does not fit", [] { return Num(NumberOrZero("32768")); }, "0"},
    {"NumberOrZero: -32769 does not fit", [] { return Num(NumberOrZero("-32769")); }, "0"},
    {"NumberOrZero: 65543 does not wrap to 7", [] { return Num(NumberOrZero("65543")); }, "0"},
    {"NumberOrZero: many digits do not wrap",
     [] { return Num(NumberOrZero("18446744073709551623")); }, "0"},
    {"NumberOrZero of a sign alone", [] { return Num(NumberOrZero("-")); }, "0"},
    {"NumberOrZero of two signs", [] { return Num(NumberOrZero("--5")); }, "0"},
    {"NumberOrZero: a letter after digits", [] { return Num(NumberOrZero("12a")); }, "0"},
    {"NumberOrZero: a trailing blank", [] { return Num(NumberOrZero("5 ")); }, "0"},

    {"PadText fills up", [] { return PadText("abc", 5, '*').Str(); }, "abc**"},
    {"PadText cuts", [] { return PadText("abcdef", 3, ' ').Str(); }, "abc"},
    {"PadText of an exact fit", [] { return PadText("ab", 2, '-').Str(); }, "ab"},
    {"PadText of an empty text", [] { return PadText("", 3, '.').Str(); }, "..."},
    {"PadText to width 0", [] { return PadText("abc", 0, '.').Str(); }, ""},

    {"CenterString: the smaller half on the left", [] { return CenterString("ab", 5, '-').Str(); },
     "-ab--"},
    {"CenterString: an even margin", [] { return CenterString("ab", 6, '-').Str(); }, "--ab--"},
    {"CenterString: the banner in 84", [] { return CenterString(kBannerText, 84, ' ').Str(); },
     Blanks(12) + kBanner + Blanks(13)},
    {"CenterString: an exact fit", [] { return CenterString("abc", 3, '*').Str(); }, "abc"},
    {"CenterString of an empty text", [] { return CenterString("", 3, '*').Str(); }, "***"},
    {"CenterString: cut one at each end", [] { return CenterString("abcdef", 4, ' ').Str(); },
     "bcde"},
    {"CenterString: cut with one more at the end",
     [] { return CenterString("abcdefg", 4, ' ').Str(); }, "bcde"},
    {"CenterString: the banner cut to 50", [] { return CenterString(kBannerText, 50, ' ').Str(); },
     kBanner.substr(4, 50)},
    {"CenterString to width 0", [] { return CenterString("abc", 0, '*').Str(); }, ""},

    {"LeftText of fewer", [] { return LeftText(3, "abcdef").Str(); }, "abc"},
    {"LeftText of more than the text has", [] { return LeftText(10, "abc").Str(); }, "abc"},
    {"LeftText of none", [] { return LeftText(0, "abc").Str(); }, ""},

    {"UpperText changes only a to z",
     [] { return UpperText("az AZ 09 `{@[ \x84\x81 mixed Case").Str(); },
     "AZ AZ 09 `{@[ \x84\x81 MIXED CASE"},
};

class TextFormat : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextFormat, Result) {
  const TextCase& c = GetParam();
  VirtualPc pc;
  EXPECT_EQ(c.call(), c.expected);
}

std::string TestName(const char* name) {
  std::string s;
  for (const char* p = name; *p; ++p) s += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return s;
}

INSTANTIATE_TEST_SUITE_P(Routines, TextFormat, ::testing::ValuesIn(kTextCases),
                         [](const auto& info) { return TestName(info.param.name); });

struct ClockCase {
  const char* name;
  String255 (*routine)(char);
  char style;
  int year, month, day, hour, minute, second;
  std::string expected;
};

void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

const ClockCase kClockCases[] = {
    {"U just after midnight", TimeText, 'U', 1998, 12, 21, 0, 15, 0, "0:15:00 a.m."},
    {"U at noon", TimeText, 'U', 1998, 12, 21, 12, 0, 0, "12:00:00 p.m."},
    {"U last second of the day", TimeText, 'U', 1998, 12, 21, 23, 59, 59, "11:59:59 p.m."},
    {"U morning, one-digit hour", TimeText, 'U', 1998, 12, 21, 9, 7, 5, "9:07:05 a.m."},
    {"U afternoon, one-digit hour padded", TimeText, 'U', 1998, 12, 21, 13, 5, 9, " 1:05:09 p.m."},
    {"U last second before noon", TimeText, 'U', 1998, 12, 21, 11, 59, 59, "11:59:59 a.m."},
    {"u is U", TimeText, 'u', 1998, 12, 21, 22, 0, 0, "10:00:00 p.m."},
    {"E morning", TimeText, 'E', 1998, 12, 21, 9, 5, 3, "9:05:03"},
    {"E afternoon", TimeText, 'E', 1998, 12, 21, 17, 30, 0, "17:30:00"},
    {"E at midnight", TimeText, 'e', 1998, 12, 21, 0, 0, 0, "0:00:00"},
    {"other style is the 24-hour clock", TimeText, 'X', 1998, 12, 21, 23, 59, 59, "23:59:59"},

    {"L", DateText, 'L', 1998, 12, 21, 14, 30, 0, "Monday December 21, 1998"},
    {"M", DateText, 'M', 1998, 12, 21, 14, 30, 0, "Mon 1998-12-21"},
    {"U", DateText, 'U', 1998, 12, 21, 14, 30, 0, "12/21/98"},
    {"other style", DateText, 'X', 1998, 12, 21, 14, 30, 0, "98-12-21"},
    {"L on 1 January 2000", DateText, 'L', 2000, 1, 1, 0, 0, 0, "Saturday January 1, 2000"},
    {"M on 1 January 2000", DateText, 'M', 2000, 1, 1, 0, 0, 0, "Sat 2000-01-01"},
    {"U on 1 January 2000", DateText, 'U', 2000, 1, 1, 0, 0, 0, "01/01/00"},
    {"other style on 1 January 2000", DateText, 'X', 2000, 1, 1, 0, 0, 0, "00-01-01"},
    {"E is an other style", DateText, 'E', 2000, 1, 1, 0, 0, 0, "00-01-01"},
    {"l is L", DateText, 'l', 1999, 9, 1, 8, 0, 0, "Wednesday September 1, 1999"},
    {"m is M", DateText, 'm', 1999, 9, 1, 8, 0, 0, "Wed 1999-09-01"},
    {"u is U", DateText, 'u', 1999, 9, 1, 8, 0, 0, "09/01/99"},
};

class ClockText : public ::testing::TestWithParam<ClockCase> {};

TEST_P(ClockText, Result) {
  const ClockCase& c = GetParam();
  VirtualPc pc;
  pc.clock().Set(static_cast<std::uint16_t>(c.year), static_cast<std::uint8_t>(c.month),
                 static_cast<std::uint8_t>(c.day), static_cast<std::uint8_t>(c.hour),
                 static_cast<std::uint8_t>(c.minute), static_cast<std::uint8_t>(c.second));
  EXPECT_EQ(c.routine(c.style).Str(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Styles, ClockText, ::testing::ValuesIn(kClockCases), [](const auto& info) {
  return std::string(info.param.routine == TimeText ? "Time_" : "Date_") +
         TestName(info.param.name);
});

}  // namespace
