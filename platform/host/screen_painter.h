// The bytes that bring the sysop's terminal from what it shows to a frame
// of video memory: only the cells that changed, CP437 glyphs as UTF-8, PC
// attributes as ECMA-48 colours and renditions, the cursor placed and shown
// or hidden. Pure byte work, no host calls, so it can be tested on its own
// against a terminal emulator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/bridges.h"
#include "platform/host/screen_view.h"

namespace host {

class ScreenPainter {
 public:
  // colours: how many the terminal has (0 none, 8, or 16 and more, where
  // the bright foregrounds are colours of their own rather than bold).
  // hideCursor and showCursor are the terminal's own strings, empty when
  // it has none.
  ScreenPainter(int colours, std::string hideCursor, std::string showCursor);

  // Appends what draws the frame on a terminal of the given size.
  void Paint(const VideoFrame& frame, int terminalRows, int terminalCols, std::string& out);
  // The next Paint clears the terminal and draws everything: its contents
  // are no longer known (another program had it, and left its cursor shown).
  void Invalidate();
  // Appends the frame's rows from the top down to the cursor's as lines of
  // text with their colours, for a terminal's primary screen once the
  // alternate one is left: no cursor moves, blanks at a row's end that show
  // nothing dropped, each line ended with plain renditions and CR LF; the
  // cursor's row only when something stands on it. Rows are cut at the
  // terminal's width.
  void PaintLines(const VideoFrame& frame, int terminalCols, std::string& out) const;

 private:
  // How a cell looks, in the terminal's terms; -1 is the terminal's default.
  struct Pen {
    int fg = -1, bg = -1;
    bool bold = false, underline = false, blink = false, reverse = false;
    friend bool operator==(const Pen&, const Pen&) = default;
  };

  Pen PenFor(std::uint8_t attr, bool mono, bool& blank) const;
  void PutCell(int row, int col, std::uint8_t ch, std::uint8_t attr, bool mono, std::string& out);
  // Sets the pen of a PC attribute; true when the cell shows nothing.
  bool UsePen(std::uint8_t attr, bool mono, std::string& out);
  void MoveTo(int row, int col, std::string& out);
  void SetPen(const Pen& pen, std::string& out);
  void PutNote(int row, int width, bool mono, std::string& out);

  int m_colours;
  std::string m_hideCursor, m_showCursor;
  // What each terminal cell shows, character and attribute, by terminal row.
  std::vector<std::uint8_t> m_last;
  ScreenView m_view;
  std::string m_note;
  int m_lastRows = -1, m_lastCols = -1, m_lastTerminalRows = -1, m_lastTerminalCols = -1;
  bool m_lastMono = false;
  bool m_cursorShown = true;  // as a terminal starts
  // Where the terminal's cursor and pen are; row −1 when not known.
  int m_row = -1, m_col = 0;
  Pen m_pen;
  bool m_penKnown = false;
  // The attribute the pen was set for, and whether its cells show nothing.
  std::uint8_t m_penAttr = 0;
  bool m_penMono = false, m_penBlank = false;
};

}  // namespace host
