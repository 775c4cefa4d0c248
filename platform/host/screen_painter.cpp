#include "platform/host/screen_painter.h"

#include <utility>

#include "platform/pc_text.h"

namespace host {
namespace {

// The view's note: black on light grey, the rest of its row blank.
constexpr std::uint8_t kNoteAttr = 0x70;
constexpr std::uint8_t kBlankAttr = 0x07;
// Blank areas outside the frame are the PC's black, not the terminal's own
// background: a clear is done with this.
constexpr std::uint8_t kClearAttr = 0x07;

// ECMA-48 renditions (SGR) and controls, as every terminal in use takes them.
constexpr char kCsi[] = "\033[";
constexpr char kClearScreen[] = "\033[H\033[2J";
constexpr int kSgrBold = 1, kSgrUnderline = 4, kSgrBlink = 5, kSgrReverse = 7;
constexpr int kSgrForeground = 30, kSgrBrightForeground = 90, kSgrBackground = 40;

void AppendNumber(std::string& out, int n) {
  char digits[12];
  int i = 0;
  do {
    digits[i++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (i > 0) out += digits[--i];
}

int AnsiColour(int pcColour) { return OtherColourOrder(static_cast<std::uint8_t>(pcColour)); }

}  // namespace

ScreenPainter::ScreenPainter(int colours, std::string hideCursor, std::string showCursor)
    : m_colours(colours),
      m_hideCursor(std::move(hideCursor)),
      m_showCursor(std::move(showCursor)) {}

void ScreenPainter::Invalidate() {
  m_lastRows = -1;
  // It comes back as a terminal is handed over: with its cursor shown.
  m_cursorShown = true;
}

void ScreenPainter::Paint(const VideoFrame& frame, int terminalRows, int terminalCols,
                          std::string& out) {
  if (frame.cells == nullptr || frame.rows <= 0 || frame.cols <= 0 || terminalRows <= 0 ||
      terminalCols <= 0) {
    return;
  }
  m_view.Follow(frame.rows, terminalRows, frame.cursorRow);
  const bool full = frame.rows != m_lastRows || frame.cols != m_lastCols ||
                    frame.mono != m_lastMono || terminalRows != m_lastTerminalRows ||
                    terminalCols != m_lastTerminalCols;
  if (full) {
    m_penKnown = false;
    UsePen(kClearAttr, frame.mono, out);
    out += kClearScreen;
    m_row = 0;
    m_col = 0;
    m_last.assign(static_cast<std::size_t>(terminalRows) * frame.cols * 2, 0);
    m_note.clear();
    m_lastRows = frame.rows;
    m_lastCols = frame.cols;
    m_lastMono = frame.mono;
    m_lastTerminalRows = terminalRows;
    m_lastTerminalCols = terminalCols;
  }
  // Terminal rows that show screen rows; below them, the view's note.
  const int rows = !m_view.Whole()             ? terminalRows - 1
                   : frame.rows < terminalRows ? frame.rows
                                               : terminalRows;
  const int cols = frame.cols < terminalCols ? frame.cols : terminalCols;
  for (int r = 0; r < rows; ++r) {
    const std::size_t from = static_cast<std::size_t>(m_view.ScreenRowAt(r)) * frame.cols * 2;
    for (int c = 0; c < cols; ++c) {
      const std::size_t i = (static_cast<std::size_t>(r) * frame.cols + c) * 2;
      const std::uint8_t ch = frame.cells[from + c * 2], attr = frame.cells[from + c * 2 + 1];
      if (!full && m_last[i] == ch && m_last[i + 1] == attr) continue;
      m_last[i] = ch;
      m_last[i + 1] = attr;
      PutCell(r, c, ch, attr, frame.mono, out);
    }
  }
  if (!m_view.Whole()) PutNote(terminalRows - 1, terminalCols, frame.mono, out);
  const int cursorRow = m_view.TerminalRowOf(frame.cursorRow);
  const bool showCursor = frame.cursorVisible && cursorRow >= 0 && cursorRow < rows &&
                          frame.cursorCol >= 0 && frame.cursorCol < cols;
  if (showCursor) MoveTo(cursorRow, frame.cursorCol, out);
  if (showCursor != m_cursorShown) {
    out += showCursor ? m_showCursor : m_hideCursor;
    m_cursorShown = showCursor;
  }
}

ScreenPainter::Pen ScreenPainter::PenFor(std::uint8_t attr, bool mono, bool& blank) const {
  Pen pen;
  blank = false;
  if (mono) {
    // The monochrome adapter's rules: x0/x8 nothing shown, 70 reverse,
    // x1 underline, bit 3 intense, bit 7 blink.
    const std::uint8_t kind = attr & 0x77;
    if (kind == 0x00) {
      blank = true;
    } else if (kind == 0x70) {
      pen.reverse = true;
    } else {
      pen.underline = (attr & 0x07) == 0x01;
      pen.bold = (attr & 0x08) != 0;
    }
    pen.blink = !blank && (attr & 0x80);
    if (m_colours > 0) {
      pen.fg = AnsiColour(7);
      pen.bg = AnsiColour(0);
    }
    return pen;
  }
  const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  if (m_colours >= 16) {
    // Bright foregrounds are colours 8-15 of their own (SGR 90-97).
    pen.fg = (fg & 8 ? 8 : 0) + AnsiColour(fg & 7);
    pen.bg = AnsiColour(bg);
  } else if (m_colours > 0) {
    pen.fg = AnsiColour(fg & 7);
    pen.bg = AnsiColour(bg);
    pen.bold = (fg & 8) != 0;
  } else {
    pen.bold = (fg & 8) != 0;
    pen.reverse = bg != 0;
  }
  pen.blink = (attr & 0x80) != 0;
  return pen;
}

void ScreenPainter::PutCell(int row, int col, std::uint8_t ch, std::uint8_t attr, bool mono,
                            std::string& out) {
  MoveTo(row, col, out);
  const bool blank = UsePen(attr, mono, out);
  AppendGlyphUtf8(out, blank ? ' ' : ch);
  // Past the last column the cursor waits to wrap, differently on different
  // terminals; no cell is ever drawn there, so the next one moves it anyway.
  m_col = col + 1;
}

bool ScreenPainter::UsePen(std::uint8_t attr, bool mono, std::string& out) {
  // Runs of one attribute are the rule: its pen is worked out once a run.
  if (!m_penKnown || attr != m_penAttr || mono != m_penMono) {
    SetPen(PenFor(attr, mono, m_penBlank), out);
    m_penAttr = attr;
    m_penMono = mono;
  }
  return m_penBlank;
}

void ScreenPainter::MoveTo(int row, int col, std::string& out) {
  if (row == m_row && col == m_col) return;
  out += kCsi;  // CUP
  AppendNumber(out, row + 1);
  out += ';';
  AppendNumber(out, col + 1);
  out += 'H';
  m_row = row;
  m_col = col;
}

void ScreenPainter::SetPen(const Pen& pen, std::string& out) {
  if (m_penKnown && pen == m_pen) return;
  out += kCsi;  // SGR: from plain, so that nothing of the last pen stays on
  out += '0';
  const auto add = [&](int n) {
    out += ';';
    AppendNumber(out, n);
  };
  if (pen.bold) add(kSgrBold);
  if (pen.underline) add(kSgrUnderline);
  if (pen.blink) add(kSgrBlink);
  if (pen.reverse) add(kSgrReverse);
  if (pen.fg >= 0) add(pen.fg >= 8 ? kSgrBrightForeground + pen.fg - 8 : kSgrForeground + pen.fg);
  if (pen.bg >= 0) add(kSgrBackground + pen.bg);
  out += 'm';
  m_pen = pen;
  m_penKnown = true;
}

void ScreenPainter::PaintLines(const VideoFrame& frame, int terminalCols, std::string& out) const {
  if (frame.cells == nullptr || frame.rows <= 0 || frame.cols <= 0 || terminalCols <= 0) return;
  // A pen of its own: this painter's idea of the terminal stays as it is.
  ScreenPainter pen(m_colours, {}, {});
  const int cols = frame.cols < terminalCols ? frame.cols : terminalCols;
  const int lastRow = frame.cursorRow < frame.rows ? frame.cursorRow : frame.rows - 1;
  for (int r = 0; r <= lastRow; ++r) {
    const std::uint8_t* row = frame.cells + static_cast<std::size_t>(r) * frame.cols * 2;
    // Where the row's visible part ends: a cell shows something when it has
    // a glyph, or a background, underline or reverse of its own.
    int end = 0;
    for (int c = 0; c < cols; ++c) {
      bool blank = false;
      const Pen p = PenFor(row[c * 2 + 1], frame.mono, blank);
      const std::uint8_t ch = row[c * 2];
      const bool glyph = !blank && ch != ' ' && ch != 0 && ch != 0xFF;
      if (glyph || p.bg > 0 || p.reverse || (p.underline && !blank)) end = c + 1;
    }
    if (r == lastRow && r == frame.cursorRow && end == 0) break;
    for (int c = 0; c < end; ++c) {
      const bool blank = pen.UsePen(row[c * 2 + 1], frame.mono, out);
      AppendGlyphUtf8(out, blank ? ' ' : row[c * 2]);
    }
    pen.m_penKnown = false;
    out += kCsi;
    out += "0m\r\n";
  }
}

// The terminal's last row, when it shows only part of the screen: which
// rows are in view, dark on grey as a PC would show a status line.
void ScreenPainter::PutNote(int row, int width, bool mono, std::string& out) {
  std::string note = m_view.Note();
  if (note == m_note) return;
  for (int c = 0; c < width; ++c) {
    const bool text = c < static_cast<int>(note.size());
    PutCell(row, c, text ? static_cast<std::uint8_t>(note[c]) : ' ', text ? kNoteAttr : kBlankAttr,
            mono, out);
  }
  m_note = std::move(note);
}

}  // namespace host
