// The swap image's road to and from its medium: EMS pages mapped in order
// through physical page 0, one XMS move per piece at a running offset, or
// file writes of 32 KB; the swap-in reads in the same pieces and order.
// Everything it needs lies in the kept area's swap control data, so the
// door's side and the resident routine use it alike.
#pragma once

#include <cstdint>

class SwapMedium {
 public:
  explicit SwapMedium(std::uint16_t psp);

  // Paragraphs from seg:off on, to or from the medium; false on a failure.
  bool Write(std::uint16_t seg, std::uint16_t off, std::uint32_t paragraphs);
  bool Read(std::uint16_t seg, std::uint16_t off, std::uint32_t paragraphs);
  // After the last write: the file closed, EMS page 0 unmapped.
  bool EndWriting();
  // Before the first read: the file opened read-only by its stored name.
  bool StartReading();
  // EMS deallocated, XMS freed, the file closed and deleted.
  void Release();

 private:
  bool Piece(std::uint32_t linear, std::uint32_t paragraphs, bool out);
  bool EmsPiece(std::uint32_t linear, std::uint32_t paragraphs, bool out);
  bool XmsPiece(std::uint32_t linear, std::uint32_t paragraphs, bool out);
  bool FilePiece(std::uint32_t linear, std::uint32_t paragraphs, bool out);

  std::uint16_t m_psp;
  std::uint8_t m_method;
  std::uint16_t m_handle;
  std::uint16_t m_page = 0;           // EMS: the running logical page
  std::uint16_t m_pageParagraph = 0;  // and paragraph in it
  std::uint32_t m_offset = 0;         // XMS: the running byte offset
  bool m_fileOpen;
};
