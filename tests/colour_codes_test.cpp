// Pipe codes and @X codes as the caller receives them, and what each @X
// code leaves as the local screen's attribute.
#include "kit/output/colour_codes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "console/ansi_emulator.h"
#include "kit/output/door_output.h"
#include "kit/startup/door_settings.h"
#include "kit/startup/host_files.h"
#include "platform/console.h"
#include "tests/virtual_pc.h"
#include "tests/wire_recorder.h"

namespace {

// A macro so that literal concatenation keeps a following digit out of the
// escape ("\x1b" "1", not "\x1b1").
#define ESC "\x1b"

// Colour strings unlike any sequence a code computes, two of them holding
// codes of their own, so an insertion that is scanned again shows.
const char kColour1[] = ESC "[0;31m";
const char kColour2[] = "|07";
const char kColour3[] = "@X07";
const char kColour4[] = ESC "[1;35m";

void SetColourStrings() {
  SetRecordString(BbsConfig, config_field::ColorText1, kColour1);
  SetRecordString(BbsConfig, config_field::ColorText2, kColour2);
  SetRecordString(BbsConfig, config_field::ColorText3, kColour3);
  SetRecordString(BbsConfig, config_field::ColorText4, kColour4);
}

// The text with bytes past its end that would complete a code, so that a
// scan looking beyond the end shows.
String255 WithTrailingDigits(const std::string& text) {
  String255 s(text + "0707");
  s.SetLength(text.size());
  return s;
}

struct Case {
  const char* name;
  std::string input;
  bool ansi;
  std::string wire;
  const char* userName = nullptr;  // for the rows that go through a macro
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ColourCodes : public ::testing::TestWithParam<Case> {};

TEST_P(ColourCodes, WireBytes) {
  const Case& c = GetParam();
  VirtualPc pc;
  WireRecorder wire;
  const int status = pc.Run([&] {
    wire.Install();
    DoorSettings.CarrierCheck = false;
    DoorSettings.Ansi = c.ansi;
    SetColourStrings();
    if (c.userName) SetRecordString(CallerRecord, caller_field::UserName, String255(c.userName));
    DoorWrite(WithTrailingDigits(c.input));
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(wire.sent, c.wire);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ColourCodes,
    ::testing::Values(
        // @X codes: one row of each shape of sequence.
        Case{"x00", "@X00", true, ESC "[0m" ESC "[0;30m"},
        Case{"x07", "@X07", true, ESC "[0m" ESC "[0;37m"},
        Case{"x0F", "@X0F", true, ESC "[0m" ESC "[1;37m"},
        Case{"x10", "@X10", true, ESC "[0;30;44m"}, Case{"x1E", "@X1E", true, ESC "[1;33;44m"},
        Case{"x1FWithoutForegroundDigit", "@X1F", true, ESC "[0;1;44m"},
        Case{"x47", "@X47", true, ESC "[0;37;41m"}, Case{"x7F", "@X7F", true, ESC "[0;1;47m"},
        Case{"x80", "@X80", true, ESC "[0;30m" ESC "[5m"},
        Case{"x81", "@X81", true, ESC "[0;34m" ESC "[5m"},
        Case{"x89LikeX81", "@X89", true, ESC "[0;34m" ESC "[5m"},
        Case{"x88", "@X88", true, ESC "[1;30m" ESC "[5m"},
        Case{"x8E", "@X8E", true, ESC "[0;33m" ESC "[5m"}, Case{"x90", "@X90", true, ESC "[00m"},
        Case{"x91To94ColourStringsAsStored", "@X91.@X92.@X93.@X94", true,
             std::string(kColour1) + "." + kColour2 + "." + kColour3 + "." + kColour4},
        Case{"x0EUpper", "@X0E", true, ESC "[0m" ESC "[1;33m"},
        Case{"x0ELower", "@x0e", true, ESC "[0m" ESC "[1;33m"},
        Case{"xLetterFirstIsText", "@XG0", true, "@XG0"},
        Case{"xLetterSecondIsText", "@X0G", true, "@X0G"},
        Case{"xHexFirstIsText", "@XA0", true, "@XA0"},
        Case{"xTooShortIsText", "a@X0", true, "a@X0"},
        Case{"x9FRemoved", "Hi @X9F there", true, "Hi  there"},
        Case{"xAtBeforeCode", "a@@X10b", true, "a@" ESC "[0;30;44mb"},
        Case{"xAnsiOffRemoves", "A@X07B@X91C", false, "ABC"},
        // Pipe codes.
        Case{"pipe07", "|07", true, ESC "[0;37m"}, Case{"pipe14", "|14", true, ESC "[0;1;33m"},
        Case{"pipe20Blink", "|20", true, ESC "[5;30m"},
        Case{"pipe30BrightBlink", "|30", true, ESC "[5;1;32m"},
        Case{"pipe35", "|35", true, ESC "[5;1;37m"},
        Case{"pipe41Background", "|41", true, ESC "[44m"},
        Case{"pipe47Background", "|47", true, ESC "[47m"},
        Case{"pipe51To54ColourStringsAsStored", "|51.|52.|54", true,
             std::string(kColour1) + "." + kColour2 + "." + kColour4},
        Case{"pipeWithoutEntryRemoved", "a|16b|19c|36d|48e|50f|55g|59h", true, "abcdefgh"},
        Case{"pipeAnsiOffRemoves", "A|07B", false, "AB"},
        Case{"pipeAnsiOffColourStringRemoved", "A|51B", false, "AB"},
        Case{"pipeAloneAnsiOff", "|07", false, ""}, Case{"pipe7XIsText", "|7X", true, "|7X"},
        Case{"pipe60IsText", "|60", true, "|60"}, Case{"pipeLastIsText", "ab|", true, "ab|"},
        Case{"pipeNextToLastIsText", "ab|1", true, "ab|1"},
        Case{"pipeBarBeforeCode", "||07x", true, "|" ESC "[0;37mx"},
        // The order of the stages: a pipe code that a macro value holds is
        // text, an @X code that one holds is translated.
        Case{"macroValuePipeIsText", "@USERNAME@", true, "|07", "|07"},
        Case{"macroValueColourTranslated", "@USERNAME@!", true, ESC "[0m" ESC "[0;36m!", "@X03"},
        Case{"unexpandedMacroIsText", "@NOSUCH@ @X07", true, "@NOSUCH@ " ESC "[0m" ESC "[0;37m"}));

std::string CodeText(int code) {
  char s[8];
  std::snprintf(s, sizeof s, "@X%02X", code);
  return s;
}

// Every byte value as the two digits of an @X code: which have a sequence,
// and which are no code at all.
TEST(ColourCodeSet, ExactlyTheCodes00To94HaveASequence) {
  VirtualPc pc;
  WireRecorder wire;
  int withSequence = 0;
  pc.Run([&] {
    wire.Install();
    DoorSettings.CarrierCheck = false;
    DoorSettings.Ansi = true;
    SetColourStrings();
    for (int code = 0; code < 256; ++code) {
      const std::string text = CodeText(code);
      wire.sent.clear();
      DoorWrite(String255(text));
      if (code >= 0xA0) {
        EXPECT_EQ(wire.sent, text) << "a first digit A-F is no code: " << text;
        continue;
      }
      const String255 sequence = ColourCodeSequence(static_cast<std::uint8_t>(code));
      EXPECT_EQ(wire.sent, sequence.Str()) << text;
      EXPECT_EQ(!sequence.Empty(), code <= 0x94) << text;
      if (!sequence.Empty()) ++withSequence;
    }
  });
  EXPECT_EQ(withSequence, 149);
}

// On the local screen a code's sequence sets the attribute that the code
// names, from a fresh emulator each time.
TEST(ColourCodeSet, LocalAttributeIsTheCode) {
  for (int code = 0; code <= 0x87; ++code) {
    VirtualPc pc;
    ConsoleStartup();
    const String255 sequence = ColourCodeSequence(static_cast<std::uint8_t>(code));
    EmulatorWrite(sequence);
    EXPECT_EQ(TextAttr(), code) << CodeText(code);
  }
}

TEST(ColourCodeSet, BrightBlinkCodesRepeatTheNormalOnes) {
  for (int code = 0x89; code <= 0x8F; ++code)
    EXPECT_EQ(ColourCodeSequence(static_cast<std::uint8_t>(code)),
              ColourCodeSequence(static_cast<std::uint8_t>(code - 8)))
        << CodeText(code);
}

}  // namespace
