#include "kit/output/colour_codes.h"

#include "kit/output/door_output.h"
#include "kit/startup/door_settings.h"
#include "kit/startup/host_files.h"
#include "platform/pc_text.h"

namespace {

String255 BbsColourString(int n) {
  static const RecordField* const kColourTexts[] = {
      &config_field::ColorText1, &config_field::ColorText2, &config_field::ColorText3,
      &config_field::ColorText4};
  return RecordString(BbsConfig, *kColourTexts[n - 1]);
}

char Digit(int pcColour) { return AnsiColorDigits[pcColour & 7]; }

String255 Esc(std::string_view rest) {
  String255 s;
  s += kEsc;
  s += rest;
  return s;
}

bool IsHex(std::uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
int HexValue(std::uint8_t c) {
  if (c <= '9') return c - '0';
  return (c & ~0x20) - 'A' + 10;
}

// Joins the output built so far with what is left of the input.
void Finish(String255& text, const String255& out, std::size_t rest) {
  String255 joined = out;
  joined += text.View().substr(rest);
  text = joined;
}

}  // namespace

String255 PipeCodeSequence(std::uint8_t n) {
  if (n <= 15) return ForegroundSequence(n) + "m";
  if (n >= 20 && n <= 35) return ForegroundSequence(static_cast<std::uint8_t>(n - 20 + 128)) + "m";
  if (n >= 40 && n <= 47) return BackgroundSequence(static_cast<std::uint8_t>(n - 40)) + "m";
  if (n >= 51 && n <= 54) return BbsColourString(n - 50);
  return String255();
}

String255 ColourCodeSequence(std::uint8_t code) {
  const int b = code >> 4, f = code & 0x0F, g = f % 8;
  String255 s;
  if (b == 0) {
    s = Esc("[0m") + Esc(f < 8 ? "[0;" : "[1;");
    s += '3';
    s += Digit(g);
    s += 'm';
  } else if (b <= 7 && f == 0x0F) {
    s = Esc("[0;1;4");
    s += Digit(b);
    s += 'm';
  } else if (b <= 7) {
    s = Esc(f < 8 ? "[0;" : "[1;");
    s += '3';
    s += Digit(g);
    s += ";4";
    s += Digit(b);
    s += 'm';
  } else if (b == 8 && f == 8) {
    s = Esc("[1;30m") + Esc("[5m");
  } else if (b == 8) {
    s = Esc("[0;3");
    s += Digit(g);
    s += 'm';
    s += Esc("[5m");
  } else if (code == 0x90) {
    s = Esc("[00m");
  } else if (code >= 0x91 && code <= 0x94) {
    s = BbsColourString(f);
  }
  return s;
}

void TranslatePipeCodes(String255& text) {
  String255 out;
  std::size_t pos = 0;
  const std::size_t len = text.Length();
  for (;;) {
    const std::size_t bar = text.View().find('|', pos);
    if (bar == std::string_view::npos) break;
    const bool code = bar + 2 < len && text[bar + 1] >= '0' && text[bar + 1] <= '5' &&
                      text[bar + 2] >= '0' && text[bar + 2] <= '9';
    if (!code) {
      out += text.View().substr(pos, bar + 1 - pos);
      pos = bar + 1;
      continue;
    }
    out += text.View().substr(pos, bar - pos);
    const auto n = static_cast<std::uint8_t>((text[bar + 1] - '0') * 10 + (text[bar + 2] - '0'));
    pos = bar + 3;
    if (DoorSettings.Ansi) out += PipeCodeSequence(n);
  }
  Finish(text, out, pos);
}

void TranslateColourCodes(String255& text) {
  String255 out;
  std::size_t pos = 0;
  const std::size_t len = text.Length();
  for (;;) {
    const std::size_t at = text.View().find('@', pos);
    if (at == std::string_view::npos) break;
    const bool code = at + 3 < len && (text[at + 1] == 'X' || text[at + 1] == 'x') &&
                      text[at + 2] >= '0' && text[at + 2] <= '9' && IsHex(text[at + 3]);
    if (!code) {
      out += text.View().substr(pos, at + 1 - pos);
      pos = at + 1;
      continue;
    }
    out += text.View().substr(pos, at - pos);
    const auto value =
        static_cast<std::uint8_t>((text[at + 2] - '0') * 16 + HexValue(text[at + 3]));
    pos = at + 4;
    if (DoorSettings.Ansi) out += ColourCodeSequence(value);
  }
  Finish(text, out, pos);
}
