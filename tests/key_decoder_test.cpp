#include "platform/host/key_decoder.h"

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace host {
// Failures show keys the way the BIOS documentation writes them.
void PrintTo(const Keystroke& k, std::ostream* os) {
  char text[24];
  std::snprintf(text, sizeof text, "{%04X shift %02X}", k.code, k.shift);
  *os << text;
}
}  // namespace host

namespace {

using host::Keystroke;

// Kept as a macro so that literal concatenation stops a following hex digit
// from joining the escape ("\x1b" "a", not "\x1ba").
#define ESC "\x1b"

constexpr std::uint8_t S = 0x02, C = 0x04, A = 0x08;

struct Row {
  const char* name;
  std::vector<std::string> chunks;  // one Feed per chunk
  std::vector<Keystroke> expected;
  std::uint64_t gapMicros = 1000;  // between chunks
};

// clang-format off
const std::vector<Row> kRows = {
    // Typing keys, any terminal.
    {"letters digit space", {"aA1 "}, {{0x1E61, 0}, {0x1E41, S}, {0x0231, 0}, {0x3920, 0}}},
    {"shifted punctuation", {"!@~?{\"+"},
     {{0x0221, S}, {0x0340, S}, {0x297E, S}, {0x353F, S}, {0x1A7B, S}, {0x2822, S}, {0x0D2B, S}}},
    {"plain punctuation", {"-=[];'`\\,./"},
     {{0x0C2D, 0}, {0x0D3D, 0}, {0x1A5B, 0}, {0x1B5D, 0}, {0x273B, 0}, {0x2827, 0},
      {0x2960, 0}, {0x2B5C, 0}, {0x332C, 0}, {0x342E, 0}, {0x352F, 0}}},
    {"Enter as CR and as LF", {"\r\n"}, {{0x1C0D, 0}, {0x1C0D, 0}}},
    {"Tab, Backspace as DEL and as BS", {"\t\x7f\b"}, {{0x0F09, 0}, {0x0E08, 0}, {0x0E08, 0}}},
    {"Ctrl+letters", {"\x01\x03\x11\x1a"},
     {{0x1E01, C}, {0x2E03, C}, {0x1011, C}, {0x2C1A, C}}},
    {"Ctrl+@ \\ ] ^ _", {std::string("\0\x1c\x1d\x1e\x1f", 5)},
     {{0x0300, C}, {0x2B1C, C}, {0x1B1D, C}, {0x071E, C}, {0x0C1F, C}}},

    // Alt: xterm with metaSendsEscape, tmux, the Linux console all send ESC first.
    {"ESC+letter is Alt", {ESC "q" ESC "c" ESC "h" ESC "j" ESC "l" ESC "t" ESC "s" ESC "g" ESC "z"},
     {{0x1000, A}, {0x2E00, A}, {0x2300, A}, {0x2400, A}, {0x2600, A}, {0x1400, A}, {0x1F00, A},
      {0x2200, A}, {0x2C00, A}}},
    {"ESC+capital is Alt+Shift", {ESC "Q"}, {{0x1000, A | S}}},
    {"Alt+digits and number row", {ESC "1" ESC "9" ESC "0" ESC "-" ESC "="},
     {{0x7800, A}, {0x8000, A}, {0x8100, A}, {0x8200, A}, {0x8300, A}}},
    {"Alt+Enter Backspace Tab", {ESC "\r" ESC "\x7f" ESC "\t"},
     {{0x1C00, A}, {0x0E00, A}, {0xA500, A}}},
    {"ESC and letter in separate writes", {ESC, "x"}, {{0x2D00, A}}},
    {"lone ESC let out after the wait", {ESC}, {{0x011B, 0}}},
    {"Esc, a pause, then a letter", {ESC, "a"}, {{0x011B, 0}, {0x1E61, 0}}, 50000},
    {"Esc twice", {ESC ESC}, {{0x011B, 0}, {0x011B, 0}}},
    {"ESC [ on its own is Alt+[", {ESC "["}, {{0x1A00, A}}},

    // Function keys.
    {"xterm F1-F4", {ESC "OP" ESC "OQ" ESC "OR" ESC "OS"},
     {{0x3B00, 0}, {0x3C00, 0}, {0x3D00, 0}, {0x3E00, 0}}},
    {"xterm and tmux F5-F10", {ESC "[15~" ESC "[17~" ESC "[18~" ESC "[19~" ESC "[20~" ESC "[21~"},
     {{0x3F00, 0}, {0x4000, 0}, {0x4100, 0}, {0x4200, 0}, {0x4300, 0}, {0x4400, 0}}},
    {"rxvt F1-F4", {ESC "[11~" ESC "[12~" ESC "[13~" ESC "[14~"},
     {{0x3B00, 0}, {0x3C00, 0}, {0x3D00, 0}, {0x3E00, 0}}},
    {"Linux console F1-F5", {ESC "[[A" ESC "[[B" ESC "[[C" ESC "[[D" ESC "[[E"},
     {{0x3B00, 0}, {0x3C00, 0}, {0x3D00, 0}, {0x3E00, 0}, {0x3F00, 0}}},
    {"F11 F12", {ESC "[23~" ESC "[24~"}, {{0x8500, 0}, {0x8600, 0}}},
    {"xterm Shift+F-keys", {ESC "[1;2P" ESC "[15;2~" ESC "[21;2~" ESC "[23;2~" ESC "[24;2~"},
     {{0x5400, S}, {0x5800, S}, {0x5D00, S}, {0x8700, S}, {0x8800, S}}},
    {"xterm Ctrl+F-keys", {ESC "[1;5Q" ESC "[17;5~" ESC "[23;5~" ESC "[24;5~"},
     {{0x5F00, C}, {0x6300, C}, {0x8900, C}, {0x8A00, C}}},
    {"xterm Alt+F-keys", {ESC "[1;3S" ESC "[20;3~" ESC "[23;3~" ESC "[24;3~"},
     {{0x6B00, A}, {0x7000, A}, {0x8B00, A}, {0x8C00, A}}},
    {"Alt wins over Ctrl, Ctrl over Shift", {ESC "[1;7P" ESC "[1;6P" ESC "[1;8R"},
     {{0x6800, A | C}, {0x5E00, C | S}, {0x6A00, A | C | S}}},
    {"old xterm modifier after SS3", {ESC "O5P" ESC "O2S"}, {{0x5E00, C}, {0x5700, S}}},

    // Cursor and editing keys.
    {"xterm and Linux console arrows", {ESC "[A" ESC "[B" ESC "[C" ESC "[D" ESC "[H" ESC "[F"},
     {{0x4800, 0}, {0x5000, 0}, {0x4D00, 0}, {0x4B00, 0}, {0x4700, 0}, {0x4F00, 0}}},
    {"tmux application cursor keys", {ESC "OA" ESC "OB" ESC "OC" ESC "OD" ESC "OH" ESC "OF"},
     {{0x4800, 0}, {0x5000, 0}, {0x4D00, 0}, {0x4B00, 0}, {0x4700, 0}, {0x4F00, 0}}},
    {"editing keys, tmux and Linux console numbers",
     {ESC "[1~" ESC "[7~" ESC "[4~" ESC "[8~" ESC "[2~" ESC "[3~" ESC "[5~" ESC "[6~"},
     {{0x4700, 0}, {0x4700, 0}, {0x4F00, 0}, {0x4F00, 0}, {0x5200, 0}, {0x5300, 0}, {0x4900, 0},
      {0x5100, 0}}},
    {"xterm Shift+cursor keys", {ESC "[1;2A" ESC "[1;2D" ESC "[2;2~" ESC "[5;2~"},
     {{0x4800, S}, {0x4B00, S}, {0x5200, S}, {0x4900, S}}},
    {"xterm Ctrl+cursor keys",
     {ESC "[1;5D" ESC "[1;5C" ESC "[1;5F" ESC "[6;5~" ESC "[1;5H" ESC "[5;5~" ESC "[1;5A"
          ESC "[3;5~"},
     {{0x7300, C}, {0x7400, C}, {0x7500, C}, {0x7600, C}, {0x7700, C}, {0x8400, C}, {0x4800, C},
      {0x5300, C}}},
    {"xterm Alt and combined modifiers on cursor keys",
     {ESC "[1;3D" ESC "[5;3~" ESC "[1;4A" ESC "[1;6D" ESC "[1;7D" ESC "[1;8C"},
     {{0x4B00, A}, {0x4900, A}, {0x4800, A | S}, {0x7300, C | S}, {0x4B00, A | C},
      {0x4D00, A | C | S}}},
    {"rxvt shifted arrows", {ESC "[a" ESC "[b" ESC "[c" ESC "[d"},
     {{0x4800, S}, {0x5000, S}, {0x4D00, S}, {0x4B00, S}}},
    {"rxvt shifted editing keys", {ESC "[2$" ESC "[3$" ESC "[5$" ESC "[6$" ESC "[7$" ESC "[8$"},
     {{0x5200, S}, {0x5300, S}, {0x4900, S}, {0x5100, S}, {0x4700, S}, {0x4F00, S}}},
    {"rxvt Ctrl+arrows", {ESC "Oa" ESC "Od"}, {{0x4800, C}, {0x7300, C}}},
    {"Shift+Tab", {ESC "[Z"}, {{0x0F00, S}}},

    // Sequences cut across reads.
    {"CSI cut in three", {ESC "[", "1;5", "D"}, {{0x7300, C}}},
    {"SS3 cut after ESC", {ESC, "OP"}, {{0x3B00, 0}}},
    {"Linux F-key cut after each byte", {ESC "[", "[", "B"}, {{0x3C00, 0}}},
    {"sequence cut, then text", {ESC "[2", "4~x"}, {{0x8600, 0}, {0x2D78, 0}}},
    {"stale half sequence does not swallow the next key", {ESC "[1;5", "A"}, {{0x1E41, S}}, 50000},

    // What must never reach a DOS program.
    {"unknown sequences dropped",
     {ESC "[99~" ESC "[?1;2c" ESC "[<0;10;5M" ESC "[I" ESC "[1;99A" ESC "[E" ESC "Ox" "k"},
     {{0x256B, 0}}},
    {"half sequence dropped after the wait", {ESC "[1;5"}, {}},
    {"control byte breaks a sequence off", {ESC "[1\r"}, {{0x1C0D, 0}}},
    {"UTF-8 e-acute dropped", {"a\xc3" "\xa9" "b"}, {{0x1E61, 0}, {0x3062, 0}}},
    {"UTF-8 cut across reads dropped", {"\xc3", "\xa9" "z"}, {{0x2C7A, 0}}},
    {"Alt with a non-ASCII character dropped", {ESC "\xc3" "\xa9"}, {}},
};
// clang-format on

// Feeds the chunks as a terminal would, asking for a flush after each read
// at the same moment (nothing pending may come out early), and a last flush
// well after the wait. byteByByte splits every chunk into single bytes one
// millisecond apart, which a correct decoder cannot tell from the original.
std::vector<Keystroke> Decode(const Row& row, bool byteByByte) {
  host::KeyDecoder decoder;
  std::vector<Keystroke> out;
  std::uint64_t now = 1'000'000;
  auto feed = [&](const std::uint8_t* p, std::size_t n) {
    decoder.Feed(p, n, now, out);
    decoder.Flush(now, out);
  };
  for (std::size_t i = 0; i < row.chunks.size(); ++i) {
    if (i > 0) now += row.gapMicros;
    const auto* p = reinterpret_cast<const std::uint8_t*>(row.chunks[i].data());
    const std::size_t n = row.chunks[i].size();
    if (!byteByByte) {
      feed(p, n);
      continue;
    }
    for (std::size_t j = 0; j < n; ++j) {
      if (j > 0) now += 1000;
      feed(p + j, 1);
    }
  }
  decoder.Flush(now + host::KeyDecoder::kEscTimeoutMicros + 1, out);
  return out;
}

TEST(KeyDecoder, DecodesTerminalInputAsPcKeystrokes) {
  for (const Row& row : kRows) {
    EXPECT_EQ(Decode(row, false), row.expected) << row.name << " (as written)";
    EXPECT_EQ(Decode(row, true), row.expected) << row.name << " (one byte per read)";
  }
}

}  // namespace
