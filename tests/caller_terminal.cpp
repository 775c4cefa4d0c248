#include "tests/caller_terminal.h"

#include <vterm.h>

#include <utility>

#include "platform/host/bridges.h"

namespace {

constexpr std::uint8_t kEsc = 0x1B;
// The controls a BBS terminal acts on; every other one is drawn.
constexpr bool ActsOn(std::uint8_t c) {
  return c == 0x07 || c == 0x08 || c == 0x09 || c == 0x0A || c == 0x0D || c == kEsc;
}
// ANSI colour numbers as PC colour numbers (red is 1 in ANSI, 4 on a PC).
constexpr std::uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The PC's 16 colours as a VGA shows them, for terminals that are sent RGB.
struct Rgb {
  int r, g, b;
};
// clang-format off
constexpr Rgb kPcPalette[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};
// clang-format on

std::uint8_t NearestPcColour(const VTermColor& c) {
  std::uint8_t best = 0;
  int bestDistance = 1 << 30;
  for (std::uint8_t i = 0; i < 16; ++i) {
    const int dr = kPcPalette[i].r - c.rgb.red, dg = kPcPalette[i].g - c.rgb.green,
              db = kPcPalette[i].b - c.rgb.blue;
    const int d = dr * dr + dg * dg + db * db;
    if (d < bestDistance) best = i, bestDistance = d;
  }
  return best;
}

// An indexed colour 0-15 or an RGB one as a PC colour; `fallback` for the
// terminal's default and for the 256-colour cube.
std::uint8_t PcColour(const VTermColor& c, bool isDefault, std::uint8_t fallback) {
  if (isDefault) return fallback;
  if (VTERM_COLOR_IS_RGB(&c)) return NearestPcColour(c);
  if (c.indexed.idx < 8) return kAnsiToPc[c.indexed.idx];
  if (c.indexed.idx < 16) return static_cast<std::uint8_t>(kAnsiToPc[c.indexed.idx - 8] | 8);
  return fallback;
}

}  // namespace

std::string Utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

TerminalCell VtermCell(VTermScreen* screen, int col, int row) {
  VTermScreenCell c{};
  vterm_screen_get_cell(screen, VTermPos{row, col}, &c);
  TerminalCell out;
  out.ch = c.chars[0] == 0 ? U' ' : static_cast<char32_t>(c.chars[0]);
  std::uint8_t fg = PcColour(c.fg, VTERM_COLOR_IS_DEFAULT_FG(&c.fg), 7);
  std::uint8_t bg = PcColour(c.bg, VTERM_COLOR_IS_DEFAULT_BG(&c.bg), 0) & 7;
  if (c.attrs.reverse) std::swap(fg, bg);
  if (c.attrs.bold) fg |= 8;
  out.attr = static_cast<std::uint8_t>(fg | (bg << 4) | (c.attrs.blink ? 0x80 : 0));
  return out;
}

CallerTerminal::CallerTerminal() {
  m_vt = vterm_new(kRows, kCols);
  vterm_set_utf8(m_vt, 1);
  m_screen = vterm_obtain_screen(m_vt);
  m_state = vterm_obtain_state(m_vt);
  vterm_screen_reset(m_screen, 1);
}

CallerTerminal::~CallerTerminal() { vterm_free(m_vt); }

void CallerTerminal::Put(std::string_view bytes) {
  vterm_input_write(m_vt, bytes.data(), bytes.size());
}

void CallerTerminal::Feed(std::string_view bytes) {
  for (char c : bytes) Byte(static_cast<std::uint8_t>(c));
  vterm_screen_flush_damage(m_screen);
}

void CallerTerminal::Byte(std::uint8_t b) {
  switch (m_parse) {
    case Parse::Ground:
      if (b == kEsc) {
        m_sequence.assign(1, static_cast<char>(b));
        m_parse = Parse::Escape;
        return;
      }
      if (b == 0 || (b < 0x20 && ActsOn(b)) || b == 0x7F) {
        Put(std::string_view(reinterpret_cast<const char*>(&b), 1));
        return;
      }
      {
        // A glyph; written in the last column it takes the cursor on.
        const bool lastColumn = CursorCol() == kCols - 1;
        const char ch = static_cast<char>(b);
        Put(b < 0x80 && b >= 0x20 ? std::string(1, ch)
                                  : host::Cp437ToUtf8(std::string_view(&ch, 1)));
        if (lastColumn) Put("\r\n");
      }
      return;
    case Parse::Escape:
      m_sequence += static_cast<char>(b);
      if (b == '[') {
        m_parse = Parse::Csi;
        return;
      }
      Put(m_sequence);
      m_parse = Parse::Ground;
      return;
    case Parse::Csi:
      m_sequence += static_cast<char>(b);
      if (b >= 0x40 && b <= 0x7E) {
        Sequence();
        m_parse = Parse::Ground;
      }
      return;
  }
}

void CallerTerminal::Sequence() {
  const std::string_view params = std::string_view(m_sequence).substr(2, m_sequence.size() - 3);
  const char final = m_sequence.back();
  if (final == 's' && params.empty()) {  // SCOSC: the position only
    m_savedRow = CursorRow();
    m_savedCol = CursorCol();
    return;
  }
  if (final == 'u' && params.empty()) {  // SCORC
    Put("\x1b[" + std::to_string(m_savedRow + 1) + ";" + std::to_string(m_savedCol + 1) + "H");
    return;
  }
  Put(m_sequence);
  if (final == 'J' && params == "2") Put("\x1b[H");  // ED 2 homes, as ANSI.SYS does
}

CallerTerminal::Cell CallerTerminal::At(int col, int row) const {
  return VtermCell(m_screen, col, row);
}

int CallerTerminal::CursorRow() const {
  VTermPos p{};
  vterm_state_get_cursorpos(m_state, &p);
  return p.row;
}

int CallerTerminal::CursorCol() const {
  VTermPos p{};
  vterm_state_get_cursorpos(m_state, &p);
  return p.col;
}
