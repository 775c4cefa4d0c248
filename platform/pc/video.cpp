#include "platform/pc/video.h"

#include "platform/bios_data.h"
#include "platform/console.h"
#include "platform/pc/machine.h"

namespace {

std::uint32_t B(std::uint16_t off) { return Machine::Linear(bda::kSegment, off); }

constexpr std::uint16_t kCrtcMono = 0x3B4;
constexpr std::uint16_t kCrtcColour = 0x3D4;
// Cursor scan lines as the BIOS sets them with a mode: an underline.
constexpr std::uint8_t kCursorStartLine = 6;
constexpr std::uint8_t kCursorEndLine = 7;
// Function 01h: bit 5 of the start line hides the cursor.
constexpr std::uint8_t kCursorHidden = 0x20;
constexpr std::uint8_t kBlankAttr = 0x07;

}  // namespace

Video::Video(Machine& machine, bool mono) : m_machine(machine) {
  m_machine.WriteB(B(bda::kVideoMode), static_cast<std::uint8_t>(mono ? kModeMono : kModeCo80));
  m_machine.WriteW(B(bda::kVideoColumns), 80);
  m_machine.WriteW(B(bda::kVideoPageSize), 4000);
  m_machine.WriteB(B(bda::kVideoRows), 24);
  m_machine.WriteB(B(bda::kCharHeight), mono ? 14 : 16);
  m_machine.WriteW(B(bda::kCrtcPort), mono ? kCrtcMono : kCrtcColour);
  m_machine.WriteB(B(bda::kCursorStart), kCursorStartLine);
  m_machine.WriteB(B(bda::kCursorEnd), kCursorEndLine);
  // The mode's screen is blanked, as the BIOS does at power-on; the rest
  // of the adapter's memory is left alone, so it is never made resident.
  FillRect(0, 0, Cols() - 1, Rows() - 1, kBlankAttr);
}

// ---- what the screen shows ----

std::uint16_t Video::Segment() const {
  return m_machine.ReadB(B(bda::kVideoMode)) == kModeMono ? kMonoVideoSegment : kColourVideoSegment;
}
std::uint8_t Video::Rows() const {
  return static_cast<std::uint8_t>(m_machine.ReadB(B(bda::kVideoRows)) + 1);
}
std::uint8_t Video::Cols() const {
  return static_cast<std::uint8_t>(m_machine.ReadW(B(bda::kVideoColumns)));
}

std::uint32_t Video::CellAddress(int col, int row) const {
  return Machine::Linear(Segment(), static_cast<std::uint16_t>((row * Cols() + col) * 2));
}
std::uint8_t Video::CellChar(int col, int row) const {
  return m_machine.ReadB(CellAddress(col, row));
}
std::uint8_t Video::CellAttr(int col, int row) const {
  return m_machine.ReadB(CellAddress(col, row) + 1);
}

std::string Video::RowText(int row) const {
  std::string s;
  for (int c = 0; c < Cols(); ++c) s += static_cast<char>(CellChar(c, row));
  return s;
}

host::VideoFrame Video::Frame() {
  host::VideoFrame f;
  f.cells = m_machine.Memory() + Machine::Linear(Segment(), 0);
  f.rows = Rows();
  f.cols = Cols();
  f.cursorCol = CursorCol();
  f.cursorRow = CursorRow();
  f.cursorVisible = (m_machine.ReadB(B(bda::kCursorStart)) & kCursorHidden) == 0;
  f.mono = Segment() == kMonoVideoSegment;
  return f;
}

// ---- cell operations ----

std::uint8_t Video::CursorCol() const { return m_machine.ReadB(B(bda::kCursorPos)); }
std::uint8_t Video::CursorRow() const { return m_machine.ReadB(B(bda::kCursorPos + 1)); }

void Video::SetCursor(std::uint8_t col, std::uint8_t row) {
  m_machine.WriteB(B(bda::kCursorPos), col);
  m_machine.WriteB(B(bda::kCursorPos + 1), row);
  Changed();
}

void Video::PutCell(int col, int row, std::uint8_t c, std::uint8_t attr) {
  const std::uint32_t a = CellAddress(col, row);
  m_machine.WriteB(a, c);
  m_machine.WriteB(a + 1, attr);
  Changed();
}

// A row's cells lie one after the other, so each row's address is found
// once; the screen's clears and scrolls are most of what the local display
// costs.
void Video::FillRect(int left, int top, int right, int bottom, std::uint8_t attr) {
  for (int row = top; row <= bottom; ++row) {
    std::uint32_t at = CellAddress(left, row);
    for (int col = left; col <= right; ++col, at += 2) {
      m_machine.WriteB(at, ' ');
      m_machine.WriteB(at + 1, attr);
    }
  }
  if (top <= bottom && left <= right) Changed();
}

void Video::ScrollUp(int n, int left, int top, int right, int bottom, std::uint8_t attr) {
  const int height = bottom - top + 1;
  if (n <= 0 || n >= height) {
    FillRect(left, top, right, bottom, attr);
    return;
  }
  const std::uint32_t rowBytes = static_cast<std::uint32_t>(right - left + 1) * 2;
  for (int row = top; row + n <= bottom; ++row) {
    const std::uint32_t from = CellAddress(left, row + n);
    const std::uint32_t to = CellAddress(left, row);
    for (std::uint32_t i = 0; i < rowBytes; ++i)
      m_machine.WriteB(to + i, m_machine.ReadB(from + i));
  }
  FillRect(left, bottom - n + 1, right, bottom, attr);
}

void Video::SetMode(std::uint8_t mode, bool font8x8) {
  const bool mono = mode == kModeMono;
  m_machine.WriteB(B(bda::kVideoMode), mode);
  m_machine.WriteW(B(bda::kVideoColumns), 80);
  const int rows = (font8x8 && !mono) ? 50 : 25;
  m_machine.WriteB(B(bda::kVideoRows), static_cast<std::uint8_t>(rows - 1));
  m_machine.WriteB(B(bda::kCharHeight), font8x8 && !mono ? 8 : mono ? 14 : 16);
  m_machine.WriteW(B(bda::kVideoPageSize), static_cast<std::uint16_t>(rows * 160));
  m_machine.WriteW(B(bda::kCrtcPort), mono ? kCrtcMono : kCrtcColour);
  m_machine.WriteB(B(bda::kCursorStart), kCursorStartLine);
  m_machine.WriteB(B(bda::kCursorEnd), kCursorEndLine);
  FillRect(0, 0, 79, rows - 1, kBlankAttr);
  SetCursor(0, 0);
}

// ---- the video BIOS ----

void Video::Interrupt(std::uint8_t n, Registers& r) {
  (void)n;
  switch (r.Ah()) {
    case 0x00:  // set mode
      SetMode(r.Al() & 0x7F, false);
      return;
    case 0x01:  // cursor shape: CH start (bit 5 hides), CL end
      m_machine.WriteB(B(bda::kCursorStart), r.Ch());
      m_machine.WriteB(B(bda::kCursorEnd), r.Cl());
      Changed();
      return;
    case 0x02:  // cursor position on page BH
      if (r.Bh() == 0) SetCursor(r.Dl(), r.Dh());
      return;
    case 0x03:  // read cursor position and shape
      r.SetDh(CursorRow());
      r.SetDl(CursorCol());
      r.SetCh(m_machine.ReadB(B(bda::kCursorStart)));
      r.SetCl(m_machine.ReadB(B(bda::kCursorEnd)));
      return;
    case 0x06:  // scroll up
      ScrollUp(r.Al(), r.Cl(), r.Ch(), r.Dl(), r.Dh(), r.Bh());
      return;
    case 0x08: {  // read character and attribute at the cursor
      const std::uint32_t a = CellAddress(CursorCol(), CursorRow());
      r.ax = static_cast<std::uint16_t>(m_machine.ReadB(a) | (m_machine.ReadB(a + 1) << 8));
      return;
    }
    case 0x09: {  // write character and attribute CX times, cursor stays
      int col = CursorCol(), row = CursorRow();
      for (std::uint16_t i = 0; i < r.cx; ++i) {
        if (row >= Rows()) break;
        PutCell(col, row, r.Al(), r.Bl());
        if (++col >= Cols()) col = 0, ++row;
      }
      return;
    }
    case 0x0F:  // current mode
      r.SetAl(m_machine.ReadB(B(bda::kVideoMode)));
      r.SetAh(static_cast<std::uint8_t>(Cols()));
      r.SetBh(0);
      return;
    case 0x11:  // character generator: 12h loads the 8x8 font
      if (r.Al() == 0x12 || r.Al() == 0x02)
        SetMode(m_machine.ReadB(B(bda::kVideoMode)), true);
      else if (r.Al() == 0x14 || r.Al() == 0x04 || r.Al() == 0x11 || r.Al() == 0x01)
        SetMode(m_machine.ReadB(B(bda::kVideoMode)), false);
      return;
    case 0x12:  // alternate select, BL=10h: EGA information
      // A monochrome adapter has no EGA BIOS: the registers come back as they went.
      if (r.Bl() == 0x10 && Segment() != kMonoVideoSegment) {
        r.SetBh(0);  // colour
        r.SetBl(3);  // 256 KB
        r.cx = 0x0009;
      }
      return;
    default: return;
  }
}
