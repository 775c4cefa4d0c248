// The sysop's terminal in tests: libvterm as a plain UTF-8 xterm, with
// its alternate screen, fed what the door writes to its pseudo-terminal.
// Whatever escape sequences the door's drawing chooses, a test reads the
// screen the sysop sees, cell by cell.
//
//   SysopScreen s;
//   s.Feed(bytesFromThePty);
//   EXPECT_EQ(s.RowText(0).substr(0, 5), "Hello");
#pragma once

#include <string>
#include <string_view>

#include "tests/caller_terminal.h"

class SysopScreen {
 public:
  explicit SysopScreen(int rows = 25, int cols = 80);
  ~SysopScreen();
  SysopScreen(const SysopScreen&) = delete;
  SysopScreen& operator=(const SysopScreen&) = delete;

  void Feed(std::string_view bytes);
  // Zero-based places.
  TerminalCell At(int col, int row) const { return VtermCell(m_screen, col, row); }
  // A row as UTF-8, every column.
  std::string RowText(int row) const;
  // Whether some row holds the text.
  bool Shows(const std::string& text) const;
  int Rows() const { return m_rows; }

 private:
  VTerm* m_vt = nullptr;
  VTermScreen* m_screen = nullptr;
  int m_rows, m_cols;
};
