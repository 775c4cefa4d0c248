#include "platform/host/screen_view.h"

namespace host {

void ScreenView::Follow(int screenRows, int terminalRows, int cursorRow) {
  m_screenRows = screenRows;
  // The kept rows, at least one followed row, and the note.
  const int followed = terminalRows - kKeptRows - 1;
  if (screenRows <= terminalRows || followed < 1) {
    m_followedRows = 0;
    return;
  }
  if (followed != m_followedRows) m_top = kKeptRows;  // a new size: start again at the top
  m_followedRows = followed;
  if (cursorRow >= kKeptRows) {
    if (cursorRow < m_top) m_top = cursorRow;
    if (cursorRow >= m_top + followed) m_top = cursorRow - followed + 1;
  }
  if (m_top > screenRows - followed) m_top = screenRows - followed;
  if (m_top < kKeptRows) m_top = kKeptRows;
}

int ScreenView::ScreenRowAt(int terminalRow) const {
  if (Whole() || terminalRow < kKeptRows) return terminalRow;
  if (terminalRow < kKeptRows + m_followedRows) return m_top + terminalRow - kKeptRows;
  return -1;
}

int ScreenView::TerminalRowOf(int screenRow) const {
  if (Whole() || screenRow < kKeptRows) return screenRow;
  if (screenRow < m_top || screenRow >= m_top + m_followedRows) return -1;
  return kKeptRows + screenRow - m_top;
}

std::string ScreenView::Note() const {
  if (Whole()) return {};
  return "rows " + std::to_string(m_top + 1) + "-" + std::to_string(m_top + m_followedRows) +
         " of " + std::to_string(m_screenRows);
}

}  // namespace host
