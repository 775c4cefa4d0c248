// The local ANSI emulator on a virtual PC: what each sequence leaves in
// video memory, where it leaves the cursor and which attribute it sets.
#include "console/ansi_emulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/pc/machine.h"
#include "tests/virtual_pc.h"

namespace {

// A macro so that literal concatenation keeps a following digit out of the
// escape ("\x1b" "1", not "\x1b1").
#define ESC "\x1b"

constexpr int kAny = -1;  // a cell's character or attribute left unchecked
constexpr std::uint8_t kMark = '#';
constexpr std::uint8_t kMarkAttr = 0x4E;  // yellow on red: unlike any result
constexpr std::uint8_t kEscGlyph = 27;

struct Start {
  int col = 1, row = 1;
  std::uint8_t attr = 0x07;
  // Every cell holds kMark in kMarkAttr first, so that erased and untouched
  // cells can be told apart.
  bool marked = false;
  bool direct = true;  // false: characters go through the video BIOS
  int bottom = 25;     // last row of the console window
};

Start Marked(int col, int row, std::uint8_t attr = 0x07) { return {col, row, attr, true, true}; }
// The status bar's layout: the window ends at row 23, rows 24 and 25 are the bar's.
Start MarkedAbove24(int col, int row, std::uint8_t attr = 0x07) {
  return {col, row, attr, true, true, 23};
}

struct Cell {
  int col, row;
  int ch = kAny;
  int attr = kAny;
};

struct Row {
  const char* name;
  std::vector<std::string> chunks;  // one EmulatorWrite per chunk
  Start start;
  std::vector<Cell> cells;
  int cursorCol, cursorRow;
  int attr = kAny;  // the console's attribute afterwards
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

// Blanks left by an erase carry the current attribute; the starts below use
// 1Fh so that an erase in the wrong attribute shows.
constexpr std::uint8_t kErase = 0x1F;
constexpr int kBlank = ' ';

// The cells a text printed from column 1 of row 1 fills.
std::vector<Cell> PrintedAt1(const std::string& text, int attr = kAny) {
  std::vector<Cell> cells;
  for (std::size_t i = 0; i < text.size(); ++i)
    cells.push_back({static_cast<int>(i) + 1, 1, static_cast<std::uint8_t>(text[i]), attr});
  return cells;
}

std::vector<Cell> Join(std::vector<Cell> a, const std::vector<Cell>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// clang-format off
const std::vector<Row> kRows = {
    // ---- erasing the window ----
    {"ESC[2J clears the window and homes", {ESC "[2J"}, Marked(40, 12, kErase),
     {{1, 1, kBlank, kErase}, {40, 12, kBlank, kErase}, {80, 25, kBlank, kErase}}, 1, 1, kErase},
    {"ESC[J is ESC[2J", {ESC "[J"}, Marked(40, 12, kErase),
     {{1, 1, kBlank, kErase}, {80, 11, kBlank, kErase}, {80, 25, kBlank, kErase}}, 1, 1},
    {"ESC[0J clears from the cursor to the end", {ESC "[0J"}, Marked(40, 12, kErase),
     {{39, 12, kMark, kMarkAttr}, {80, 11, kMark, kMarkAttr}, {40, 12, kBlank, kErase},
      {80, 12, kBlank, kErase}, {1, 13, kBlank, kErase}, {80, 24, kBlank, kErase},
      {1, 25, kBlank, kErase}, {80, 25, kBlank, kErase}},
     40, 12},
    {"ESC[0J on the bottom row", {ESC "[0J"}, Marked(40, 25, kErase),
     {{39, 25, kMark}, {80, 24, kMark}, {40, 25, kBlank, kErase}, {80, 25, kBlank, kErase}}, 40,
     25},
    {"ESC[1J clears from the top to the cursor", {ESC "[1J"}, Marked(40, 12, kErase),
     {{1, 1, kBlank, kErase}, {80, 1, kBlank, kErase}, {80, 11, kBlank, kErase},
      {1, 12, kBlank, kErase}, {40, 12, kBlank, kErase}, {41, 12, kMark, kMarkAttr},
      {1, 13, kMark}, {80, 25, kMark}},
     40, 12},
    {"ESC[1J on the top row", {ESC "[1J"}, Marked(40, 1, kErase),
     {{1, 1, kBlank, kErase}, {40, 1, kBlank, kErase}, {41, 1, kMark}, {1, 2, kMark}}, 40, 1},
    {"ESC[3J does nothing", {ESC "[3J"}, Marked(40, 12, kErase),
     {{1, 1, kMark}, {40, 12, kMark, kMarkAttr}, {80, 25, kMark}}, 40, 12},
    {"FF clears the window and homes", {"\f"}, Marked(40, 12, kErase),
     {{1, 1, kBlank, kErase}, {40, 12, kBlank, kErase}, {80, 25, kBlank, kErase}}, 1, 1},
    {"ESC[0J in a shorter window spares the rows below", {ESC "[0J"}, MarkedAbove24(40, 12, kErase),
     {{39, 12, kMark}, {40, 12, kBlank, kErase}, {1, 23, kBlank, kErase},
      {80, 23, kBlank, kErase}, {1, 24, kMark, kMarkAttr}, {80, 25, kMark, kMarkAttr}},
     40, 12},
    {"ESC[2J in a shorter window spares the rows below", {ESC "[2J"}, MarkedAbove24(40, 12, kErase),
     {{80, 23, kBlank, kErase}, {1, 24, kMark, kMarkAttr}, {80, 25, kMark, kMarkAttr}}, 1, 1},

    // ---- erasing in the row ----
    {"ESC[0K clears from the cursor to the end of the row", {ESC "[0K"}, Marked(40, 12, kErase),
     {{39, 12, kMark}, {40, 12, kBlank, kErase}, {80, 12, kBlank, kErase}, {1, 13, kMark}}, 40,
     12},
    {"ESC[K clears the whole row", {ESC "[K"}, Marked(40, 12, kErase),
     {{1, 12, kBlank, kErase}, {39, 12, kBlank, kErase}, {80, 12, kBlank, kErase},
      {80, 11, kMark}, {1, 13, kMark}},
     40, 12},
    {"ESC[1K clears from column 1 to the cursor", {ESC "[1K"}, Marked(40, 12, kErase),
     {{1, 12, kBlank, kErase}, {40, 12, kBlank, kErase}, {41, 12, kMark, kMarkAttr},
      {80, 11, kMark}, {1, 13, kMark}},
     40, 12},
    {"ESC[1K in column 80 clears the row", {ESC "[1K"}, Marked(80, 12, kErase),
     {{1, 12, kBlank, kErase}, {80, 12, kBlank, kErase}, {1, 13, kMark}}, 80, 12},
    {"ESC[2K clears the whole row", {ESC "[2K"}, Marked(40, 12, kErase),
     {{1, 12, kBlank, kErase}, {80, 12, kBlank, kErase}, {80, 11, kMark}, {1, 13, kMark}}, 40,
     12},

    // ---- cursor moves ----
    {"ESC[5;10H", {ESC "[5;10H"}, Marked(40, 12), {{40, 12, kMark}}, 10, 5},
    {"ESC[5;10f", {ESC "[5;10f"}, Marked(40, 12), {}, 10, 5},
    {"ESC[H homes", {ESC "[H"}, Marked(40, 12), {{1, 1, kMark}}, 1, 1},
    {"ESC[0;0H homes", {ESC "[0;0H"}, Marked(40, 12), {}, 1, 1},
    {"ESC[5H is column 1", {ESC "[5H"}, Marked(40, 12), {}, 1, 5},
    {"ESC[;7H is row 1", {ESC "[;7H"}, Marked(40, 12), {}, 7, 1},
    {"ESC[25;80H reaches the corner", {ESC "[25;80H"}, Marked(40, 12), {}, 80, 25},
    {"ESC[26;80H is outside: stays", {ESC "[26;80H"}, Marked(40, 12), {}, 40, 12},
    {"ESC[5;81H is outside: stays", {ESC "[5;81H"}, Marked(40, 12), {}, 40, 12},
    {"ESC[5;336H does not wrap to column 80", {ESC "[5;336H"}, Marked(40, 12), {}, 40, 12},
    {"a sixth digit is dropped", {ESC "[000005;3H"}, Marked(40, 12), {}, 3, 1},
    {"a number past 32767 counts as 1", {ESC "[40000B"}, Marked(7, 10), {}, 7, 11},
    {"ESC[3A from row 2 stops at row 1", {ESC "[3A"}, Marked(7, 2), {}, 7, 1},
    {"ESC[0A moves one row", {ESC "[0A"}, Marked(7, 5), {}, 7, 4},
    {"ESC[99B at row 10 stays", {ESC "[99B"}, Marked(7, 10), {}, 7, 10},
    {"ESC[B moves one row", {ESC "[B"}, Marked(7, 10), {}, 7, 11},
    {"ESC[5C", {ESC "[5C"}, Marked(7, 10), {}, 12, 10},
    {"ESC[74C beyond column 80 stays", {ESC "[74C"}, Marked(7, 10), {}, 7, 10},
    {"ESC[9D from column 7 stops at column 1", {ESC "[9D"}, Marked(7, 10), {}, 1, 10},
    {"ESC[s and ESC[u", {ESC "[s", ESC "[20;30H", "abc", ESC "[u"}, Marked(10, 5),
     {{30, 20, 'a'}, {32, 20, 'c'}, {10, 5, kMark}}, 10, 5},
    {"ESC[u without ESC[s homes", {ESC "[u"}, Marked(10, 5), {}, 1, 1},
    {"mode set and reset are ignored", {ESC "[?25h" ESC "[=7l" ESC "[4h"}, Marked(10, 5),
     {{10, 5, kMark}, {11, 5, kMark}}, 10, 5, 0x07},

    // ---- colours ----
    {"ESC[1;33;44m is 1Eh, ESC[0m 07h", {ESC "[1;33;44mA", ESC "[0mB"}, {},
     {{1, 1, 'A', 0x1E}, {2, 1, 'B', 0x07}}, 3, 1, 0x07},
    {"ESC[7m is 70h, ESC[27m 07h", {ESC "[7mA", ESC "[27mB"}, {},
     {{1, 1, 'A', 0x70}, {2, 1, 'B', 0x07}}, 3, 1, 0x07},
    {"ESC[31m while bold is bright red", {ESC "[1m", ESC "[31mR"}, {}, {{1, 1, 'R', 0x0C}}, 2,
     1, 0x0C},
    {"ESC[m resets", {ESC "[mA"}, {1, 1, 0x1E}, {{1, 1, 'A', 0x07}}, 2, 1, 0x07},
    {"ESC[0m ends bold, blink and reverse", {ESC "[1;5;7m", ESC "[0m", ESC "[32mA"}, {},
     {{1, 1, 'A', 0x02}}, 2, 1, 0x02},
    {"a foreground drops the bright bit", {ESC "[32m"}, {1, 1, 0x1F}, {}, 1, 1, 0x12},
    {"a background drops the blink bit", {ESC "[44m"}, {1, 1, 0x8F}, {}, 1, 1, 0x1F},
    {"every ANSI foreground", {ESC "[30m0" ESC "[31m1" ESC "[32m2" ESC "[33m3" ESC "[34m4" ESC
                               "[35m5" ESC "[36m6" ESC "[37m7"},
     {},
     {{1, 1, '0', 0x00}, {2, 1, '1', 0x04}, {3, 1, '2', 0x02}, {4, 1, '3', 0x06},
      {5, 1, '4', 0x01}, {6, 1, '5', 0x05}, {7, 1, '6', 0x03}, {8, 1, '7', 0x07}},
     9, 1, 0x07},
    {"every ANSI background", {ESC "[40m0" ESC "[41m1" ESC "[42m2" ESC "[43m3" ESC "[44m4" ESC
                               "[45m5" ESC "[46m6" ESC "[47m7"},
     {},
     {{1, 1, '0', 0x07}, {2, 1, '1', 0x47}, {3, 1, '2', 0x27}, {4, 1, '3', 0x67},
      {5, 1, '4', 0x17}, {6, 1, '5', 0x57}, {7, 1, '6', 0x37}, {8, 1, '7', 0x77}},
     9, 1, 0x77},
    {"a colour under reverse lands in the other half", {ESC "[7m", ESC "[31mA"}, {},
     {{1, 1, 'A', 0x40}}, 2, 1, 0x40},
    {"ESC[4m is bold, ESC[6m blink", {ESC "[4;6m"}, {}, {}, 1, 1, 0x8F},
    {"ESC[8m is black on black", {ESC "[8m"}, {1, 1, 0x1F}, {}, 1, 1, 0x00},
    {"an unknown colour number changes nothing", {ESC "[99m"}, {1, 1, 0x1F}, {}, 1, 1, 0x1F},
    {"five parameters apply in order", {ESC "[0;1;5;34;47m"}, {1, 1, 0x1F}, {}, 1, 1, 0xF9},
    {"= and ? inside a sequence are ignored", {ESC "[=5m" ESC "[?1m"}, {}, {}, 1, 1, 0x8F},

    // ---- sequences printed instead of acting ----
    {"six parameters: ten kept, the 5 lost", {ESC "[1;2;3;4;5;6m"}, Marked(1, 1),
     Join(PrintedAt1(ESC "[1;2;3;4;6m", 0x07), {{13, 1, kMark}}), 13, 1, 0x07},
    {"ESC[5;;7m prints ESC[5;; then 7m", {ESC "[5;;7m"}, Marked(1, 1),
     Join(PrintedAt1(ESC "[5;;7m", 0x07), {{8, 1, kMark}}), 8, 1, 0x07},
    {"ESC then not [ prints both", {ESC "q"}, Marked(1, 1),
     {{1, 1, kEscGlyph, 0x07}, {2, 1, 'q', 0x07}, {3, 1, kMark}}, 3, 1},
    {"ESC ESC prints both and the rest is text", {ESC ESC "[2J"}, Marked(1, 1),
     PrintedAt1(ESC ESC "[2J"), 6, 1},
    {"unknown final ESC[12x is printed", {ESC "[12x"}, Marked(1, 1),
     Join(PrintedAt1(ESC "[12x", 0x07), {{6, 1, kMark}}), 6, 1},
    {"an FF as final clears after the text", {"ab" ESC "[3\f"}, Marked(1, 1),
     {{1, 1, kBlank, 0x07}, {5, 1, kBlank, 0x07}, {80, 25, kBlank}}, 1, 1},
    {"a long unknown sequence prints only the ten kept", {ESC "[1;2;3;4;5x"}, Marked(1, 1),
     Join(PrintedAt1(ESC "[1;2;3;4;"), {{11, 1, kMark}}), 11, 1},
    {"ESC inside a sequence ends it as an unknown final", {ESC "[" ESC "[2J"}, Marked(1, 1),
     Join(PrintedAt1(ESC "[" ESC "[2J"), {{8, 1, kMark}}), 7, 1},
    {"a sequence after a rejected one works", {ESC "[1;;m" ESC "[2;3H"}, Marked(1, 1),
     PrintedAt1(ESC "[1;;m"), 3, 2},
    // Unlike an unknown final, a rejected sequence goes to the console as it
    // is: FF is a glyph, BEL the console's own (EmulatorBeep checks its tone).
    {"ESC then FF prints both and clears nothing", {ESC "\f"}, Marked(1, 1),
     {{1, 1, kEscGlyph, 0x07}, {2, 1, '\f', 0x07}, {3, 1, kMark, kMarkAttr}}, 3, 1},
    {"ESC then BEL prints ESC", {ESC "\a"}, Marked(1, 1),
     {{1, 1, kEscGlyph, 0x07}, {2, 1, kMark, kMarkAttr}}, 2, 1},

    // ---- sequences split over writes ----
    {"split: colour", {ESC, "[1;3", "3;4", "4m", "A"}, {}, {{1, 1, 'A', 0x1E}}, 2, 1, 0x1E},
    {"split: erase", {ESC "[", "2", "J"}, Marked(40, 12, kErase), {{1, 1, kBlank, kErase}}, 1, 1},
    {"split: move", {ESC "[5;", "10H"}, Marked(40, 12), {}, 10, 5},
    {"split: reject", {ESC, "q"}, Marked(1, 1), {{1, 1, kEscGlyph}, {2, 1, 'q'}}, 3, 1},
    {"split: six parameters", {ESC "[1;2;3;4", ";5", ";6m"}, Marked(1, 1),
     PrintedAt1(ESC "[1;2;3;4;6m"), 13, 1},
    {"split byte by byte: save and restore",
     {ESC, "[", "s", ESC, "[", "9", ";", "9", "H", ESC, "[", "u"}, Marked(10, 5), {}, 10, 5},

    // ---- plain text and controls ----
    {"text in the current attribute", {"Hi"}, Marked(10, 5, 0x2E),
     {{10, 5, 'H', 0x2E}, {11, 5, 'i', 0x2E}, {12, 5, kMark}}, 12, 5},
    {"text through the video BIOS", {ESC "[1;33;44mHi"}, {10, 5, 0x07, false, false},
     {{10, 5, 'H', 0x1E}, {11, 5, 'i', 0x1E}}, 12, 5},
    {"CR returns to column 1", {"ab\r"}, Marked(10, 5), {{10, 5, 'a'}, {11, 5, 'b'}}, 1, 5},
    {"BS moves left and erases nothing", {"ab\b"}, Marked(10, 5), {{11, 5, 'b'}}, 11, 5},
    {"BS in column 1 stays", {"\b"}, Marked(1, 5), {{1, 5, kMark}}, 1, 5},
    {"writing in column 80 wraps", {"abc"}, Marked(79, 5),
     {{79, 5, 'a'}, {80, 5, 'b'}, {1, 6, 'c'}, {2, 6, kMark}}, 2, 6},
    {"writing in the bottom corner scrolls", {"z"}, Marked(80, 25),
     {{80, 24, 'z'}, {1, 25, kBlank}, {80, 25, kBlank}}, 1, 25},
    {"LF at the bottom of a shorter window scrolls only the window", {"A\n"},
     MarkedAbove24(5, 23, 0x1F),
     {{5, 22, 'A', 0x1F}, {1, 23, kBlank, 0x0F}, {1, 24, kMark, kMarkAttr}}, 6, 23, 0x1F},
    {"ESC[24H is outside a shorter window", {ESC "[24H"}, MarkedAbove24(40, 12), {}, 40, 12},
    {"LF moves down one row, same column", {"\n"}, Marked(5, 10), {{5, 10, kMark}}, 5, 11},
    {"LF at the bottom with 1Fh scrolls in a black row", {"A\n"}, Marked(5, 25, 0x1F),
     {{5, 24, 'A', 0x1F}, {1, 24, kMark, kMarkAttr}, {1, 25, kBlank, 0x0F},
      {80, 25, kBlank, 0x0F}, {1, 1, kMark, kMarkAttr}},
     6, 25, 0x1F},
    {"LF at the bottom with blink on drops the blink too", {"\n"}, Marked(1, 25, 0xCE),
     {{1, 25, kBlank, 0x0E}}, 1, 25, 0xCE},
    {"control bytes other than CR LF BS FF BEL are glyphs", {"\x01\t\x1a"}, Marked(1, 1),
     {{1, 1, 0x01}, {2, 1, '\t'}, {3, 1, 0x1A}}, 4, 1},
};
// clang-format on

void MarkScreen(Machine& m) {
  for (int cell = 0; cell < 80 * 25; ++cell) {
    const std::uint32_t a =
        Machine::Linear(kColourVideoSegment, static_cast<std::uint16_t>(cell * 2));
    m.WriteB(a, kMark);
    m.WriteB(a + 1, kMarkAttr);
  }
}

class AnsiEmulator : public ::testing::TestWithParam<Row> {};

TEST_P(AnsiEmulator, CellsCursorAndAttribute) {
  const Row& r = GetParam();
  VirtualPc pc;
  ConsoleStartup();
  SetDirectVideo(r.start.direct);
  if (r.start.marked) MarkScreen(pc.machine());
  Window(1, 1, 80, static_cast<std::uint8_t>(r.start.bottom));
  GotoXY(static_cast<std::uint8_t>(r.start.col), static_cast<std::uint8_t>(r.start.row));
  SetTextAttr(r.start.attr);

  for (const std::string& chunk : r.chunks) EmulatorWrite(chunk.data(), chunk.size());

  for (const Cell& c : r.cells) {
    if (c.ch != kAny) {
      EXPECT_EQ(pc.Char(c.col, c.row), c.ch) << "character at " << c.col << "," << c.row;
    }
    if (c.attr != kAny) {
      EXPECT_EQ(pc.Attr(c.col, c.row), c.attr) << "attribute at " << c.col << "," << c.row;
    }
  }
  EXPECT_EQ(WhereX(), r.cursorCol) << "cursor column";
  EXPECT_EQ(WhereY(), r.cursorRow) << "cursor row";
  if (r.attr != kAny) {
    EXPECT_EQ(TextAttr(), r.attr) << "attribute";
  }
  EXPECT_EQ(::Emulator.ParserState, kGround);
  EXPECT_TRUE(::Emulator.PendingChars.Empty());
}

std::string TestName(const ::testing::TestParamInfo<Row>& info) {
  std::string s;
  for (const char* p = info.param.name; *p; ++p)
    s += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return s;
}

INSTANTIATE_TEST_SUITE_P(Sequences, AnsiEmulator, ::testing::ValuesIn(kRows), TestName);

std::uint8_t CursorStartLine() { return PeekB(bda::kSegment, bda::kCursorStart); }
std::uint8_t CursorEndLine() { return PeekB(bda::kSegment, bda::kCursorEnd); }

TEST(EmulatorCursorShape, LettersSetScanLinesAndOnlyVisibleShapesAreKept) {
  VirtualPc pc;
  ConsoleStartup();
  struct Step {
    char letter;
    std::uint8_t start, end;  // BIOS scan lines afterwards
    char kept;                // CursorShape afterwards
  };
  const Step steps[] = {
      {'n', 0x20, 0, 'U'},  // hidden, the shape to restore untouched
      {'b', 0, 7, 'b'},     // stored as given
      {'x', 0, 7, 'b'},     // unknown: nothing at all
      {'N', 0x20, 0, 'b'}, {'h', 4, 7, 'h'}, {'U', 6, 7, 'U'}, {'B', 0, 7, 'B'}, {'\0', 0, 7, 'B'},
  };
  for (const Step& s : steps) {
    SetCursorShape(s.letter);
    EXPECT_EQ(CursorStartLine(), s.start) << "after " << s.letter;
    EXPECT_EQ(CursorEndLine(), s.end) << "after " << s.letter;
    EXPECT_EQ(CursorShape, s.kept) << "after " << s.letter;
  }
  HideCursor();
  EXPECT_EQ(CursorStartLine(), 0x20);
  EXPECT_EQ(CursorShape, 'B');
  RestoreCursorShape();
  EXPECT_EQ(CursorStartLine(), 0);
  EXPECT_EQ(CursorEndLine(), 7);
}

TEST(EmulatorBeep, BelSoundsTwoTonesOnTheManualClock) {
  struct Case {
    const char* name;
    std::string input;
    int cursorCol;  // BEL itself takes no place on the screen
  };
  const Case cases[] = {
      {"BEL in text", "\a", 1},
      {"BEL as the final of a sequence", ESC "[1\a", 4},
  };
  for (const Case& c : cases) {
    VirtualPc pc;
    ConsoleStartup();
    const std::uint64_t t0 = pc.clock().MonotonicMicros();
    EmulatorWrite(c.input.data(), c.input.size());
    const std::vector<SpeakerEvent>& log = pc.machine().Beeper().Log();
    ASSERT_EQ(log.size(), 3u) << c.name;
    EXPECT_EQ(log[0].hz, 400) << c.name;
    EXPECT_EQ(log[1].hz, 300) << c.name;
    EXPECT_EQ(log[2].hz, 0) << c.name;
    EXPECT_EQ(log[0].micros, t0) << c.name;
    EXPECT_EQ(log[1].micros - log[0].micros, 150'000u) << c.name;
    EXPECT_EQ(log[2].micros - log[1].micros, 100'000u) << c.name;
    EXPECT_EQ(WhereX(), c.cursorCol) << c.name;
    EXPECT_EQ(pc.Char(c.cursorCol, 1), ' ') << c.name;
  }
}

// At most one local beep begins in any 500 ms, so a run of bells cannot hold
// the node; the bells between are not sounded. Each case writes its bells
// at the given times after the first beep began (at once when the clock is
// already past), and gives the times at which a beep must begin.
struct BellCase {
  const char* name;
  std::vector<std::string> bells;  // one write each
  std::vector<int> atMs;           // when each write is made
  std::vector<int> beepsAtMs;
  bool beforeMidnight = false;  // the first bell 0.2 s before midnight
};
void PrintTo(const BellCase& c, std::ostream* os) { *os << c.name; }

class BellPace : public ::testing::TestWithParam<BellCase> {};

TEST_P(BellPace, OneBeepIn500Ms) {
  const BellCase& c = GetParam();
  VirtualPcOptions o;
  if (c.beforeMidnight) o.hour = 23, o.minute = 59, o.second = 59;
  VirtualPc pc(o);
  if (c.beforeMidnight) pc.clock().Advance(800000);
  ConsoleStartup();
  const std::uint64_t t0 = pc.clock().MonotonicMicros();
  for (std::size_t i = 0; i < c.bells.size(); ++i) {
    const std::uint64_t at = t0 + static_cast<std::uint64_t>(c.atMs[i]) * 1000;
    if (pc.clock().MonotonicMicros() < at) pc.clock().Advance(at - pc.clock().MonotonicMicros());
    EmulatorWrite(c.bells[i].data(), c.bells[i].size());
  }
  std::vector<int> began;
  for (const SpeakerEvent& e : pc.machine().Beeper().Log())
    if (e.hz == 400) began.push_back(static_cast<int>((e.micros - t0) / 1000));
  EXPECT_EQ(began, c.beepsAtMs);
  // Every beep still has its two tones and their lengths.
  EXPECT_EQ(pc.machine().Beeper().Log().size(), 3 * c.beepsAtMs.size());
  // What the bells cost: the beeps sounded and not a moment more.
  const int last = c.atMs.back();
  const std::uint64_t ended = (pc.clock().MonotonicMicros() - t0) / 1000;
  EXPECT_LE(ended, static_cast<std::uint64_t>(std::max(last, c.beepsAtMs.back() + 250)));
}

INSTANTIATE_TEST_SUITE_P(
    EmulatorBeep, BellPace,
    ::testing::Values(
        // Twenty Ctrl-G typed in chat: one beep, a quarter of a second.
        BellCase{"twentyAtOnce", std::vector<std::string>(20, "\a"), std::vector<int>(20, 0), {0}},
        BellCase{"twentyInOneWrite", {std::string(20, '\a')}, {0}, {0}},
        BellCase{"nextAt499Ms", {"\a", "\a"}, {0, 499}, {0}},
        BellCase{"nextAt500Ms", {"\a", "\a"}, {0, 500}, {0, 500}},
        // A bell every 100 ms: the next beep begins at the first bell 500 ms
        // or more after the last one began.
        BellCase{"everyTenthOfASecond",
                 std::vector<std::string>(12, "\a"),
                 {0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100},
                 {0, 500, 1000}},
        // A bell as a sequence's final counts the same.
        BellCase{"sequenceFinal", {"\a", ESC "[1\a", ESC "[1\a"}, {0, 300, 600}, {0, 600}},
        BellCase{"acrossMidnight", {"\a", "\a", "\a"}, {0, 400, 500}, {0, 500}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EmulatorBeep, BelInARejectedSequenceIsTheConsolesOwn) {
  const auto tones = [](const std::string& input, bool throughEmulator) {
    VirtualPc pc;
    ConsoleStartup();
    for (const char c : input) {
      if (throughEmulator)
        EmulatorPutChar(static_cast<std::uint8_t>(c));
      else
        ConsoleWriteChar(static_cast<std::uint8_t>(c));
    }
    std::vector<int> hz;
    for (const SpeakerEvent& e : pc.machine().Beeper().Log()) hz.push_back(e.hz);
    return hz;
  };
  const std::vector<int> console = tones(ESC "\a", false);
  ASSERT_FALSE(console.empty());
  EXPECT_EQ(tones(ESC "\a", true), console);
}

// Every real-world screen of the corpus, one byte at a time: the cursor never
// leaves the window, and a complete sequence afterwards always brings the
// parser back to its ground state.
TEST(EmulatorCorpus, CursorStaysInWindowAndParserReturnsToGround) {
  if (!HaveCorpus()) GTEST_SKIP() << "no corpus under " << CorpusDir();
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(CorpusDir() + "/ansi")) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string name = entry.path().filename().string();
    ++files;

    VirtualPc pc;
    ConsoleStartup();
    bool inside = true;
    for (std::size_t i = 0; i < bytes.size() && inside; ++i) {
      EmulatorPutChar(static_cast<std::uint8_t>(bytes[i]));
      const int x = WhereX(), y = WhereY();
      inside = x >= 1 && x <= 80 && y >= 1 && y <= 25 && ::Emulator.ParserState <= kInNumber &&
               ::Emulator.ParamCount >= 1 && ::Emulator.ParamCount <= kMaxParams;
      EXPECT_TRUE(inside) << name << " byte " << i << ": cursor " << x << "," << y << " state "
                          << int(::Emulator.ParserState) << " param " << int(::Emulator.ParamCount);
    }
    const bool wasGround = ::Emulator.ParserState == kGround;
    EmulatorWrite(ESC "[0m", 4);
    EXPECT_EQ(::Emulator.ParserState, kGround) << name;
    EXPECT_TRUE(::Emulator.PendingChars.Empty()) << name;
    if (wasGround) {
      EXPECT_EQ(TextAttr(), 0x07) << name;
      EXPECT_FALSE(::Emulator.BoldOn || ::Emulator.BlinkOn || ::Emulator.ReverseOn) << name;
    }
  }
  EXPECT_GT(files, 0) << "no corpus under " << CorpusDir();
}

}  // namespace
