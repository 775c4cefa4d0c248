// Text video: the adapter's memory at B800h (B000h in mode 7) and its
// state in the BIOS data area, the cell operations the video BIOS and the
// runtime's console share, and the video BIOS (10h) itself. The geometry
// is always what the BIOS data area says; a change to the screen is
// marked for the sysop's terminal to draw.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host/bridges.h"
#include "platform/pc/device.h"

class Machine;

class Video final : public Device {
 public:
  // Text mode 3, or 7 for a monochrome adapter, with a blank screen.
  Video(Machine& machine, bool mono);

  // ---- what the screen shows ----
  std::uint16_t Segment() const;
  std::uint8_t Rows() const;
  std::uint8_t Cols() const;
  // Character and attribute at a zero-based screen place.
  std::uint8_t CellChar(int col, int row) const;
  std::uint8_t CellAttr(int col, int row) const;
  std::string RowText(int row) const;
  // The screen as the sysop's terminal draws it.
  host::VideoFrame Frame();

  // Marks the screen changed; Drawn takes the mark off.
  void Changed() { m_changed = true; }
  bool ChangedSinceDrawn() const { return m_changed; }
  void Drawn() { m_changed = false; }

  // ---- cell operations, zero-based screen places ----
  std::uint8_t CursorCol() const;
  std::uint8_t CursorRow() const;
  void SetCursor(std::uint8_t col, std::uint8_t row);
  void PutCell(int col, int row, std::uint8_t c, std::uint8_t attr);
  void FillRect(int left, int top, int right, int bottom, std::uint8_t attr);
  // Scrolls a rectangle up by n rows (0, or as many as it has, clears it).
  void ScrollUp(int n, int left, int top, int right, int bottom, std::uint8_t attr);
  // A text mode (7 monochrome, any other colour), 25 rows or, with the
  // 8x8 font on a colour adapter, 50; the screen cleared.
  void SetMode(std::uint8_t mode, bool font8x8);

  // Interrupt 10h.
  void Interrupt(std::uint8_t n, Registers& r) override;

 private:
  std::uint32_t CellAddress(int col, int row) const;

  Machine& m_machine;
  bool m_changed = true;
};
