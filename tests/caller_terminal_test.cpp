// The caller's terminal harness: its adjustments to libvterm one by one,
// then real ANSI art drawn on it and by the kit's local emulator, which
// must agree cell by cell: what the caller sees is what the sysop sees.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "console/ansi_emulator.h"
#include "platform/console.h"
#include "platform/host/bridges.h"
#include "tests/virtual_pc.h"

#ifdef MIRAVELT_HAVE_VTERM
#include "tests/caller_terminal.h"
#endif

namespace {

#ifdef MIRAVELT_HAVE_VTERM

struct Expect {
  int col, row;       // zero-based
  const char* glyph;  // UTF-8
  int attr = -1;      // -1: not checked
};
struct HarnessCase {
  const char* name;
  std::vector<std::string> chunks;
  std::vector<Expect> cells;
  int cursorCol, cursorRow;
};
void PrintTo(const HarnessCase& c, std::ostream* os) { *os << c.name; }

class Harness : public ::testing::TestWithParam<HarnessCase> {};

TEST_P(Harness, CellsAndCursor) {
  const HarnessCase& c = GetParam();
  CallerTerminal t;
  for (const std::string& chunk : c.chunks) t.Feed(chunk);
  for (const Expect& e : c.cells) {
    EXPECT_EQ(Utf8(t.At(e.col, e.row).ch), e.glyph) << "at " << e.col << "," << e.row;
    if (e.attr >= 0) {
      EXPECT_EQ(t.At(e.col, e.row).attr, e.attr) << "attribute at " << e.col << "," << e.row;
    }
  }
  EXPECT_EQ(t.CursorCol(), c.cursorCol);
  EXPECT_EQ(t.CursorRow(), c.cursorRow);
}

const std::string k80(80, 'A');

INSTANTIATE_TEST_SUITE_P(
    Adjustments, Harness,
    // clang-format off
    ::testing::Values(
        HarnessCase{"cp437HighBytesAreGlyphsNotCsi", {"\xDB\x9B" "A"}, {{0, 0, "█"}, {1, 0, "¢"}, {2, 0, "A"}}, 3, 0},
        HarnessCase{"controlCodesDrawnButTheSixActedOn",
                    {"\x01\x02\x1A\x07", "x\bY\tZ\r\nW"},
                    {{0, 0, "☺"}, {1, 0, "☻"}, {2, 0, "→"}, {3, 0, "Y"}, {8, 0, "Z"}, {0, 1, "W"}},
                    1, 1},
        HarnessCase{"clearScreenHomes", {"abc\r\nde\x1b[2J", "x"}, {{0, 0, "x"}, {1, 0, " "}, {0, 1, " "}}, 1, 0},
        HarnessCase{"clearSplitAcrossWrites", {"abc\x1b", "[", "2", "Jx"}, {{0, 0, "x"}, {1, 0, " "}}, 1, 0},
        HarnessCase{"saveRestoreKeepsThePositionNotTheColour",
                    {"\x1b[5;10H\x1b[s\x1b[31m\x1b[1;1Hq\x1b[uZ"},
                    {{9, 4, "Z", 0x04}, {0, 0, "q", 0x04}},
                    10, 4},
        HarnessCase{"column80WrapsAtOnce", {k80}, {{79, 0, "A"}}, 0, 1},
        HarnessCase{"column80AtTheBottomScrolls", {"\x1b[25;1Htop", "\x1b[25;1H" + k80}, {{0, 23, "A"}, {0, 22, " "}}, 0, 24},
        HarnessCase{"boldIsTheBrightHalfOnABackground", {"\x1b[1;33;44mY\x1b[0;5;31mb"}, {{0, 0, "Y", 0x1E}, {1, 0, "b", 0x84}}, 2, 0}),
    // clang-format on
    [](const auto& info) { return std::string(info.param.name); });

// The bytes of an art file up to its end-of-file mark (the SAUCE record
// after it is no part of the picture).
std::string Art(const std::string& name) {
  std::ifstream in(CorpusDir() + "/ansi/" + name, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return bytes.substr(0, bytes.find('\x1A'));
}

// Only art made for ANSI.SYS-level terminals: a file using a VT100's insert
// mode or scroll regions draws differently on a PC console by design.
class SameScreen : public ::testing::TestWithParam<const char*> {};

TEST_P(SameScreen, CallerAndSysopSeeTheSameCharactersInTheSameColours) {
  if (!HaveCorpus()) GTEST_SKIP() << "no ANSI corpus";
  const std::string art = Art(GetParam());
  ASSERT_FALSE(art.empty());
  VirtualPc pc;
  ConsoleStartup();
  CallerTerminal caller;
  // In pieces as a line delivers them, so a sequence is cut in two.
  for (std::size_t at = 0; at < art.size(); at += 61) {
    const std::string piece = art.substr(at, 61);
    EmulatorWrite(piece.data(), piece.size());
    caller.Feed(piece);
  }
  int differ = 0;
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const char sysop = static_cast<char>(pc.Char(col, row) == 0 ? ' ' : pc.Char(col, row));
      const CallerTerminal::Cell cell = caller.At(col - 1, row - 1);
      const bool same = Utf8(cell.ch) == host::Cp437ToUtf8(std::string_view(&sysop, 1)) &&
                        (cell.attr == pc.Attr(col, row) ||
                         (cell.ch == U' ' && (cell.attr & 0x70) == (pc.Attr(col, row) & 0x70)));
      if (!same && ++differ <= 10)
        ADD_FAILURE() << "at " << col << "," << row << ": caller '" << Utf8(cell.ch) << "' attr "
                      << int(cell.attr) << ", sysop '"
                      << host::Cp437ToUtf8(std::string_view(&sysop, 1)) << "' attr "
                      << int(pc.Attr(col, row));
    }
  }
  EXPECT_EQ(differ, 0);
  if (differ != 0) {
    for (int row = 1; row <= 25; ++row) {
      std::string c;
      for (int col = 0; col < 80; ++col) c += Utf8(caller.At(col, row - 1).ch);
      std::cout << host::Cp437ToUtf8(pc.Row(row)) << "|\n" << c << "|\n";
    }
  }
  EXPECT_EQ(caller.CursorCol() + 1, WhereX());
  EXPECT_EQ(caller.CursorRow() + 1, WhereY());
}

INSTANTIATE_TEST_SUITE_P(Corpus, SameScreen,
                         ::testing::Values("ansilove-om-ansilove.ans", "x84-om-flag.ans",
                                           "enigma-NU-MAYA-MATRIX.ANS", "x84-shl-wntr.asc",
                                           "ansilove-ko-alove.ans"));

#else

TEST(CallerTerminal, NeedsLibvterm) { GTEST_SKIP() << "built without libvterm (libvterm-dev)"; }

#endif

}  // namespace
