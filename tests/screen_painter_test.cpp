// The sysop's screen as a terminal shows it: what the painter writes is fed
// to libvterm, and every cell, colour and rendition read back from it must
// be the frame's, after a first full paint and after every change.
#include "platform/host/screen_painter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/host/bridges.h"

#if MIRAVELT_HAVE_VTERM
#include <vterm.h>

namespace {

constexpr char kHide[] = "\033[?25l";
constexpr char kShow[] = "\033[?25h";
// PC colour numbers as ANSI numbers (red is 4 on a PC, 1 in ANSI).
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// How a cell of the terminal looks, in the terminal's terms.
struct Look {
  char32_t ch = U' ';
  int fg = -1, bg = -1;  // colour index, -1 the terminal's default
  bool bold = false, underline = false, blink = false, reverse = false;
  friend bool operator==(const Look&, const Look&) = default;
};

std::ostream& operator<<(std::ostream& os, const Look& l) {
  return os << "U+" << std::hex << static_cast<std::uint32_t>(l.ch) << std::dec << " fg " << l.fg
            << " bg " << l.bg << (l.bold ? " bold" : "") << (l.underline ? " underline" : "")
            << (l.blink ? " blink" : "") << (l.reverse ? " reverse" : "");
}

// What a PC cell must look like on a terminal with the given colours.
Look Expected(std::uint8_t ch, std::uint8_t attr, bool mono, int colours) {
  Look l;
  l.ch = host::Cp437ToUnicode(ch);
  if (mono) {
    const bool hidden = (attr & 0x77) == 0;
    if (hidden) l.ch = U' ';
    l.reverse = (attr & 0x77) == 0x70;
    l.underline = !hidden && !l.reverse && (attr & 0x07) == 1;
    l.bold = !hidden && !l.reverse && (attr & 0x08);
    l.blink = !hidden && (attr & 0x80);
    if (colours > 0) l.fg = 7, l.bg = 0;
    return l;
  }
  const int fg = attr & 0x0F, bg = (attr >> 4) & 7;
  l.blink = attr & 0x80;
  if (colours >= 16) {
    l.fg = kPcToAnsi[fg & 7] + (fg & 8);
    l.bg = kPcToAnsi[bg];
  } else if (colours > 0) {
    l.fg = kPcToAnsi[fg & 7];
    l.bg = kPcToAnsi[bg];
    l.bold = fg & 8;
  } else {
    l.bold = fg & 8;
    l.reverse = bg != 0;
  }
  return l;
}

class Terminal {
 public:
  Terminal(int rows, int cols) : m_rows(rows), m_cols(cols) {
    m_vt = vterm_new(rows, cols);
    vterm_set_utf8(m_vt, 1);
    m_screen = vterm_obtain_screen(m_vt);
    m_state = vterm_obtain_state(m_vt);
    static VTermScreenCallbacks callbacks{};
    callbacks.settermprop = [](VTermProp prop, VTermValue* val, void* user) {
      if (prop == VTERM_PROP_CURSORVISIBLE)
        static_cast<Terminal*>(user)->m_cursorShown = val->boolean;
      return 1;
    };
    vterm_screen_set_callbacks(m_screen, &callbacks, this);
    vterm_screen_reset(m_screen, 1);
  }
  ~Terminal() { vterm_free(m_vt); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void Feed(const std::string& bytes) {
    vterm_input_write(m_vt, bytes.data(), bytes.size());
    vterm_screen_flush_damage(m_screen);
  }

  Look At(int row, int col) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(m_screen, VTermPos{row, col}, &c);
    Look l;
    l.ch = c.chars[0] == 0 ? U' ' : static_cast<char32_t>(c.chars[0]);
    if (VTERM_COLOR_IS_INDEXED(&c.fg) && !VTERM_COLOR_IS_DEFAULT_FG(&c.fg)) l.fg = c.fg.indexed.idx;
    if (VTERM_COLOR_IS_INDEXED(&c.bg) && !VTERM_COLOR_IS_DEFAULT_BG(&c.bg)) l.bg = c.bg.indexed.idx;
    l.bold = c.attrs.bold;
    l.underline = c.attrs.underline != 0;
    l.blink = c.attrs.blink;
    l.reverse = c.attrs.reverse;
    return l;
  }

  VTermPos Cursor() const {
    VTermPos p{};
    vterm_state_get_cursorpos(m_state, &p);
    return p;
  }
  bool CursorShown() const { return m_cursorShown; }
  int Rows() const { return m_rows; }
  int Cols() const { return m_cols; }

 private:
  int m_rows, m_cols;
  VTerm* m_vt = nullptr;
  VTermScreen* m_screen = nullptr;
  VTermState* m_state = nullptr;
  bool m_cursorShown = true;
};

struct Frame {
  int rows = 25, cols = 80;
  std::vector<std::uint8_t> cells =
      std::vector<std::uint8_t>(static_cast<std::size_t>(rows) * cols * 2);
  int cursorRow = 0, cursorCol = 0;
  bool cursorVisible = true, mono = false;

  Frame() = default;
  Frame(int r, int c) : rows(r), cols(c), cells(static_cast<std::size_t>(r) * c * 2) {}
  void Put(int row, int col, std::uint8_t ch, std::uint8_t attr) {
    cells[(static_cast<std::size_t>(row) * cols + col) * 2] = ch;
    cells[(static_cast<std::size_t>(row) * cols + col) * 2 + 1] = attr;
  }
  std::uint8_t Ch(int row, int col) const {
    return cells[(static_cast<std::size_t>(row) * cols + col) * 2];
  }
  std::uint8_t Attr(int row, int col) const {
    return cells[(static_cast<std::size_t>(row) * cols + col) * 2 + 1];
  }
  host::VideoFrame View() const {
    return host::VideoFrame{cells.data(), rows, cols, cursorCol, cursorRow, cursorVisible, mono};
  }
};

// Every character and attribute somewhere, in a pattern that moves with seed.
Frame Assorted(unsigned seed, bool mono = false) {
  Frame f;
  f.mono = mono;
  std::mt19937 random(seed);
  for (int r = 0; r < f.rows; ++r) {
    for (int c = 0; c < f.cols; ++c)
      f.Put(r, c, static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()));
  }
  f.cursorRow = static_cast<int>(random() % f.rows);
  f.cursorCol = static_cast<int>(random() % f.cols);
  return f;
}

void ExpectShows(const Terminal& t, const Frame& f, int colours, const char* when) {
  int wrong = 0;
  for (int r = 0; r < f.rows && r < t.Rows(); ++r) {
    for (int c = 0; c < f.cols && c < t.Cols(); ++c) {
      const Look want = Expected(f.Ch(r, c), f.Attr(r, c), f.mono, colours), got = t.At(r, c);
      if (want != got && ++wrong <= 5) {
        ADD_FAILURE() << when << ": row " << r << " col " << c << " (char " << int(f.Ch(r, c))
                      << " attr " << std::hex << int(f.Attr(r, c)) << std::dec << ") shows " << got
                      << ", not " << want;
      }
    }
  }
  EXPECT_EQ(wrong, 0) << when;
}

void ExpectCursor(const Terminal& t, const Frame& f, const char* when) {
  EXPECT_EQ(t.CursorShown(), f.cursorVisible) << when;
  if (f.cursorVisible) {
    EXPECT_EQ(t.Cursor().row, f.cursorRow) << when;
    EXPECT_EQ(t.Cursor().col, f.cursorCol) << when;
  }
}

struct ColourCase {
  const char* name;
  int colours;
  bool mono;
};

class PainterColours : public ::testing::TestWithParam<ColourCase> {};

// A whole frame, then a run of frames each changing a part of the last:
// the terminal always shows the latest, cursor included.
TEST_P(PainterColours, TerminalShowsEveryFrame) {
  const ColourCase& k = GetParam();
  host::ScreenPainter painter(k.colours, kHide, kShow);
  Terminal t(25, 80);
  Frame f = Assorted(1, k.mono);
  std::string out;
  painter.Paint(f.View(), 25, 80, out);
  t.Feed(out);
  ExpectShows(t, f, k.colours, "first paint");
  ExpectCursor(t, f, "first paint");

  std::mt19937 random(7);
  for (int step = 0; step < 20; ++step) {
    const Frame other = Assorted(100 + step, k.mono);
    // A block of rows, a few single cells, and the cursor's place and look.
    const int from = static_cast<int>(random() % 25),
              to = std::min(25, from + static_cast<int>(random() % 4));
    for (int r = from; r < to; ++r) {
      for (int c = 0; c < 80; ++c) f.Put(r, c, other.Ch(r, c), other.Attr(r, c));
    }
    for (int i = 0; i < 5; ++i) {
      const int r = static_cast<int>(random() % 25), c = static_cast<int>(random() % 80);
      f.Put(r, c, other.Ch(r, c), other.Attr(r, c));
    }
    f.cursorRow = other.cursorRow;
    f.cursorCol = other.cursorCol;
    f.cursorVisible = step % 3 != 0;
    out.clear();
    painter.Paint(f.View(), 25, 80, out);
    t.Feed(out);
    const std::string when = "step " + std::to_string(step);
    ExpectShows(t, f, k.colours, when.c_str());
    ExpectCursor(t, f, when.c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Painter, PainterColours,
                         ::testing::Values(ColourCase{"sixteen", 256, false},
                                           ColourCase{"eight", 8, false},
                                           ColourCase{"none", 0, false},
                                           ColourCase{"mono_on_colour", 256, true},
                                           ColourCase{"mono_on_none", 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A frame drawn once costs nothing the next time; one changed cell costs
// about that cell, not a row or the screen.
TEST(Painter, WritesOnlyWhatChanged) {
  host::ScreenPainter painter(256, kHide, kShow);
  Frame f = Assorted(3);
  std::string out;
  painter.Paint(f.View(), 25, 80, out);
  EXPECT_GT(out.size(), 2000u);
  out.clear();
  painter.Paint(f.View(), 25, 80, out);
  EXPECT_EQ(out, "");
  f.Put(12, 40, 'Z', 0x1E);
  painter.Paint(f.View(), 25, 80, out);
  EXPECT_NE(out.find('Z'), std::string::npos);
  EXPECT_LT(out.size(), 40u) << out;
}

// Another program had the terminal: after Invalidate everything is drawn
// again, on a terminal that has lost all of it.
TEST(Painter, InvalidatedPaintsEverythingAgain) {
  host::ScreenPainter painter(16, kHide, kShow);
  Frame f = Assorted(4);
  f.cursorVisible = false;
  std::string out;
  painter.Paint(f.View(), 25, 80, out);
  painter.Invalidate();
  Terminal fresh(25, 80);
  out.clear();
  painter.Paint(f.View(), 25, 80, out);
  fresh.Feed(out);
  ExpectShows(fresh, f, 16, "after Invalidate");
  ExpectCursor(fresh, f, "after Invalidate");
}

// A 50-line screen on a 25-row terminal: the status bar's rows, the rows
// around the cursor, and the note saying which rows are in view; a terminal
// wider than the screen keeps the rest of each row blank.
TEST(Painter, FollowsTheCursorOnASmallerTerminal) {
  host::ScreenPainter painter(256, kHide, kShow);
  Frame f(50, 80);
  for (int r = 0; r < 50; ++r) {
    for (int c = 0; c < 80; ++c) f.Put(r, c, static_cast<std::uint8_t>('A' + r % 26), 0x1F);
  }
  f.cursorRow = 40;
  f.cursorCol = 5;
  Terminal t(25, 100);
  std::string out;
  painter.Paint(f.View(), 25, 100, out);
  t.Feed(out);
  // The view keeps rows 1-2 and shows 22 rows ending at the cursor's.
  const std::string note = "rows 20-41 of 50";
  for (int r = 0; r < 24; ++r) {
    const int screenRow = r < 2 ? r : 19 + (r - 2);
    EXPECT_EQ(t.At(r, 0).ch, static_cast<char32_t>('A' + screenRow % 26)) << "row " << r;
    EXPECT_EQ(t.At(r, 90).ch, U' ') << "row " << r;
  }
  for (int c = 0; c < static_cast<int>(note.size()); ++c) {
    EXPECT_EQ(t.At(24, c), Expected(static_cast<std::uint8_t>(note[c]), 0x70, false, 256)) << c;
  }
  EXPECT_EQ(t.At(24, 99), Expected(' ', 0x07, false, 256));
  EXPECT_EQ(t.Cursor().row, 23);
  EXPECT_EQ(t.Cursor().col, 5);
}

// ---- the last screen as lines of text ----------------------------------------

// Whether a PC cell shows anything on a terminal whose own background may
// not be black: a glyph (CP437's 255 is a no-break space), a background,
// underline or reverse.
bool ShowsSomething(const Look& l) {
  return (l.ch != U' ' && l.ch != U'\u00A0') || l.bg > 0 || l.reverse || l.underline;
}

// The lines below a shell's own line, as the terminal's primary screen takes
// them after the door: rows 0..cursor's row each in their cells, every cell
// up to the last that shows something as the frame has it, nothing after.
TEST_P(PainterColours, LastScreenAsLinesBelowTheShellsLine) {
  const ColourCase& k = GetParam();
  host::ScreenPainter painter(k.colours, kHide, kShow);
  Frame f = Assorted(5, k.mono);
  // Rows with their ends blank in other ways: text then black blanks, a
  // background to the end, an empty row, blanks shown as NUL and 255.
  for (int c = 0; c < 80; ++c) {
    f.Put(3, c, c < 5 ? static_cast<std::uint8_t>("hello"[c]) : ' ', 0x07);
    f.Put(4, c, ' ', 0x17);
    f.Put(5, c, ' ', 0x07);
    f.Put(6, c, c == 0 ? 'x' : c % 2 ? 0 : 0xFF, 0x0F);
  }
  f.cursorRow = 8;
  f.cursorCol = 30;
  std::string out;
  painter.PaintLines(f.View(), 80, out);
  EXPECT_EQ(out.find("\033[H"), std::string::npos) << "no cursor is placed";
  Terminal t(30, 80);
  t.Feed("$ door\r\n");
  t.Feed(out);
  for (int r = 0; r <= f.cursorRow; ++r) {
    int end = 0;
    for (int c = 0; c < 80; ++c)
      if (ShowsSomething(Expected(f.Ch(r, c), f.Attr(r, c), f.mono, k.colours))) end = c + 1;
    for (int c = 0; c < 80; ++c) {
      const Look want = Expected(f.Ch(r, c), f.Attr(r, c), f.mono, k.colours), got = t.At(r + 1, c);
      if (c < end)
        EXPECT_EQ(got, want) << "row " << r << " col " << c;
      else
        EXPECT_FALSE(ShowsSomething(got)) << "row " << r << " col " << c << ": " << got;
    }
  }
  if (!k.mono) {
    EXPECT_EQ(t.At(4, 0).ch, U'h');
    EXPECT_EQ(t.At(5, 79), Expected(' ', 0x17, false, k.colours)) << "a background reaches the end";
  }
  // What comes next starts on the line below the cursor's row.
  EXPECT_EQ(t.Cursor().row, f.cursorRow + 2);
  EXPECT_EQ(t.Cursor().col, 0);
  t.Feed("$ ");
  EXPECT_EQ(t.At(f.cursorRow + 2, 0), Look{U'$'});
}

// The cursor's row when nothing stands on it is where the next text goes,
// as DOS would put a prompt there; a narrower terminal gets each row cut.
TEST(Painter, LastScreenEndsAboveAnEmptyCursorRowAndFitsTheWidth) {
  host::ScreenPainter painter(256, kHide, kShow);
  Frame f;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 80; ++c) f.Put(r, c, static_cast<std::uint8_t>('a' + r), 0x1E);
  for (int c = 0; c < 80; ++c) f.Put(4, c, ' ', 0x07);
  f.cursorRow = 4;
  f.cursorCol = 0;
  std::string out;
  painter.PaintLines(f.View(), 40, out);
  Terminal t(10, 40);
  t.Feed(out);
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(t.At(r, 0), Expected(static_cast<std::uint8_t>('a' + r), 0x1E, false, 256));
    EXPECT_EQ(t.At(r, 39), Expected(static_cast<std::uint8_t>('a' + r), 0x1E, false, 256));
  }
  EXPECT_EQ(t.Cursor().row, 4) << "no line wrapped, none left for the empty cursor row";
  EXPECT_EQ(t.Cursor().col, 0);
}

}  // namespace
#endif
