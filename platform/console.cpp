// The runtime's console unit: a text window with a cursor and a current
// attribute over the video model, written into video memory directly or
// through the video BIOS (10h).
#include "platform/console.h"

#include "platform/intr.h"
#include "platform/pc/dos.h"
#include "platform/pc/machine.h"
#include "platform/pc/speaker.h"
#include "platform/pc/sysop_console.h"
#include "platform/pc/video.h"

namespace {

constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kLf = 10;
constexpr std::uint8_t kBs = 8;
constexpr std::uint8_t kBel = 7;
// BEL on the console: a short beep.
constexpr std::uint16_t kBeepHz = 800;

CrtVariables& W() { return Pc().Process().Crt(); }

void CrtPut(Video& v, const CrtVariables& w, std::uint8_t c) {
  if (w.directVideo) {
    v.PutCell(v.CursorCol(), v.CursorRow(), c, w.attr);
  } else {
    Registers r;
    r.ax = static_cast<std::uint16_t>(0x0900 | c);
    r.bx = w.attr;
    r.cx = 1;
    Intr(0x10, r);
  }
}

void CrtLineFeed(Video& v, const CrtVariables& w) {
  std::uint8_t row = v.CursorRow();
  if (row >= w.bottom) {
    v.ScrollUp(1, w.left, w.top, w.right, w.bottom, w.attr);
    v.Changed();
  } else {
    ++row;
  }
  v.SetCursor(v.CursorCol(), row);
}

}  // namespace

void Window(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2) {
  Video& v = Pc().Display();
  if (x1 < 1 || y1 < 1 || x1 > x2 || y1 > y2 || x2 > v.Cols() || y2 > v.Rows()) return;
  CrtVariables& w = W();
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
  const CrtVariables& w = W();
  if (x < 1 || y < 1) return;
  const int col = w.left + x - 1, row = w.top + y - 1;
  if (col > w.right || row > w.bottom) return;
  Pc().Display().SetCursor(static_cast<std::uint8_t>(col), static_cast<std::uint8_t>(row));
}

std::uint8_t WhereX() {
  return static_cast<std::uint8_t>(Pc().Display().CursorCol() - W().left + 1);
}
std::uint8_t WhereY() {
  return static_cast<std::uint8_t>(Pc().Display().CursorRow() - W().top + 1);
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
  Video& v = Pc().Display();
  const CrtVariables& w = W();
  v.FillRect(w.left, w.top, w.right, w.bottom, w.attr);
  v.SetCursor(w.left, w.top);
}

void ClrEol() {
  Video& v = Pc().Display();
  const CrtVariables& w = W();
  v.FillRect(v.CursorCol(), v.CursorRow(), w.right, v.CursorRow(), w.attr);
}

void ConsoleWriteChar(std::uint8_t c) {
  Machine& m = Pc();
  Video& v = m.Display();
  CrtVariables& w = m.Process().Crt();
  switch (c) {
    case kCr: v.SetCursor(w.left, v.CursorRow()); break;
    case kLf: CrtLineFeed(v, w); break;
    case kBs:  // back one column, nothing erased
      if (v.CursorCol() > w.left)
        v.SetCursor(static_cast<std::uint8_t>(v.CursorCol() - 1), v.CursorRow());
      break;
    case kBel:
      m.Beeper().Tone(kBeepHz);
      m.Beeper().Tone(0);
      break;
    default: {
      CrtPut(v, w, c);
      const std::uint8_t col = static_cast<std::uint8_t>(v.CursorCol() + 1);
      if (col > w.right) {
        v.SetCursor(w.left, v.CursorRow());
        CrtLineFeed(v, w);
      } else {
        v.SetCursor(col, v.CursorRow());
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
  Video& v = Pc().Display();
  v.SetMode(static_cast<std::uint8_t>(mode & 0xFF), (mode & kFont8x8) != 0);
  CrtVariables& w = W();
  w.left = 0;
  w.top = 0;
  w.right = static_cast<std::uint8_t>(v.Cols() - 1);
  w.bottom = static_cast<std::uint8_t>(v.Rows() - 1);
  w.attr = 0x07;
}

std::uint8_t ScreenHeight() { return Pc().Display().Rows(); }

std::uint16_t LastMode() {
  Machine& m = Pc();
  std::uint16_t mode = m.ReadB(Machine::Linear(bda::kSegment, bda::kVideoMode));
  if (m.Display().Rows() > 25) mode |= kFont8x8;
  return mode;
}

bool DirectVideo() { return W().directVideo; }
void SetDirectVideo(bool on) { W().directVideo = on; }

void StdOutWrite(const char* text) {
  ConsoleWrite(text);
  Pc().Sysop().StandardOutput(text);
}
void StdOutWriteLn(const char* text) {
  StdOutWrite(text);
  StdOutWrite("\r\n");
}

void StdErrWriteLn(const char* text) {
  Pc().Sysop().StandardError(text);
  Pc().Sysop().StandardError("\n");
}

void HeadlessNoticeLn(const char* text) {
  if (Pc().Sysop().Headless()) {
    Pc().Sysop().StandardError(text);
    Pc().Sysop().StandardError("\n");
  }
}
