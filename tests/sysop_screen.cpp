/*
 * Runs output bytes through an in-memory libvterm terminal and reads its cells back as UTF-8 text,
 * row by row.
 */
#include "tests/sysop_screen.h"

#include <vterm.h>

namespace {

// Answers to the door's queries have nowhere to go.
void Discard(const char*, std::size_t, void*) {}

}  // namespace

SysopScreen::SysopScreen(int rows, int cols) : m_rows(rows), m_cols(cols) {
  m_vt = vterm_new(rows, cols);
  vterm_set_utf8(m_vt, 1);
  vterm_output_set_callback(m_vt, Discard, nullptr);
  m_screen = vterm_obtain_screen(m_vt);
  vterm_screen_enable_altscreen(m_screen, 1);
  vterm_screen_reset(m_screen, 1);
}

// Frees m_screen as well, since the terminal owns the screen obtained from it.
SysopScreen::~SysopScreen() { vterm_free(m_vt); }

void SysopScreen::Feed(std::string_view bytes) {
  vterm_input_write(m_vt, bytes.data(), bytes.size());
  vterm_screen_flush_damage(m_screen);
}

std::string SysopScreen::RowText(int row) const {
  std::string s;
  for (int col = 0; col < m_cols; ++col) s += Utf8(At(col, row).ch);
  return s;
}

bool SysopScreen::Shows(const std::string& text) const {
  // Each row is searched by itself, so text that wraps onto the next row is not found.
  for (int row = 0; row < m_rows; ++row)
    if (RowText(row).find(text) != std::string::npos) return true;
  return false;
}
