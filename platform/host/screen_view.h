// Which rows of the PC screen the sysop's terminal shows when it has fewer
// rows than the screen (50 lines on a 25-row terminal): the status bar's two
// rows stay at the top, the rest follows the cursor, and the terminal's last
// row says which rows are in view. Pure arithmetic, tested on its own.
#pragma once

#include <string>

namespace host {

class ScreenView {
 public:
  // The top two rows, where the status bar lives, are always shown.
  static constexpr int kKeptRows = 2;

  // Places the view for a screen of screenRows on a terminal of
  // terminalRows, moving it no more than it takes to keep the cursor's row
  // in it (a cursor on a kept row moves nothing).
  void Follow(int screenRows, int terminalRows, int cursorRow);

  // The whole screen fits (or the terminal is too small to follow
  // anything): terminal rows are screen rows, as they are.
  bool Whole() const { return m_followedRows == 0; }
  // The screen row shown on a terminal row above the note, or −1 for the note.
  int ScreenRowAt(int terminalRow) const;
  // The terminal row showing a screen row, or −1 when it is out of view.
  int TerminalRowOf(int screenRow) const;
  // The note on the terminal's last row, e.g. "rows 29-50 of 50".
  std::string Note() const;

 private:
  int m_screenRows = 0;
  int m_followedRows = 0;  // screen rows in view below the kept ones
  int m_top = kKeptRows;   // first of them
};

}  // namespace host
