// Text video: the video BIOS (10h) over video memory and the BIOS data
// area, and the runtime's console window on top of it.
#include "platform/console.h"
#include "platform/machine.h"
#include "platform/pc/models.h"

namespace {

std::uint32_t B(std::uint16_t off) { return Machine::Linear(bda::kSegment, off); }

std::uint8_t CursorCol(Machine& m) { return m.ReadB(B(bda::kCursorPos)); }
std::uint8_t CursorRow(Machine& m) { return m.ReadB(B(bda::kCursorPos + 1)); }
void SetCursor(Machine& m, std::uint8_t col, std::uint8_t row) {
  m.WriteB(B(bda::kCursorPos), col);
  m.WriteB(B(bda::kCursorPos + 1), row);
  m.VideoChanged();
}

std::uint32_t CellAddress(Machine& m, int col, int row) {
  return Machine::Linear(m.VideoSegment(), static_cast<std::uint16_t>((row * m.ScreenCols() + col) * 2));
}

void PutCell(Machine& m, int col, int row, std::uint8_t c, std::uint8_t attr) {
  const std::uint32_t a = CellAddress(m, col, row);
  m.WriteB(a, c);
  m.WriteB(a + 1, attr);
  m.VideoChanged();
}

void FillRect(Machine& m, int left, int top, int right, int bottom, std::uint8_t attr) {
  for (int row = top; row <= bottom; ++row)
    for (int col = left; col <= right; ++col) PutCell(m, col, row, ' ', attr);
}

// Function 06h: scroll a rectangle up by n rows (0 = clear it).
void ScrollUp(Machine& m, int n, int left, int top, int right, int bottom, std::uint8_t attr) {
  const int height = bottom - top + 1;
  if (n <= 0 || n >= height) {
    FillRect(m, left, top, right, bottom, attr);
    return;
  }
  for (int row = top; row + n <= bottom; ++row)
    for (int col = left; col <= right; ++col) {
      const std::uint32_t from = CellAddress(m, col, row + n);
      const std::uint32_t to = CellAddress(m, col, row);
      m.WriteB(to, m.ReadB(from));
      m.WriteB(to + 1, m.ReadB(from + 1));
    }
  FillRect(m, left, bottom - n + 1, right, bottom, attr);
}

void SetMode(Machine& m, std::uint8_t mode, bool font8x8) {
  const bool mono = mode == 7;
  m.WriteB(B(bda::kVideoMode), mono ? 7 : mode);
  m.WriteW(B(bda::kVideoColumns), 80);
  const int rows = (font8x8 && !mono) ? 50 : 25;
  m.WriteB(B(bda::kVideoRows), static_cast<std::uint8_t>(rows - 1));
  m.WriteB(B(bda::kCharHeight), font8x8 && !mono ? 8 : mono ? 14 : 16);
  m.WriteW(B(bda::kVideoPageSize), static_cast<std::uint16_t>(rows * 160));
  m.WriteW(B(bda::kCrtcPort), mono ? 0x3B4 : 0x3D4);
  m.WriteB(B(bda::kCursorStart), 6);
  m.WriteB(B(bda::kCursorEnd), 7);
  FillRect(m, 0, 0, 79, rows - 1, 0x07);
  SetCursor(m, 0, 0);
}

}  // namespace

void VideoBios(Machine& m, Registers& r) {
  switch (r.Ah()) {
    case 0x00:  // set mode
      SetMode(m, r.Al() & 0x7F, false);
      return;
    case 0x01:  // cursor shape: CH start (bit 5 hides), CL end
      m.WriteB(B(bda::kCursorStart), r.Ch());
      m.WriteB(B(bda::kCursorEnd), r.Cl());
      m.VideoChanged();
      return;
    case 0x02:  // cursor position on page BH
      if (r.Bh() == 0) SetCursor(m, r.Dl(), r.Dh());
      return;
    case 0x03:  // read cursor position and shape
      r.SetDh(CursorRow(m));
      r.SetDl(CursorCol(m));
      r.SetCh(m.ReadB(B(bda::kCursorStart)));
      r.SetCl(m.ReadB(B(bda::kCursorEnd)));
      return;
    case 0x06:  // scroll up
      ScrollUp(m, r.Al(), r.Cl(), r.Ch(), r.Dl(), r.Dh(), r.Bh());
      return;
    case 0x08: {  // read character and attribute at the cursor
      const std::uint32_t a = CellAddress(m, CursorCol(m), CursorRow(m));
      r.ax = static_cast<std::uint16_t>(m.ReadB(a) | (m.ReadB(a + 1) << 8));
      return;
    }
    case 0x09: {  // write character and attribute CX times, cursor stays
      int col = CursorCol(m), row = CursorRow(m);
      for (std::uint16_t i = 0; i < r.cx; ++i) {
        if (row >= m.ScreenRows()) break;
        PutCell(m, col, row, r.Al(), r.Bl());
        if (++col >= m.ScreenCols()) col = 0, ++row;
      }
      return;
    }
    case 0x0F:  // current mode
      r.SetAl(m.ReadB(B(bda::kVideoMode)));
      r.SetAh(static_cast<std::uint8_t>(m.ScreenCols()));
      r.SetBh(0);
      return;
    case 0x11:  // character generator: 12h loads the 8x8 font
      if (r.Al() == 0x12 || r.Al() == 0x02) SetMode(m, m.ReadB(B(bda::kVideoMode)), true);
      else if (r.Al() == 0x14 || r.Al() == 0x04 || r.Al() == 0x11 || r.Al() == 0x01)
        SetMode(m, m.ReadB(B(bda::kVideoMode)), false);
      return;
    case 0x12:  // alternate select, BL=10h: EGA information
      // A monochrome adapter has no EGA BIOS: the registers come back as they went.
      if (r.Bl() == 0x10 && m.VideoSegment() != kMonoVideoSegment) {
        r.SetBh(m.VideoSegment() == kMonoVideoSegment ? 1 : 0);
        r.SetBl(3);  // 256 KB
        r.cx = 0x0009;
      }
      return;
    default: return;
  }
}

// ---- the console window ------------------------------------------------

namespace {

Machine::TextWindow& W() { return Pc().Crt(); }

void CrtPut(Machine& m, std::uint8_t c) {
  Machine::TextWindow& w = m.Crt();
  if (m.Runtime().directVideo) {
    PutCell(m, CursorCol(m), CursorRow(m), c, w.attr);
  } else {
    Registers r;
    r.ax = static_cast<std::uint16_t>(0x0900 | c);
    r.bx = w.attr;
    r.cx = 1;
    Intr(0x10, r);
  }
}

void CrtLineFeed(Machine& m) {
  Machine::TextWindow& w = m.Crt();
  std::uint8_t row = CursorRow(m);
  if (row >= w.bottom) {
    ScrollUp(m, 1, w.left, w.top, w.right, w.bottom, w.attr);
    m.VideoChanged();
  } else {
    ++row;
  }
  SetCursor(m, CursorCol(m), row);
}

}  // namespace

void Window(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2) {
  Machine& m = Pc();
  if (x1 < 1 || y1 < 1 || x1 > x2 || y1 > y2 || x2 > m.ScreenCols() || y2 > m.ScreenRows()) return;
  Machine::TextWindow& w = W();
  w.left = static_cast<std::uint8_t>(x1 - 1);
  w.top = static_cast<std::uint8_t>(y1 - 1);
  w.right = static_cast<std::uint8_t>(x2 - 1);
  w.bottom = static_cast<std::uint8_t>(y2 - 1);
  GotoXY(1, 1);
}

std::uint8_t WindMinX() { return static_cast<std::uint8_t>(W().left + 1); }
std::uint8_t WindMinY() { return static_cast<std::uint8_t>(W().top + 1); }
std::uint8_t WindMaxX() { return static_cast<std::uint8_t>(W().right + 1); }
std::uint8_t WindMaxY() { return static_cast<std::uint8_t>(W().bottom + 1); }

void GotoXY(std::uint8_t x, std::uint8_t y) {
  Machine& m = Pc();
  Machine::TextWindow& w = m.Crt();
  if (x < 1 || y < 1) return;
  const int col = w.left + x - 1, row = w.top + y - 1;
  if (col > w.right || row > w.bottom) return;
  SetCursor(m, static_cast<std::uint8_t>(col), static_cast<std::uint8_t>(row));
}

std::uint8_t WhereX() {
  Machine& m = Pc();
  return static_cast<std::uint8_t>(CursorCol(m) - m.Crt().left + 1);
}
std::uint8_t WhereY() {
  Machine& m = Pc();
  return static_cast<std::uint8_t>(CursorRow(m) - m.Crt().top + 1);
}

std::uint8_t TextAttr() { return W().attr; }
void SetTextAttr(std::uint8_t attr) { W().attr = attr; }

void TextColor(std::uint8_t colour) {
  if (colour & 0xF0) colour = static_cast<std::uint8_t>((colour & 0x0F) | 0x80);
  W().attr = static_cast<std::uint8_t>((W().attr & 0x70) | colour);
}
void TextBackground(std::uint8_t colour) {
  W().attr = static_cast<std::uint8_t>((W().attr & 0x8F) | ((colour & 0x07) << 4));
}

void ClrScr() {
  Machine& m = Pc();
  Machine::TextWindow& w = m.Crt();
  FillRect(m, w.left, w.top, w.right, w.bottom, w.attr);
  SetCursor(m, w.left, w.top);
}

void ClrEol() {
  Machine& m = Pc();
  Machine::TextWindow& w = m.Crt();
  FillRect(m, CursorCol(m), CursorRow(m), w.right, CursorRow(m), w.attr);
}

void ConsoleWriteChar(std::uint8_t c) {
  Machine& m = Pc();
  Machine::TextWindow& w = m.Crt();
  switch (c) {
    case 13:  // CR
      SetCursor(m, w.left, CursorRow(m));
      break;
    case 10:  // LF
      CrtLineFeed(m);
      break;
    case 8:  // BS: back one column, nothing erased
      if (CursorCol(m) > w.left) SetCursor(m, static_cast<std::uint8_t>(CursorCol(m) - 1), CursorRow(m));
      break;
    case 7: {  // BEL: a short beep
      m.SpeakerTone(800);
      m.SpeakerTone(0);
      break;
    }
    default: {
      CrtPut(m, c);
      std::uint8_t col = static_cast<std::uint8_t>(CursorCol(m) + 1);
      if (col > w.right) {
        SetCursor(m, w.left, CursorRow(m));
        CrtLineFeed(m);
      } else {
        SetCursor(m, col, CursorRow(m));
      }
    }
  }
  // Long output keeps the sysop's screen and the host moving, without a
  // clock read for every character.
  if (++w.sinceWindow == 0) m.Window();
}

void ConsoleWrite(const char* text) {
  while (*text) ConsoleWriteChar(static_cast<std::uint8_t>(*text++));
}

void TextMode(std::uint16_t mode) {
  Machine& m = Pc();
  SetMode(m, static_cast<std::uint8_t>(mode & 0xFF), (mode & kFont8x8) != 0);
  Machine::TextWindow& w = m.Crt();
  w.left = 0;
  w.top = 0;
  w.right = static_cast<std::uint8_t>(m.ScreenCols() - 1);
  w.bottom = static_cast<std::uint8_t>(m.ScreenRows() - 1);
  w.attr = 0x07;
}

std::uint8_t ScreenHeight() { return Pc().ScreenRows(); }

std::uint16_t LastMode() {
  Machine& m = Pc();
  std::uint16_t mode = m.ReadB(B(bda::kVideoMode));
  if (m.ScreenRows() > 25) mode |= kFont8x8;
  return mode;
}

bool DirectVideo() { return Pc().Runtime().directVideo; }
void SetDirectVideo(bool on) { Pc().Runtime().directVideo = on; }

void StdOutWrite(const char* text) {
  ConsoleWrite(text);
  Pc().HostStdout(text);
}
void StdOutWriteLn(const char* text) {
  StdOutWrite(text);
  StdOutWrite("\r\n");
}

void StdErrWriteLn(const char* text) {
  Pc().HostStderr(text);
  Pc().HostStderr("\n");
}
