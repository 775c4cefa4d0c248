// The caller's terminal in tests: libvterm, 80x25, made to behave as a
// BBS caller's ANSI terminal (and as the PC console the sysop watches)
// by exactly these adjustments and no others:
//   - CP437 bytes are fed as their UTF-8 glyphs (libvterm has no 8-bit
//     CP437 mode, and 0x9B would be CSI to it);
//   - control codes 1-31 other than BEL, BS, HT, LF, CR and ESC are drawn
//     as their CP437 glyphs;
//   - ESC[2J also homes the cursor;
//   - ESC[s and ESC[u save and restore the cursor's position only;
//   - a character written in column 80 moves the cursor to the next line
//     at once (scrolling at the bottom), as on the PC console, where
//     libvterm would hold the wrap until the next character.
// Everything else is libvterm's own ANSI handling.
//
//   CallerTerminal t;
//   t.Feed(bytesFromTheWire);
//   EXPECT_EQ(t.At(0, 0).ch, U'A');
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;
struct VTermState;

// A cell of a libvterm screen as a PC text cell.
struct TerminalCell {
  char32_t ch = U' ';
  // As a PC attribute: foreground 0-15 (bold as the bright half),
  // background 0-7, blink in bit 7. Default colours are light grey on
  // black; a colour given as RGB counts as the nearest of the PC's 16.
  std::uint8_t attr = 0x07;
};
TerminalCell VtermCell(VTermScreen* screen, int col, int row);
// A cell's character as UTF-8, for messages and row texts.
std::string Utf8(char32_t c);

class CallerTerminal {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;

  CallerTerminal();
  ~CallerTerminal();
  CallerTerminal(const CallerTerminal&) = delete;
  CallerTerminal& operator=(const CallerTerminal&) = delete;

  // Bytes as the caller's line delivers them, in pieces of any size.
  void Feed(std::string_view bytes);

  using Cell = TerminalCell;
  // A zero-based place on the screen.
  Cell At(int col, int row) const;
  // Zero-based.
  int CursorRow() const;
  int CursorCol() const;

 private:
  void Byte(std::uint8_t b);
  void Sequence();
  void Put(std::string_view bytes);

  VTerm* m_vt = nullptr;
  VTermScreen* m_screen = nullptr;
  VTermState* m_state = nullptr;
  enum class Parse : std::uint8_t { Ground, Escape, Csi } m_parse = Parse::Ground;
  std::string m_sequence;  // an escape sequence being read, ESC included
  int m_savedRow = 0;
  int m_savedCol = 0;
};
