#include "shell/swap_medium.h"

#include "platform/bios_data.h"
#include "platform/intr.h"
#include "shell/dos_call.h"
#include "shell/kept_area.h"

namespace {

// EMS: 16 KB pages of 1024 paragraphs, written through physical page 0.
constexpr std::uint16_t kPageParagraphs = 1024;
constexpr std::uint16_t kUnmapPage = 0xFFFF;
// File: 32 KB at a time, and the rest in one piece once less than 36 KB
// remains.
constexpr std::uint32_t kFileChunk = 2048;
constexpr std::uint32_t kFileRest = 2304;
constexpr std::uint8_t kOpenReadOnly = 0x00;

std::uint16_t SegOf(std::uint32_t linear) { return static_cast<std::uint16_t>(linear >> 4); }
std::uint16_t OffOf(std::uint32_t linear) { return static_cast<std::uint16_t>(linear & 0x0F); }

void CopyBytes(std::uint32_t from, std::uint32_t to, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i)
    PokeB(SegOf(to + i), OffOf(to + i), PeekB(SegOf(from + i), OffOf(from + i)));
}

}  // namespace

SwapMedium::SwapMedium(std::uint16_t psp)
    : m_psp(psp),
      m_method(PeekB(psp, kept::kMethod)),
      m_handle(PeekW(psp, kept::kMediumHandle)),
      m_fileOpen(m_method == method::kFile) {}

bool SwapMedium::Write(std::uint16_t seg, std::uint16_t off, std::uint32_t paragraphs) {
  return Piece((static_cast<std::uint32_t>(seg) << 4) + off, paragraphs, true);
}

bool SwapMedium::Read(std::uint16_t seg, std::uint16_t off, std::uint32_t paragraphs) {
  return Piece((static_cast<std::uint32_t>(seg) << 4) + off, paragraphs, false);
}

bool SwapMedium::Piece(std::uint32_t linear, std::uint32_t paragraphs, bool out) {
  switch (m_method) {
    case method::kEms: return EmsPiece(linear, paragraphs, out);
    case method::kXms: return XmsPiece(linear, paragraphs, out);
    case method::kFile: return FilePiece(linear, paragraphs, out);
    default: return false;
  }
}

bool SwapMedium::EmsPiece(std::uint32_t linear, std::uint32_t paragraphs, bool out) {
  const std::uint32_t frame = static_cast<std::uint32_t>(PeekW(m_psp, kept::kEmsFrame)) << 4;
  while (paragraphs > 0) {
    Registers r;
    r.ax = 0x4400;  // physical page 0
    r.bx = m_page;
    r.dx = m_handle;
    Intr(0x67, r);
    if (r.Ah() != 0) return false;
    std::uint32_t n = kPageParagraphs - m_pageParagraph;
    if (n > paragraphs) n = paragraphs;
    const std::uint32_t inFrame = frame + static_cast<std::uint32_t>(m_pageParagraph) * 16;
    if (out)
      CopyBytes(linear, inFrame, n * 16);
    else
      CopyBytes(inFrame, linear, n * 16);
    linear += n * 16;
    paragraphs -= n;
    m_pageParagraph = static_cast<std::uint16_t>(m_pageParagraph + n);
    if (m_pageParagraph == kPageParagraphs) {
      m_pageParagraph = 0;
      ++m_page;
    }
  }
  return true;
}

// One move per piece: conventional memory is handle 0 with a
// segment:offset.
bool SwapMedium::XmsPiece(std::uint32_t linear, std::uint32_t paragraphs, bool out) {
  const std::uint16_t move = kept::kXmsMove;
  const std::uint32_t length = paragraphs * 16;
  const std::uint32_t conventional =
      static_cast<std::uint32_t>(SegOf(linear)) << 16 | OffOf(linear);
  const auto putD = [&](std::uint16_t at, std::uint32_t v) {
    PokeW(m_psp, static_cast<std::uint16_t>(move + at), static_cast<std::uint16_t>(v));
    PokeW(m_psp, static_cast<std::uint16_t>(move + at + 2), static_cast<std::uint16_t>(v >> 16));
  };
  putD(kept::kMoveLength, length);
  PokeW(m_psp, move + kept::kMoveFromHandle, out ? 0 : m_handle);
  putD(kept::kMoveFromOffset, out ? conventional : m_offset);
  PokeW(m_psp, move + kept::kMoveToHandle, out ? m_handle : 0);
  putD(kept::kMoveToOffset, out ? m_offset : conventional);
  Registers r;
  r.ax = 0x0B00;
  r.ds = m_psp;
  r.si = move;
  const std::uint32_t entry = PeekD(m_psp, kept::kXmsEntry);
  CallFar(static_cast<std::uint16_t>(entry >> 16), static_cast<std::uint16_t>(entry), r);
  if (r.ax != 1) return false;
  m_offset += length;
  return true;
}

bool SwapMedium::FilePiece(std::uint32_t linear, std::uint32_t paragraphs, bool out) {
  if (!m_fileOpen) return false;
  while (paragraphs > 0) {
    const std::uint32_t n = paragraphs < kFileRest ? paragraphs : kFileChunk;
    Registers r;
    r.ax = out ? 0x4000 : 0x3F00;
    r.bx = m_handle;
    r.cx = static_cast<std::uint16_t>(n * 16);
    r.ds = SegOf(linear);
    r.dx = OffOf(linear);
    Intr(0x21, r);
    if (Failed(r) || r.ax != n * 16) return false;
    linear += n * 16;
    paragraphs -= n;
  }
  return true;
}

bool SwapMedium::EndWriting() {
  if (m_method == method::kEms) {
    Registers r;
    r.ax = 0x4400;
    r.bx = kUnmapPage;
    r.dx = m_handle;
    Intr(0x67, r);
    return r.Ah() == 0;
  }
  if (m_method != method::kFile) return true;
  Registers r;
  r.ax = 0x3E00;
  r.bx = m_handle;
  Intr(0x21, r);
  m_fileOpen = false;
  return !Failed(r);
}

bool SwapMedium::StartReading() {
  m_page = 0;
  m_pageParagraph = 0;
  m_offset = 0;
  if (m_method != method::kFile) return true;
  Registers r;
  r.ax = 0x3D00 | kOpenReadOnly;
  r.ds = m_psp;
  r.dx = kept::kFileName;
  Intr(0x21, r);
  if (Failed(r)) return false;
  m_handle = r.ax;
  m_fileOpen = true;
  return true;
}

void SwapMedium::Release() {
  Registers r;
  switch (m_method) {
    case method::kEms:
      r.ax = 0x4500;
      r.dx = m_handle;
      Intr(0x67, r);
      return;
    case method::kXms: {
      r.ax = 0x0A00;
      r.dx = m_handle;
      const std::uint32_t entry = PeekD(m_psp, kept::kXmsEntry);
      CallFar(static_cast<std::uint16_t>(entry >> 16), static_cast<std::uint16_t>(entry), r);
      return;
    }
    case method::kFile:
      if (m_fileOpen) {
        r.ax = 0x3E00;
        r.bx = m_handle;
        Intr(0x21, r);
        m_fileOpen = false;
      }
      r = Registers{};
      r.ax = 0x4100;
      r.ds = m_psp;
      r.dx = kept::kFileName;
      Intr(0x21, r);
      return;
    default: return;
  }
}
